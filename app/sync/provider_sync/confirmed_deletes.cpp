/*
 * Hands the waiting removals of one provider and context to `retry_removal` one by one, and drops
 * an entry from the records only when that call returns true.
 */
#include "app/sync/provider_sync/confirmed_deletes.hpp"

#include <vector>

namespace veltrix_lib::sync::provider_sync {

void retry_confirmed_provider_deletes(Provider provider, const pending_deletes::WithdrawalRun& run,
                                      const std::optional<std::set<std::string>>& targets) {
  auto& retries = run.records.confirmed_delete_retries;
  const std::string_view id = veltrix::sync::provider_id(provider);
  // Keys are copied out first because the loop below erases from `retries`, which would invalidate
  // an iterator standing on the erased entry.
  std::vector<WithdrawalCandidate> keys;
  for (const auto& [key, retry] : retries) {
    if (key.context == run.context && key.provider == id && (!targets || targets->contains(key.target_id))) {
      keys.push_back(key);
    }
  }
  for (const WithdrawalCandidate& key : keys) {
    const auto found = retries.find(key);
    if (found == retries.end()) continue;
    const ConfirmedDeleteRetry retry = found->second;
    const pending_deletes::RetriedRemoval removal{provider,           retry.target_id,     retry.target_path,
                                                  retry.worktree_dirs, retry.relative_path, retry.artifact_id};
    if (pending_deletes::retry_removal(run, removal)) retries.erase(key);
  }
}

}  // namespace veltrix_lib::sync::provider_sync
