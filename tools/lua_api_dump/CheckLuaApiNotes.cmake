# Runs lua_api_dump on notes that miss and misname entries and checks that it
# fails and says why for each. Run with -DTOOL=... -DSOURCE_DIR=... -DWORK=...
file(WRITE ${WORK}/bad-notes.txt
  "SpriteEntity: kept\n"
  "SpriteEntity:noSuchMethod: stale\n"
  "SpriteEntity:setMode: no parameter names\n"
  "SpriteEntity:setSize(width): one name for two ways of calling it\n")
execute_process(COMMAND ${TOOL} --source-dir ${SOURCE_DIR} --notes ${WORK}/bad-notes.txt ${WORK}/bad.md
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "lua_api_dump accepted notes that miss and misname entries")
endif()
foreach(expected
    "describes SpriteEntity:noSuchMethod, which the engine does not register"
    "SpriteEntity:setMode takes (integer): name each argument"
    "SpriteEntity:setSize takes (Vector2f) (integer, integer): name each argument"
    "SpriteEntity:play has no sentence"
    "Entity has no sentence")
  string(FIND "${errors}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "lua_api_dump did not report: ${expected}\nIt said:\n${errors}")
  endif()
endforeach()
