#pragma once
// What the pull-request poller takes at the start of a cycle and hands to its
// classification: one snapshot of the runtime's session inputs with the mounted
// workspace's root and loaded paths, the map from data-relative path to artifact, and
// the display order of the user's pull requests; its times, and whether a pull request
// was closed here a moment ago.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/runtime.hpp"
#include "core/model/artifact_id.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::polling {

// The runtime's timings (app/pr/runtime.hpp); the defaults without a runtime or with a
// poisoned one.
PollTimings poll_timings(lib::App& app);

// Whether this application closed `pr_number` less than the runtime's
// `timings.recently_closed` (30 s) ago by its clock (counted in whole seconds, which is
// the same as comparing the exact age); false without a runtime or with a poisoned
// one. Removes nothing.
bool closed_recently(lib::App& app, std::uint32_t pr_number);

// Data-relative path ("\" written "/") to the artifact loaded from it.
using LoadedPaths = std::map<std::string, veltrix::model::ArtifactId>;

struct PollSnapshot {
  std::optional<std::filesystem::path> data_root;  // none: no workspace, or its lock poisoned
  LoadedPaths loaded_paths;                        // empty in the same cases
  std::string api_base;
  std::optional<clone_scope::Scope> clone_identity;
  bool session_loaded = false;
  std::optional<git::RepoOrigin> origin;
  std::optional<std::string> cached_token;
  std::uint64_t session_epoch = 0;
  std::uint64_t status_generation = 0;
};

// The runtime's copy taken under its lock, then the workspace's under its own, the
// runtime's released first. None without a runtime or with a poisoned one; a workspace
// that is not placed, is poisoned or has no root gives no root and no paths.
std::optional<PollSnapshot> poll_snapshot(lib::App& app);

// Adds one entry per workspace entry: its relative path with "\" turned into "/"; a
// later entry with the same path replaces the earlier one.
void collect_artifact_relative_paths(const veltrix::workspace::Entries& entries, LoadedPaths& paths);

// Stable: `merged_pending_pull`, `conflict`, `ready_to_merge`, then `open`; within one
// state the greater `created_at` (compared byte-wise) first.
void sort_pr_summaries(std::vector<ipc::dto::pr::PrSummaryDto>& summaries);

}  // namespace veltrix_lib::pr::polling
