#pragma once
// The native Claude Code layout pass over the targets of one context, as the poller
// runs it after planning them: in holds of the runtime lock it writes what the data
// folder holds, records the snapshots of copies already in step, withdraws what the
// data folder no longer holds, counts copies something else keeps changing and pauses
// the targets where that happens, and reports it all once its work is durable. Also
// the report of a target whose planning failed.
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/claude_plan.hpp"
#include "app/sync/pass_steps.hpp"

namespace veltrix_lib::sync::claude_pass {

inline constexpr std::string_view kLogTarget = "veltrix_lib::sync::claude_pass";

// Runs the pass over `targets`, in order. Stops with the warning "claude pass stopped:
// " and the error when a hold cannot be opened (what was committed stays and is
// reported), or "claude pass: " and the error without an effect context; a paused
// sync or an unfinished profile migration ends it without a word. A source it refuses
// to install is reported once until a pass no longer refuses it. A pass that reaches
// its end reports each target's first complete pass and then pauses the targets one
// of whose copies it had to restore in 4 passes running. The plans taken are the
// screening's to keep: their sources and copies are moved, not copied, into it.
void run_claude_pass(const PassContext& pass, std::vector<TargetPlan>&& targets);
void run_claude_pass(const PassContext& pass, const std::vector<TargetPlan>& targets);

// Sends one transient `push_failed` with `error` for every key of the context's
// sources and of the copies the state records for `target_id` that belongs to an
// artifact, each key once; the sends' failures are dropped.
void report_preparation_failure(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                                std::string_view context, std::string_view target_id, std::string_view error);

// Stores a fresh snapshot of every `Synced` entry (not held) with a source and a copy
// whose recorded snapshot is missing or names other hashes; the copy's parent stays.
void record_synced_snapshots(std::string_view context, std::string_view target_id, const ClaudePlan& plan,
                             veltrix::sync::SyncState& state);

}  // namespace veltrix_lib::sync::claude_pass
