#pragma once
// The network half of a poll cycle: the open pull requests of the bound repository,
// told apart into the user's and everybody else's; the tracked ones that left the list,
// followed by number; the files of the user's open pull requests that no local entry
// attributes, with their content hashes; and the files other people's pull requests
// touch. All of it goes to the classification as one snapshot, or nothing does. The
// requests run one after another; the whole is raced against the session watch.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/classification.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/poll_race.hpp"
#include "app/pr/provider_client.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::polling {

inline constexpr std::string_view kSavedPrMismatch =
    "A saved PR no longer matches the current account, repository or main branch";
inline constexpr std::string_view kFollowedPrMismatch =
    "The saved PR does not match the current account, repository or main branch";

// What the cycle verified and hands over.
struct RefreshInputs {
  std::uint64_t session_epoch = 0;
  lib::WatchSubscription<std::uint64_t> changes;  // taken at that epoch
  ProviderClient provider;
  repository_access::RepositoryLease lease;
  std::string owner;
  std::string repo;
  VerifiedAccount account;  // whose pull requests are the user's
  std::filesystem::path data_root;
  ClassificationContext context;
  CycleControlHandle control;
};

// A session guard's refusal: "The data repository is changing", "PR state
// unavailable" or "The repository session changed".
struct SessionFailure {
  std::string text;
  friend bool operator==(const SessionFailure&, const SessionFailure&) = default;
};
using RefreshFailure = std::variant<client::GhError, SessionFailure>;

// One refresh. The session must be current before and after it; a session change
// while it runs drops it with "The repository session changed". Any failure leaves the
// runtime as it was, except the two that follow a successful classification: the
// retargeted pull requests and the closing session guard.
asio::awaitable<std::expected<void, RefreshFailure>> refresh_pr_state(lib::App& app, RefreshInputs inputs);

// The helpers of its steps.

// The listed pulls that `owns_pull`, and the rest, order kept.
struct OwnPartition {
  std::vector<client::GhPull> own;
  std::vector<client::GhPull> rest;
};
OwnPartition partition_own_pulls(const VerifiedAccount& account, std::vector<client::GhPull> listed);

// The numbers the local state follows: those of the last classification unless merged
// and waiting for a pull, and those the per-file entries carry unless classified so.
std::set<std::uint32_t> tracked_numbers(const PrRuntime& runtime);

// The rest of the list: untracked pulls are others'; a tracked one must be the user's
// on another base (then retargeted), else the validation failure "A saved PR no longer
// matches the current account, repository or main branch".
struct TrackedSplit {
  std::vector<client::GhPull> others;
  std::vector<client::GhPull> retargeted;
};
std::expected<TrackedSplit, client::GhError> split_tracked_pulls(const VerifiedAccount& account,
                                                                std::vector<client::GhPull> rest,
                                                                const std::set<std::uint32_t>& tracked);

// A followed pull: the user's is merged, still open or closed; the user's on another
// base is retargeted while open, else closed; anything else is the validation failure
// "The saved PR does not match the current account, repository or main branch".
struct FollowedPull {
  std::optional<TrackedPull> outcome;
  std::optional<client::GhPull> retargeted;
};
std::expected<FollowedPull, client::GhError> classify_tracked_pull(const VerifiedAccount& account, client::GhPull pull,
                                                                   std::uint32_t number);

// `files` without those whose listed name is in `attributed`, order kept.
std::vector<client::GhPullFile> retain_unattributed_files(std::vector<client::GhPullFile> files,
                                                          const std::set<std::string>& attributed);

// Whether a listed name may name a file of the data folder: with "\" read as "/", it is
// not empty, does not begin with "/" and has no empty, "." or ".." segment.
bool is_data_relative_name(std::string_view name);

}  // namespace veltrix_lib::pr::polling
