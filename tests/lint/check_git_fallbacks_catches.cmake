# The lint of git fallbacks finds every spelling in git_fallback_samples/app (one per
# file) and passes the one that answers its failures (answered.cpp).
#   cmake -DSOURCE_DIR=<repository> -P check_git_fallbacks_catches.cmake
set(samples "${CMAKE_CURRENT_LIST_DIR}/git_fallback_samples")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${samples} -DHEADERS_DIR=${SOURCE_DIR} -DREPORT_ONLY=ON
                        -P ${CMAKE_CURRENT_LIST_DIR}/check_git_fallbacks.cmake
                OUTPUT_VARIABLE out ERROR_VARIABLE report RESULT_VARIABLE status)
string(APPEND report "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The lint did not run:\n${report}")
endif()
file(GLOB spellings RELATIVE "${samples}" "${samples}/app/*.cpp")
set(faults "")
foreach(spelling IN LISTS spellings)
  string(FIND "${report}" "${spelling}:" found)
  if(spelling STREQUAL "app/answered.cpp")
    if(NOT found EQUAL -1)
      string(APPEND faults "  ${spelling} was refused\n")
    endif()
  elseif(found EQUAL -1)
    string(APPEND faults "  ${spelling} passed\n")
  endif()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "The lint of git fallbacks misjudged:\n${faults}Its report:\n${report}")
endif()
message(STATUS "The lint finds every spelling")
