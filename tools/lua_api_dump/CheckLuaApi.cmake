# Regenerates the Lua API reference into OUTPUT and compares it with the
# committed docs/lua-api.md. Run with -DTOOL=... -DSOURCE_DIR=... -DOUTPUT=...
set(expected ${SOURCE_DIR}/docs/lua-api.md)
set(regenerate "Regenerate it with ./tools/update-lua-api.sh and commit docs/lua-api.md.")

execute_process(COMMAND ${TOOL} --source-dir ${SOURCE_DIR} ${OUTPUT}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lua_api_dump failed (${status}):\n${errors}\n"
                      "Fix docs/lua-api-notes.txt or the tool, then: ${regenerate}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${expected} ${OUTPUT}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff -u ${expected} ${OUTPUT} OUTPUT_VARIABLE changes)
  message(FATAL_ERROR "docs/lua-api.md no longer matches the engine's Lua API:\n${changes}\n${regenerate}")
endif()
