#pragma once
// The attribution scope: the record that binds a pull-request state file to one data
// clone, one hosting authority, one repository and one account, the canonical forms of
// the provider's identifiers in it, the file name it gives and its check; and the
// binding of the pull-request runtime to the file of a verified account.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/selection.hpp"
#include "app/pr/pr_state.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::git {
struct RepoOrigin;  // app/git/origin.hpp
}  // namespace veltrix_lib::git

namespace veltrix_lib::pr {
struct PrRuntime;        // app/pr/runtime.hpp
struct VerifiedAccount;  // app/pr/runtime.hpp
}  // namespace veltrix_lib::pr

namespace veltrix_lib::pr::attribution_scope {

inline constexpr std::string_view kInvalidProviderId = "Provider ID is invalid";
inline constexpr std::string_view kGithubAuthority = "https://github.com/";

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

// The scope of `account` on `origin` from the clone at `clone_folder`: "Provider account
// ID is missing"; for GitHub the authority "https://github.com/" and both ids by
// `canonical_github_id`; for Azure DevOps "Provider URL is invalid" unless `azure_url`
// parses, the authority its collection URL without the final "/", both ids by
// `canonical_devops_id`; then "Could not verify data clone identity".
std::expected<Scope, std::string> build_attribution_identity(const std::filesystem::path& clone_folder,
                                                            const git::RepoOrigin& origin,
                                                            const VerifiedAccount& account);

// The state of the scope's file in `folder`, which is created with an empty state when
// absent (`pr_state::create_scoped_pr_state`). Fails with the texts of a load.
std::expected<pr_state::PrState, std::string> load_scoped_pr_state(const Scope& scope,
                                                                  const std::filesystem::path& folder);

// Binds `runtime`, whose lock the caller holds for the whole call, to the PR state file
// of `account` on `origin`: "The data repository changed. Retry authentication." unless
// the session is bound to `origin`; the texts of `build_attribution_identity`; "Invalid
// PR state path" when the profile's PR state path has no folder; the texts of
// `load_scoped_pr_state`. A scope other than the bound one advances the session token
// and clears the session, keeping the sign-in in progress. Then the file, its state and
// the scope are installed and the account is bound and recorded as confirmed. A failure
// leaves the runtime as it was; a file created on the way stays.
std::expected<void, std::string> bind_attribution_scope(PrRuntime& runtime, const git::RepoOrigin& origin,
                                                        const std::filesystem::path& clone_folder,
                                                        const VerifiedAccount& account);

}  // namespace veltrix_lib::pr::attribution_scope
