#pragma once
// The name of the remote branch that carries a new pull request. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace veltrix::pr::branch {

// The longest slug a title gives.
inline constexpr std::size_t kMaxSlugLength = 40;

// The slug of `title`: ASCII letters lower-cased and digits kept; every other
// character (non-ASCII letters too) separates, a run of separators giving one "-",
// none at either end; cut to 40 characters, a "-" the cut exposes removed. May be
// empty.
std::string title_slug(std::string_view title);

// "veltrix/<user>/<slug>-<short_id>", or "veltrix/<user>/<short_id>" when the title
// gives no slug. `user` and `short_id` are inserted unchanged.
std::string branch_slug(std::string_view user, std::string_view title, std::string_view short_id);

}  // namespace veltrix::pr::branch
