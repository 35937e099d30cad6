/*
 * Clears one target out of the clone's working tables: directly where its id is the whole key, and
 * by a scan of the table where the id is only part of an entry.
 */
#include "app/sync/working_sets.hpp"

namespace veltrix_lib::sync {

void CloneWorkingSets::purge_target(std::string_view target_id) {
  const std::string id(target_id);
  reported_targets.erase(id);
  missing_root_cycles.erase(id);
  deduped_targets.erase(id);
  repository_status.erase(id);
  // An exclude file keeps its entry even when this leaves its inner map empty.
  for (auto& [file, by_target] : exclude_contributions) by_target.erase(id);
  std::erase_if(large_doc_chains, [&](const auto& entry) { return entry.second == id; });
  std::erase_if(eclipsed_copies, [&](const auto& entry) { return entry.first.target_id == id; });
  std::erase_if(withdrawal_debounce, [&](const auto& entry) { return entry.first.target_id == id; });
  std::erase_if(churn_counters, [&](const auto& entry) { return entry.first.target_id == id; });
  std::erase_if(refused_source_notices, [&](const RefusedSourceKey& key) { return key.target_id == id; });
  outcomes.purge_target(id);
}

}  // namespace veltrix_lib::sync
