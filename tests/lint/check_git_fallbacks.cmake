# Fails when a source of the application library that runs git turns a failed answer
# into an empty one, in a file that names the git runner or includes a header of app/git/:
# - `value_or({})` or `value_or(<container>{})` / `value_or(<container>())`;
# - a parse of git's output under a condition with an empty stand-in for the rest,
#   such as `output ? parse_count(*output) : 0` or `... : std::vector<std::string>{}`.
# A git failure is an error up to the user; a caller that may degrade says so without an
# empty stand-in.
#   cmake -DSOURCE_DIR=<repository> -P check_git_fallbacks.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/app/*.cpp" "${SOURCE_DIR}/app/*.hpp")
set(container "(std::)?(vector|set|map|unordered_set|unordered_map|deque|list|optional)<[^;]*>(\\{ *\\}|\\( *\\))")
set(empty "(\\{ *\\}|${container})")
set(empty_value_or "value_or\\( *${empty} *\\)")
set(empty_parse "\\? *parse_[a-z_]+\\([^;]*\\) *: *(0u?|false|std::nullopt|${empty}) *[;)]")
set(offenders "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  string(FIND "${text}" "GitRunner" names_runner)
  string(FIND "${text}" "#include \"app/git/" includes_git)
  if(names_runner EQUAL -1 AND includes_git EQUAL -1)
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "${empty_value_or}|${empty_parse}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
    string(STRIP "${line}" line)
    string(APPEND offenders "  ${relative}: ${line}\n")
  endforeach()
endforeach()
if(NOT offenders STREQUAL "")
  message(FATAL_ERROR "A failed answer turned into an empty one in a source that runs git:\n${offenders}")
endif()
message(STATUS "No empty fallback on a git answer in app/")
