#pragma once
// The passes of one context in one poller cycle, without the poller: the planning of
// its active targets, the repository guard, the Codex and Antigravity passes, then the
// native Claude Code layout pass, all in the poller's automatic mode.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/pass_steps.hpp"

namespace veltrix_lib::sync::passes {

inline constexpr std::string_view kLogTarget = "veltrix_lib::sync::passes";

// Reads the outcome counter, plans the targets (one scan and one state load; a target
// whose planning fails is reported and left out), guards their repositories and drops
// the blocked ones, runs the codex and antigravity passes (holding a share of `lease`,
// when given; a throw there is logged and dropped so the native layout still runs),
// then the native-layout pass. A target removed or moved while they ran keeps none of
// the copies they wrote there (owned-only). `app` manages the mounted clone and `runtime`;
// `counters`, when given, receive what the run did. Runs on a blocking worker.
void run_context_passes(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                        std::string_view context, const std::vector<apply::ActiveTarget>& targets,
                        fs::self_writes::RecentSelfWrites& self_writes,
                        const std::optional<repository_access::RepositoryLease>& lease = std::nullopt, PassCounters* counters = nullptr);

// The same with the application's managed sync runtime and register of self-writes.
// A state that was never placed is a programming fault: std::logic_error naming it.
void run_context_passes(lib::App& app, const std::filesystem::path& data_root, std::string_view context,
                        const std::vector<apply::ActiveTarget>& targets,
                        const std::optional<repository_access::RepositoryLease>& lease = std::nullopt, PassCounters* counters = nullptr);

}  // namespace veltrix_lib::sync::passes

namespace veltrix_lib::sync::testing {
// Run first inside the provider passes' failure handling, with the context; empty in the
// application.
inline std::function<void(std::string_view)> before_provider_passes;
// Run with the context once its targets were checked against the registry, before any
// planning; empty in the application.
inline std::function<void(std::string_view)> after_targets_checked;
}  // namespace veltrix_lib::sync::testing
