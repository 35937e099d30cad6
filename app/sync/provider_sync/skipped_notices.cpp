/*
 * Turns the skipped and withdrawn entries of provider plans into events sent once per episode. A
 * `skipped_reasons` overload merges the plans into one map, which `report_skipped_deploys`
 * compares with the notice set kept in the runtime between passes.
 */
#include "app/sync/provider_sync/skipped_notices.hpp"

#include <set>

#include "app/data/artifact_ids.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"

namespace veltrix_lib::sync::provider_sync {

namespace {

void add_reasons(std::map<std::string, std::string>& reasons, const ProviderPlan& plan) {
  for (const auto& [key, reason] : plan.skipped) reasons.insert_or_assign(key, reason);
  for (const auto& [key, reason] : plan.withdrawn) reasons.insert_or_assign(key, reason);
}

}  // namespace

std::map<std::string, std::string> skipped_reasons(std::span<const ProviderPlan> plans) {
  std::map<std::string, std::string> reasons;
  for (const ProviderPlan& plan : plans) add_reasons(reasons, plan);
  return reasons;
}

std::map<std::string, std::string> skipped_reasons(std::span<const std::shared_ptr<const ProviderPlan>> plans) {
  std::map<std::string, std::string> reasons;
  for (const auto& plan : plans) add_reasons(reasons, *plan);
  return reasons;
}

void report_skipped_deploys(SyncRuntime& runtime, Provider provider, std::string_view context,
                            const std::map<std::string, std::string>& reasons,
                            std::vector<ipc::dto::sync_events::SyncEvent>& events) {
  std::set<SkippedDeployKey>& notices = runtime.clone.skipped_deploy_notices;
  const std::string id(veltrix::sync::provider_id(provider));
  // The set spans providers and contexts, so both must match before an entry is dropped. `reasons`
  // has to cover the whole context: a key missing from it ends its episode and is reported again
  // when next skipped.
  std::erase_if(notices, [&](const SkippedDeployKey& notice) {
    return notice.provider == id && notice.context == context && !reasons.contains(notice.relative_path);
  });
  for (const auto& [key, reason] : reasons) {
    // The insertion is also the test for novelty: with a.md noted and a.md and b.md in `reasons`,
    // only b.md goes on. A noted key whose reason text changes sends nothing, since the notice
    // holds no reason.
    if (!notices.insert(SkippedDeployKey{id, std::string(context), key}).second) continue;
    // A key of no artifact stays noted, so it is not looked at again this episode.
    const auto artifact = scan::classify_source_path(context, key);
    if (!artifact) continue;
    events.push_back({ipc::dto::sync_events::ProviderDeploySkipped{id, std::string(context), key,
                                                                   commands::artifact_id_to_dto(*artifact), reason}});
  }
}

}  // namespace veltrix_lib::sync::provider_sync
