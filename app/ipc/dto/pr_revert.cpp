/*
 * Folds the per-path rows of a completed revert batch into one event, counting restores and
 * deletes and collecting the paths that were not reverted.
 */
#include "app/ipc/dto/pr_revert.hpp"

#include <type_traits>

#include "app/ipc/dto/pr_events.hpp"

namespace veltrix_lib::ipc::dto::pr {

std::optional<pr_events::PrEvent> revert_batch_event(const RevertBatchOutcomeDto& outcome) {
  const auto* completed = std::get_if<RevertBatchOutcomeDto::Completed>(&outcome.value);
  if (!completed || completed->outcomes.empty()) return std::nullopt;
  pr_events::PrRevertBatch batch;
  for (const RevertPathOutcomeDto& row : completed->outcomes) {
    switch (row.result) {
      case RevertPathResultDto::Wrote: ++batch.restored; break;
      case RevertPathResultDto::Deleted: ++batch.deleted; break;
      case RevertPathResultDto::Noop: break;
      case RevertPathResultDto::Failed:
      // The row's own error text is dropped here, so the event tells which path was left, not why.
      case RevertPathResultDto::Skipped: batch.failed.push_back(PrRevertFailureDto{row.path, ""}); break;
    }
  }
  return pr_events::PrEvent{std::move(batch)};
}

}  // namespace veltrix_lib::ipc::dto::pr
