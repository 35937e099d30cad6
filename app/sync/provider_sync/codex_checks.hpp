#pragma once
// Two conditions that make Codex ignore part of a deployed instruction chain without
// anything being wrong with the copies: an `AGENTS.override.md` beside a deployed
// `AGENTS.md` (the copy is eclipsed), and a chain of `AGENTS.md` copies near Codex's
// read budget. Reported as they begin and end; nothing is written or removed for them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/provider_sync/plan.hpp"

namespace veltrix_lib::sync {
struct SyncRuntime;  // app/sync/runtime.hpp
}

namespace veltrix_lib::sync::provider_sync {

inline constexpr std::uint32_t kDocChainNoticeBytes = 24576;  // three quarters of the budget
inline constexpr std::uint32_t kDocChainBudgetBytes = 32768;  // Codex's default read budget

// Over the Codex plan's copies named exactly AGENTS.md, in key order: the eclipsed
// ones (an existing file AGENTS.override.md in the same folder) and their total size.
// Appends `provider_eclipsed_resolved` for each recorded eclipse that ended, then
// `provider_eclipsed` for each new or changed one, then `provider_doc_chain_large` once
// per episode of a total above `kDocChainNoticeBytes`. The caller holds the runtime's
// mutex.
void check_override_eclipse(SyncRuntime& runtime, std::string_view context, const apply::ActiveTarget& target,
                            const ProviderPlan& plan, std::vector<ipc::dto::sync_events::SyncEvent>& events);

}  // namespace veltrix_lib::sync::provider_sync
