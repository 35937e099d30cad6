#pragma once
// Telling which of the clone's per-origin credential keys git lists. Pure.
#include <string_view>

namespace veltrix_lib::commands::pr {

// True when some line of `listing` (git's name-only listing of credential keys) names
// `candidate`, which is `prefix` ("credential.", the origin URL and ".") and a variable
// name: the line begins with `prefix` byte for byte, has the candidate's length, and
// its rest equals the variable name ignoring ASCII letter case, since git lists
// variable names in lower case.
bool credential_line_matches(std::string_view listing, std::string_view prefix,
                             std::string_view candidate);

}  // namespace veltrix_lib::commands::pr
