#pragma once
// Reading what git prints when a pull or merge stops: the paths in conflict and the
// paths a pull refuses to overwrite. Pure; lines end at LF, a CR before it dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::git {

// The paths of git's "CONFLICT" lines (at least 8 bytes, beginning "CONFLICT"): the
// trimmed rest after "Merge conflict in ", else the first word after "):" (the form of
// delete and rename conflicts, whose path is followed by an explanation, so a path
// holding a blank is cut there). Ascending byte order, each once.
std::vector<std::string> parse_merge_conflicts(std::string_view text);

// The paths git lists under a line holding "would be overwritten by merge:": each
// following line that begins with white space adds its trimmed text (when not empty);
// an empty line or one beginning otherwise ends the list. In git's order; none when no
// path was listed.
std::optional<std::vector<std::string>> parse_overwritten_by_merge(std::string_view text);

}  // namespace veltrix_lib::git
