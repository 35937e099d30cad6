# Exports the bindings into WORK and compares them with COMMITTED; fails, naming the
# target that regenerates them, when the two differ. With EDITED set it compares an
# edited copy of COMMITTED instead, which must be found stale.
#   cmake -DEXPORTER=... -DCOMMITTED=... -DWORK=... [-DEDITED=ON] -P check_bindings.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(fresh ${WORK}/bindings.ts)
execute_process(COMMAND ${EXPORTER} ${fresh} RESULT_VARIABLE exported ERROR_VARIABLE exporter_error)
if(NOT exported EQUAL 0)
  message(FATAL_ERROR "The binding exporter failed: ${exporter_error}")
endif()

set(against ${COMMITTED})
if(EDITED)
  file(READ ${COMMITTED} committed_text)
  set(against ${WORK}/edited-bindings.ts)
  file(WRITE ${against} "${committed_text}// an edit by hand\n")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${fresh} ${against} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${against} is not what the core describes now (a fresh export is ${fresh}).\n"
    "Regenerate it with: cmake --build build --target bindings")
endif()
