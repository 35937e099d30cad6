#pragma once
// The notices of sources a provider layout does not deploy: one `provider_deploy_skipped`
// per source and episode, where an episode ends with a pass that no longer skips it.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/provider_sync/plan.hpp"

namespace veltrix_lib::sync {
struct SyncRuntime;  // app/sync/runtime.hpp
}

namespace veltrix_lib::sync::provider_sync {

// Key to reason of the skipped and then withdrawn entries of `plans`, in plan order;
// a key listed again keeps its last reason.
std::map<std::string, std::string> skipped_reasons(std::span<const ProviderPlan> plans);
std::map<std::string, std::string> skipped_reasons(std::span<const std::shared_ptr<const ProviderPlan>> plans);

// Ends the episodes of this provider and context whose key is not in `reasons`, then
// appends `provider_deploy_skipped` for each key of `reasons` not yet reported (a key of
// no artifact is noted without an event). The caller holds the runtime's mutex.
void report_skipped_deploys(SyncRuntime& runtime, Provider provider, std::string_view context,
                            const std::map<std::string, std::string>& reasons,
                            std::vector<ipc::dto::sync_events::SyncEvent>& events);

}  // namespace veltrix_lib::sync::provider_sync
