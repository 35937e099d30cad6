/*
 * Tests names, paths and object ids against fixed text rules and turns the first breach into an
 * `invalid_input` error. Whole-string tests come first, then `every_segment` walks the parts
 * between slashes. The ownership rule builds on the branch-name rule, and reading an id from an
 * answer builds on the object-id rule.
 */
#include "azure_devops/input_rules.hpp"

#include "azure_devops/client.hpp"
#include "core/json/value.hpp"
#include "core/lower_case.hpp"

namespace veltrix::azure_devops {
namespace {

std::unexpected<DevOpsError> refuse(std::string_view text) {
  return std::unexpected(DevOpsError::invalid_input(std::string(text)));
}

// Calls `fn` with every "/"-separated segment of `text`, empty ones included; stops at
// the first for which it returns false.
template <class Fn>
bool every_segment(std::string_view text, Fn&& fn) {
  // An empty text still yields one empty segment, and "a//b" yields "a", "" and "b", which is how
  // doubled slashes reach the callers' empty-segment tests.
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    // For the last segment `slash` is npos; the huge count that results is cut by `substr` to what
    // is left.
    if (!fn(text.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::expected<void, DevOpsError> validate_branch_name(std::string_view name) {
  if (name.empty() || name.starts_with('/')) return refuse(kInvalidBranchNameText);
  if (name.ends_with('.') || name.ends_with('/')) return refuse(kInvalidBranchNameText);
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) {
    return refuse(kInvalidBranchNameText);
  }
  // The length 11 is given because the set begins with NUL; without it the literal would be read
  // as an empty set and nothing would match.
  if (name.find_first_of(std::string_view("\0\n\r *:?[\\^~", 11)) != std::string_view::npos) {
    return refuse(kInvalidBranchNameText);
  }
  const bool segments_ok = every_segment(name, [](std::string_view segment) {
    return !segment.empty() && !segment.starts_with('.') && !segment.ends_with(".lock");
  });
  if (!segments_ok) return refuse(kInvalidBranchNameText);
  return {};
}

std::expected<void, DevOpsError> guard_owned_branch(std::string_view name) {
  if (auto valid = validate_branch_name(name); !valid) return valid;
  std::size_t segments = 0;
  // The comma expression counts and then yields true, so the walk reaches the end:
  // "veltrix/ann/fix" gives 3, while "veltrix/fix" gives 2 and is refused. Empty segments were
  // already refused above, so they cannot raise the count.
  every_segment(name, [&](std::string_view) { return ++segments, true; });
  if (name.size() < 8 || !name.starts_with("veltrix/") || segments < 3) return refuse(kNotOwnedBranchText);
  return {};
}

std::expected<void, DevOpsError> validate_repository_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return refuse(kInvalidRepositoryPathText);
  if (path.find_first_of(std::string_view("\0\n\r\\", 4)) != std::string_view::npos) {
    return refuse(kInvalidRepositoryPathText);
  }
  const bool segments_ok = every_segment(
      path, [](std::string_view segment) { return !segment.empty() && segment != "." && segment != ".."; });
  if (!segments_ok) return refuse(kInvalidRepositoryPathText);
  return {};
}

std::expected<void, DevOpsError> validate_object_id(std::string_view id) {
  if (id.size() != 40) return refuse(kInvalidObjectIdText);
  for (char c : id) {
    if (!is_hex_digit(c)) return refuse(kInvalidObjectIdText);
  }
  return {};
}

std::expected<std::string, DevOpsError> read_object_id(const json::Value& value, std::string_view name) {
  const json::Value* member = value.is_object() ? value.as_object().find(name) : nullptr;
  if (member == nullptr || !member->is_string()) return std::unexpected(unexpected_shape());
  if (auto valid = validate_object_id(member->as_string()); !valid) return std::unexpected(std::move(valid.error()));
  // Lower case gives one spelling per id, so callers can compare ids as plain text.
  return to_lower_ascii(member->as_string());
}

}  // namespace veltrix::azure_devops
