#pragma once
// The attribution scope: the record that binds a pull-request state file to one data
// clone, one hosting authority, one repository and one account, the canonical forms of
// the provider's identifiers in it, the file name it gives and its check.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data_folder/selection.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::pr::attribution_scope {

inline constexpr std::string_view kInvalidProviderId = "Provider ID is invalid";

// Whose pull-request state a file holds. Its compact text, members in this order,
// names the file.
struct Scope {
  std::uint32_t version = 1;
  data_folder::selection::CloneIdentity clone;
  std::string authority;   // GitHub's web origin, or the Azure DevOps collection URL
  std::string repository;  // the provider's repository id, canonical
  std::string account;     // the provider's account id, canonical
  bool operator==(const Scope&) const = default;

  // The record as stored under "scope": an object of its five members.
  veltrix::json::Value to_value() const;
};

// A GitHub id: a decimal integer from 1 to 2^64-1 without sign, leading zeros or any
// other character, returned as given; else "Provider ID is invalid".
std::expected<std::string, std::string> canonical_github_id(std::string_view text);

// An Azure DevOps id: a UUID in any of the forms `read_uuid` takes, not the nil UUID,
// returned hyphenated and lower-case; else "Provider ID is invalid".
std::expected<std::string, std::string> canonical_devops_id(std::string_view text);

// The path of the scope's PR state file in `folder`: "pr-attribution-v1-<hash>.json".
std::filesystem::path attribution_scope_path(const Scope& scope, const std::filesystem::path& folder);

// The check every reader and transaction of a PR state file runs: a name without the
// prefix passes; otherwise "Saved PR identity is missing", "… requires a different
// Veltrix version", "… is invalid", "Invalid PR state path" or "Saved PR state belongs
// to another clone, repository or account".
std::expected<void, std::string> read_attribution_scope(const std::filesystem::path& path,
                                                        const std::optional<saved_state::StoreObject>& store);

}  // namespace veltrix_lib::pr::attribution_scope
