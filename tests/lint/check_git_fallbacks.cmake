# Fails when a source of the application library turns a failed git answer into an empty
# one where the type of git's answers cannot see it. `git::GitResult` has no `value_or`
# and no default value; what this finds is the rest, in a source that runs git (calls a
# function declared to answer a `GitResult` or names `GitRunner`):
# - a failure test of a variable holding git's answer that returns an empty stand-in,
#   such as `if (!output) return {};` or `if (!run || !run->status.success()) return std::nullopt;`;
# - a conditional on git's answer with an empty stand-in for the rest, such as
#   `output ? parse_count(*output) : 0` or `listed ? *listed : Map{}`;
# - git's answer used only on success with nothing on failure, such as
#   `if (count && count->status.success()) dropped = parse_count(...);`, or folded into
#   a truth value, such as `return found && *found == expected;`;
# - `catch (...) { return {}; }`;
# - `value_or` with an empty stand-in: `value_or({})`, `value_or(Type{})`, `value_or(Type())`.
# A line that is, or follows, a comment saying why the failure is harmless there
# ("harmless") passes.
#   cmake -DSOURCE_DIR=<repository> -P check_git_fallbacks.cmake
# With -DREPORT_ONLY=ON it lists the offenders and succeeds, and -DHEADERS_DIR=<repository>
# takes the readers' names from another tree (for the lint's own test).
if(NOT HEADERS_DIR)
  set(HEADERS_DIR "${SOURCE_DIR}")
endif()
file(GLOB_RECURSE headers "${HEADERS_DIR}/app/*.hpp")
file(GLOB_RECURSE sources "${SOURCE_DIR}/app/*.cpp" "${SOURCE_DIR}/app/*.hpp")

# The functions that answer git's result, from their declarations.
set(readers "")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" declarations REGEX "GitResult<.*> +[a-z_0-9]+\\(")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*GitResult<.*> +([a-z_0-9]+)\\(.*" "\\1" name "${declaration}")
    list(APPEND readers "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES readers)
list(JOIN readers "|" reader_names)
set(call "[^a-z_0-9](${reader_names})\\(")

# Semicolons are CMake's list separator: the text is scanned with `@SC@` in their place.
set(sc "@SC@")
# A type built empty: `Map{}`, `std::string()`, `core::OriginsFile{}`.
set(container "([a-z_0-9]+::)*([A-Z][A-Za-z_0-9]*|string|vector|set|map|unordered_set|unordered_map|deque|list|optional)(<[^@]*>)?(\\{ *\\}|\\( *\\))")
set(empty "(\\{ *\\}|std::nullopt|false|0u?|\"\"|${container})")
set(empty_value_or "value_or\\( *(\\{ *\\}|${container}) *\\)")
set(empty_catch "catch *\\( *\\.\\.\\. *\\) *\\{ *(co_)?return +${empty} *${sc} *\\}")

set(offenders "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  string(FIND "${text}" "GitRunner" names_runner)
  string(REGEX MATCH "${call}" calls_git "${text}")
  if(names_runner EQUAL -1 AND NOT calls_git)
    continue()
  endif()
  string(REPLACE ";" "${sc}" text "${text}")
  # The variables that hold one of git's answers.
  string(REGEX MATCHALL "[a-z_0-9]+ *= *[^=@\n]*${call}" bindings "${text}")
  set(held "")
  foreach(binding IN LISTS bindings)
    string(REGEX REPLACE "^([a-z_0-9]+).*" "\\1" name "${binding}")
    list(APPEND held "${name}")
  endforeach()
  set(checks "${empty_value_or}" "${empty_catch}")
  if(held)
    list(REMOVE_DUPLICATES held)
    list(JOIN held "|" held_names)
    set(answer "(${held_names})")
    list(APPEND checks
      "if *\\( *!${answer}([ )|&][^{@]*)?\\) *(co_)?return +${empty} *${sc}"
      "if *\\( *${answer} *(&&[^{@]*)?\\) *[a-z_0-9.>-]+ *=[^=]"
      "([(=,]|return) *!?${answer} *\\? *([^@:]|::)*[^:]: *${empty} *(${sc}|\\))"
      "return +!?${answer} *(&&|[|][|])")
  endif()
  list(APPEND checks "${call}[^@]*\\) *\\? *([^@:]|::)*[^:]: *${empty} *(${sc}|\\))")
  string(REPLACE "\n" ";" lines "${text}")
  set(previous "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "harmless" AND NOT previous MATCHES "//.*harmless")
      foreach(check IN LISTS checks)
        if(line MATCHES "${check}")
          file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
          string(STRIP "${line}" shown)
          string(REPLACE "${sc}" ";" shown "${shown}")
          string(APPEND offenders "  ${relative}: ${shown}\n")
          break()
        endif()
      endforeach()
    endif()
    set(previous "${line}")
  endforeach()
endforeach()
if(NOT offenders STREQUAL "")
  if(REPORT_ONLY)
    message("${offenders}")
    return()
  endif()
  message(FATAL_ERROR "A failed git answer turned into an empty one:\n${offenders}")
endif()
message(STATUS "No empty fallback on a git answer in app/")
