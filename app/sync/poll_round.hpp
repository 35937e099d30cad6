#pragma once
// The poller's planning of one context's native-layout pass: one scan of the context
// and one load of the sync state serve the plans of all its active targets, and the
// plans of targets whose repository the guard could not prepare are dropped.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/claude_plan.hpp"
#include "app/sync/pass_steps.hpp"

namespace veltrix_lib::sync::polling {

// The plans of `targets` (in their order) whose planning succeeded. A failed scan,
// state load or plan is reported for its target through `report_preparation_failure`
// and gives that target no plan. Takes the runtime lock only to load the state (the
// records of `targets` alone), which is handed out through `loaded`, when given and the load succeeded; the context's scan
// likewise through `scanned`, without its sources (the plans hold theirs).
std::vector<TargetPlan> poll_sync_round(lib::App& app, ManagedSyncRuntime& runtime,
                                        const std::filesystem::path& data_root, std::string_view context,
                                        const std::vector<apply::ActiveTarget>& targets,
                                        PassCounters* counters = nullptr,
                                        std::optional<veltrix::sync::SyncState>* loaded = nullptr,
                                        std::optional<repository_guard::TargetScan>* scanned = nullptr);

// Removes, in place, the plans whose target id is in `blocked`; the rest keep their order.
void drop_blocked_plans(std::vector<TargetPlan>& plans, const std::set<std::string>& blocked);

}  // namespace veltrix_lib::sync::polling
