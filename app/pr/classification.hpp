#pragma once
// What one refresh of the open pull requests hands to the classification, and the
// classification: each of the user's pull requests classified as open, in conflict or
// merged and waiting for a pull, the events for what changed since the last one, the
// files that only one pull request can own attributed to it, and the cached list the
// interface reads. It is the one writer of `last_classified` and `open_prs`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/repository_recovery.hpp"

namespace veltrix_lib::pr::polling {

// A pull request the local state still accounts for, followed by its number because
// it was not in the open list.
struct TrackedPull {
  struct Merged {
    client::GhPull pull;
    std::uint32_t number = 0;
    friend bool operator==(const Merged&, const Merged&) = default;
  };
  struct Closed {  // closed without a merge, or retargeted and no longer open
    std::uint32_t number = 0;
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  struct StillOpen {  // open beyond the listed page
    client::GhPull pull;
    friend bool operator==(const StillOpen&, const StillOpen&) = default;
  };
  std::variant<Merged, Closed, StillOpen> value;
  friend bool operator==(const TrackedPull&, const TrackedPull&) = default;
};

// The files of one of the user's open pull requests that no local entry attributes.
struct RecoveredFiles {
  std::uint32_t pr_number = 0;
  std::vector<repository_recovery::FileContentHash> files;
  friend bool operator==(const RecoveredFiles&, const RecoveredFiles&) = default;
};

struct RefreshSnapshot {
  std::vector<client::GhPull> own_open{};       // in list order
  std::vector<client::GhPull> retargeted{};     // the user's tracked pulls whose base left "main"
  std::vector<TrackedPull> tracked{};           // in the order they were followed
  std::vector<RecoveredFiles> recovered{};      // own open pulls, then the still-open tracked ones
  std::set<std::string> files_in_others_prs{};  // "\" written "/"
  friend bool operator==(const RefreshSnapshot&, const RefreshSnapshot&) = default;
};

// What the classification needs of the cycle, unchanged.
struct ClassificationContext {
  std::uint64_t session_epoch = 0;    // verified at the cycle's commit
  git::RepoOrigin origin;         // for the pull requests' web links
  std::filesystem::path state_path;   // the PR state file of the session's scope
  LoadedPaths loaded_paths;
};

inline constexpr std::string_view kCouldNotSaveAttribution = "Could not save PR attribution; retry the refresh";

// Classifies the snapshot into the runtime under the session lock and, from the session
// check to the update, the runtime's (the file reads and the save of the PR state file
// included); then sends the events after it is released, in this order: closed and
// merged in outcome order, reopened by number, state changes in classification order.
// One that cannot be sent is skipped. Fails with the network failure "PR state
// unavailable", "pr runtime lock poisoned", "The repository session changed" (signed
// out, closing, another epoch, the repository not available) or "Could not save PR
// attribution; retry the refresh", and then changes and sends nothing.
std::expected<void, client::GhError> apply_refresh(lib::App& app, const ClassificationContext& context,
                                                   const std::filesystem::path& data_root, RefreshSnapshot snapshot);

}  // namespace veltrix_lib::pr::polling
