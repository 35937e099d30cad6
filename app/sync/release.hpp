#pragma once
// The companion tool's "release-requests" inbox: before it deletes or renames one of
// its worktrees, the tool asks for every target rooted there to be released. Released
// targets leave the registry like any removed one, without dismissing the folder, so
// discovery offers it again. The poller's cycle runs one pass in every admitted cycle,
// whatever the integration flag says; a watcher thread only wakes the poller. The file
// rules are the inbox module's (app/sync/inbox.hpp). Warnings are logged under
// `veltrix_lib::sync::release`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync::release {

inline constexpr const char* kReleaseModule = "veltrix_lib::sync::release";
inline constexpr std::string_view kInboxName = "release-requests";

struct RemovedTarget {
  std::string target_id;
  std::string context;
  friend bool operator==(const RemovedTarget&, const RemovedTarget&) = default;
};

// The answer written beside a request as "<id>.done.json".
struct ReleaseAck {
  std::uint32_t version = 1;
  std::string id{};
  std::string status{};  // released, not_a_target or error
  std::vector<RemovedTarget> removed_targets{};  // in the order of removal
  std::optional<std::string> message{};          // the first failure among the removals
  std::string completed_at{};
  friend bool operator==(const ReleaseAck&, const ReleaseAck&) = default;
};

// The inbox folder, created (mode 0700) when missing; none without a runtime.
std::optional<std::filesystem::path> inbox_dir(lib::App& app);

// Starts the inbox watcher once per process and wakes the poller once. Enters
// "start_release_watcher" in the call record first; a failure made there, or one of the
// watcher, is logged as "release: failed to create watcher: <text>" and nothing is
// started, so the next activation tries again.
void start_release_watcher(lib::App& app);

// One pass over the inbox.
void process_release_requests(lib::App& app);

// Removes the targets `ids` in turn (through the runtime when there is one), records
// "target_released" for each removed one and refreshes the watched roots once.
ReleaseAck release_targets(lib::App& app, const std::filesystem::path& targets_file,
                           const std::filesystem::path& state_file, std::string_view id,
                           const std::vector<std::string>& ids);

}  // namespace veltrix_lib::sync::release

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::release::RemovedTarget>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("RemovedTarget", veltrix_lib::sync::release::kReleaseModule, object_only,
                field("target_id", &R::target_id), field("context", &R::context));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::release::ReleaseAck>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("ReleaseAck", veltrix_lib::sync::release::kReleaseModule, object_only, field("version", &R::version),
                field("id", &R::id), field("status", &R::status), field("removed_targets", &R::removed_targets),
                field("message", &R::message), field("completed_at", &R::completed_at));
}();

}  // namespace veltrix::record
