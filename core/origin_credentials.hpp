#pragma once
// The one rule for a remote URL that is shown, logged, stored or sent to the
// interface: the credentials a user may have written into it are removed. Pure; any
// thread.
#include <string>
#include <string_view>

namespace veltrix {

// `url` without its credentials. After "<scheme>://" the user information (everything
// of the authority up to its last "@") is removed whole, since a token often stands in
// the user name; only an "ssh://" URL (scheme in any letter case) keeps its user name
// and loses the password after ":". Text without "://", such as the scp-like
// "git@host:path", is returned unchanged, as is everything outside the user
// information.
std::string strip_origin_credentials(std::string_view url);

}  // namespace veltrix
