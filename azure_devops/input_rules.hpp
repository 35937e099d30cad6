#pragma once
// The rules every Azure DevOps request applies to its inputs before anything is sent:
// branch names, the branches the application may change, repository-relative paths
// and Git object ids. Pure functions; each returns the first refusal it finds and
// never changes its input.
#include <expected>
#include <string>
#include <string_view>

#include "azure_devops/error.hpp"

namespace veltrix::json {
class Value;
}

namespace veltrix::azure_devops {

inline constexpr std::string_view kInvalidBranchNameText = "Invalid branch name";
inline constexpr std::string_view kNotOwnedBranchText = "Only veltrix/<user>/<branch> may be changed";
inline constexpr std::string_view kInvalidRepositoryPathText = "Invalid repository-relative path";
inline constexpr std::string_view kInvalidObjectIdText = "Invalid Git object ID";

// Refuses ("Invalid branch name") an empty name, one beginning with "/" or ending with
// "." or "/", one holding "..", "@{", NUL, LF, CR, space, "*", ":", "?", "[", "\",
// "^" or "~", and one with a "/"-separated segment that is empty, begins with "." or
// ends with ".lock". Other control characters pass.
std::expected<void, DevOpsError> validate_branch_name(std::string_view name);

// The branch-name rule, then a name of at least three segments under "veltrix/";
// otherwise "Only veltrix/<user>/<branch> may be changed". The user segment is not
// compared with anything.
std::expected<void, DevOpsError> guard_owned_branch(std::string_view name);

// Refuses ("Invalid repository-relative path") an empty path, one beginning with "/",
// holding NUL, LF, CR or "\", or with a segment that is empty, "." or "..".
std::expected<void, DevOpsError> validate_repository_path(std::string_view path);

// Exactly 40 hexadecimal digits of either case, else "Invalid Git object ID".
std::expected<void, DevOpsError> validate_object_id(std::string_view id);

// Member `name` of `value` as an object id, lower-cased. A missing member or one that
// is not a string is the transport error "Unexpected Azure DevOps response shape" (the
// server answered something else); a malformed id the invalid-input error above.
std::expected<std::string, DevOpsError> read_object_id(const json::Value& value, std::string_view name);

}  // namespace veltrix::azure_devops
