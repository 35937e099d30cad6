#pragma once
// Git conflict regions left in a text by a merge. Pure.
#include <cstddef>
#include <string_view>

namespace veltrix_lib::git {

// The number of conflict regions in `text`: a line beginning with seven "<" opens one, a
// later line beginning with seven "=" starts its second half, and a line beginning with
// seven ">" after that closes it; a region still open at the end counts once. Lines end
// at LF, a CR before it dropped. So the count is above zero exactly when some line
// begins with seven "<".
std::size_t count_conflict_markers(std::string_view text);

}  // namespace veltrix_lib::git
