#pragma once
// The native-layout plan of one target from its context's scan and the loaded sync
// state: which sources it deploys there (none inside a worktree folder or a nested
// repository, no drafts), what each copy needs, and which entries keep their last
// installation because their source cannot be installed now. The single-target run
// and the poller's passes plan alike from it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/active_targets.hpp"
#include "app/sync/repository_screening.hpp"
#include "app/sync/target_repository_guard.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}

namespace veltrix_lib::sync {

using repository_guard::ClaudePlan;

// One target of a context's passes with its plan.
struct TargetPlan {
  const apply::ActiveTarget* target = nullptr;  // never null; outlives the plan
  ClaudePlan plan;
};

// The plan of `target_id` at `root`: the scan's sources without those whose native
// copy would lie in a skipped place and without drafts (an invalid draft stays), a
// named memory with the pointer's hash, classified against the copies the target
// holds of them and of the keys `state` records for the target; an entry whose
// source is invalid is held, a memory whose folder keeps its CLAUDE.md has none.
// Fails with the copy observation's texts; a missing root holds no copies.
std::expected<ClaudePlan, std::string> build_claude_plan(const repository_guard::TargetScan& scan,
                                                         const veltrix::sync::SyncState& state,
                                                         std::string_view context, std::string_view target_id,
                                                         const std::filesystem::path& root,
                                                         const std::vector<std::string>& worktree_dirs);
// The same for the scan's last plan: its sources are taken, not copied, and `scan` is
// left without them.
std::expected<ClaudePlan, std::string> build_claude_plan(repository_guard::TargetScan&& scan,
                                                         const veltrix::sync::SyncState& state,
                                                         std::string_view context, std::string_view target_id,
                                                         const std::filesystem::path& root,
                                                         const std::vector<std::string>& worktree_dirs);

}  // namespace veltrix_lib::sync
