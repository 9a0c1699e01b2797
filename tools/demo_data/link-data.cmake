# Makes <TARGET> (the Data/ beside the game executable) a folder of its own
# that links every entry of the repository's Data/ (<SOURCE>), so the demo's
# generated content can sit beside the hand-written one without ever being
# written into the source tree. Run with cmake -P; safe to run again.
if(IS_SYMLINK "${TARGET}")
  # Older build trees linked the whole folder.
  file(REMOVE "${TARGET}")
endif()
file(MAKE_DIRECTORY "${TARGET}")
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(entry ${entries})
  if(NOT EXISTS "${TARGET}/${entry}" AND NOT IS_SYMLINK "${TARGET}/${entry}")
    file(CREATE_LINK "${SOURCE}/${entry}" "${TARGET}/${entry}" SYMBOLIC)
  endif()
endforeach()
# Links to entries that left the repository's Data/.
file(GLOB links RELATIVE "${TARGET}" "${TARGET}/*")
foreach(entry ${links})
  if(IS_SYMLINK "${TARGET}/${entry}" AND NOT EXISTS "${SOURCE}/${entry}")
    file(REMOVE "${TARGET}/${entry}")
  endif()
endforeach()
