# Builds each probe of PROBES ("<target>=<builds|missing>=<header>", ","-separated) in
# BUILD_DIR. A probe that "builds" must compile; a "missing" one must fail because its
# header is not found, which is how an include of a higher layer ends.
#   cmake -DBUILD_DIR=... -DPROBES=... -P check_layering.cmake
string(REPLACE "," ";" probes "${PROBES}")
foreach(probe IN LISTS probes)
  string(REPLACE "=" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 expect)
  list(GET fields 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect STREQUAL "builds")
    if(NOT failed EQUAL 0)
      message(FATAL_ERROR "${target} should include ${header} and does not build:\n${output}")
    endif()
  else()
    string(FIND "${output}" "${header}: No such file or directory" found)
    if(failed EQUAL 0 OR found EQUAL -1)
      message(FATAL_ERROR "${target} should not find ${header}, but:\n${output}")
    endif()
  endif()
  message(STATUS "${target}: ${expect} (${header})")
endforeach()
