/*
 * Clears one target out of the withdrawal records and hands out the application's shared instance
 * of them.
 */
#include "app/sync/withdrawal_records.hpp"

#include "app/lib/app.hpp"

namespace veltrix_lib::sync {

void WithdrawalRecords::purge_target(std::string_view target_id) {
  std::erase_if(deferred_deletions, [&](const auto& entry) { return entry.first.target_id == target_id; });
  std::erase_if(confirmed_delete_retries, [&](const auto& entry) { return entry.first.target_id == target_id; });
  // A pending delete can name several targets, so only the matching ones go: purging a from {a, b}
  // keeps the entry for b, while purging a from {a} leaves an empty list that the last step drops.
  for (auto& [key, pending] : pending_deletes) {
    std::erase_if(pending.targets, [&](const PendingDeleteTarget& target) { return target.target_id == target_id; });
  }
  std::erase_if(pending_deletes, [](const auto& entry) { return entry.second.targets.empty(); });
}

std::shared_ptr<WithdrawalRecords> withdrawal_records(lib::App& app) {
  return app.state_or_create<WithdrawalRecords>([] { return std::make_shared<WithdrawalRecords>(); });
}

}  // namespace veltrix_lib::sync
