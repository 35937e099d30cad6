#pragma once
// The companion tool's "target-requests" inbox: register a folder it created (a
// workflow root or a worktree) as a sync target of a context, or unregister the targets
// rooted at a folder. The poller's cycle runs one pass while the integration is on; a
// watcher thread only wakes the poller. The file rules are the inbox module's
// (app/sync/inbox.hpp). Warnings are logged under `veltrix_lib::sync::target_requests`.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/companion_requests.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync::target_requests {

inline constexpr const char* kTargetRequestsModule = "veltrix_lib::sync::target_requests";
inline constexpr std::string_view kInboxName = "target-requests";

// The answer written beside a request as "<id>.done.json".
struct TargetRequestAck {
  std::uint32_t version = 1;
  std::string id{};
  std::string status{};  // registered, already_registered, unregistered, not_a_target, unknown_context, error
  std::optional<std::string> target_id{};
  std::optional<std::string> context{};
  std::optional<std::string> message{};
  std::string completed_at{};
  friend bool operator==(const TargetRequestAck&, const TargetRequestAck&) = default;
};

// The inbox folder, created (mode 0700) when missing; none without a runtime.
std::optional<std::filesystem::path> inbox_dir(lib::App& app);

// Starts the inbox watcher once per process and wakes the poller once. Enters
// "start_target_requests_watcher" in the call record first; a failure made there, or
// one of the watcher, is logged as "target-requests: failed to create watcher: <text>"
// and nothing is started.
void start_target_requests_watcher(lib::App& app);

// One pass over the inbox.
void process_target_requests(lib::App& app);

// The answer to a register request; none leaves the request for a later pass (no data
// folder, runtime or lock).
std::optional<TargetRequestAck> register_target_request(lib::App& app, const TargetRequest& request);
TargetRequestAck unregister_target_request(lib::App& app, const TargetRequest& request);

// The ids of the registered targets rooted at `folder` (contexts in key order, lists
// in stored order); none when the registry does not load.
std::vector<std::string> target_ids_at_path(const std::filesystem::path& targets_file,
                                            const std::filesystem::path& folder);

// Sets `names` as the worktree folders of every target rooted at `folder`, in one edit
// of the registry as it is then; writes nothing when none differs. Fails with the
// store's text.
std::expected<void, std::string> update_worktree_dirs(const std::filesystem::path& targets_file,
                                                      const std::filesystem::path& folder,
                                                      const std::vector<std::string>& names);

// The request's worktree folder names that are one plain folder name other than
// ".claude", a trailing "/" dropped.
std::vector<std::string> kept_worktree_dirs(const std::vector<std::string>& names);

}  // namespace veltrix_lib::sync::target_requests

namespace veltrix_lib::sync::testing {
// Run when a register of a registered folder has read the registry and is about to save
// its worktree names; empty in the application.
inline std::function<void()> between_worktree_read_and_save;
}  // namespace veltrix_lib::sync::testing

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::target_requests::TargetRequestAck>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("TargetRequestAck", veltrix_lib::sync::target_requests::kTargetRequestsModule, object_only,
                field("version", &R::version), field("id", &R::id), field("status", &R::status),
                field("target_id", &R::target_id), field("context", &R::context), field("message", &R::message),
                field("completed_at", &R::completed_at));
}();

}  // namespace veltrix::record
