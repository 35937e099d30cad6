#pragma once
// What one refresh of the open pull requests hands to the classification, and the
// classification's entry point. The classification itself is not built yet:
// `apply_refresh` is entered in the call record (app/lib/call_record.hpp) and keeps the
// snapshot it was given for tests to read; it changes nothing in the runtime.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/git_cli/origin.hpp"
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
  std::vector<client::GhPull> own_open;     // in list order
  std::vector<client::GhPull> retargeted;   // the user's tracked pulls whose base left "main"
  std::vector<TrackedPull> tracked;         // in the order they were followed
  std::vector<RecoveredFiles> recovered;    // own open pulls, then the still-open tracked ones
  std::set<std::string> files_in_others_prs;  // "\" written "/"
  friend bool operator==(const RefreshSnapshot&, const RefreshSnapshot&) = default;
};

// What the classification needs of the cycle, unchanged.
struct ClassificationContext {
  std::uint64_t session_epoch = 0;    // verified at the cycle's commit
  git_cli::RepoOrigin origin;         // for the pull requests' web links
  std::filesystem::path state_path;   // the PR state file of the session's scope
  LoadedPaths loaded_paths;
};

// Classifies the snapshot into the runtime. Not built yet: enters "apply_refresh" and
// keeps the snapshot (`applied_refreshes`); a failure made for that call is the
// network failure with its text.
std::expected<void, client::GhError> apply_refresh(lib::App& app, const ClassificationContext& context,
                                                   const std::filesystem::path& data_root, RefreshSnapshot snapshot);

// The snapshots `apply_refresh` was given, oldest first.
std::vector<RefreshSnapshot> applied_refreshes(lib::App& app);

}  // namespace veltrix_lib::pr::polling
