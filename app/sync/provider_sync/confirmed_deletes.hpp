#pragma once
// The removals of Codex and Antigravity copies that the user confirmed but that failed
// or had to wait, carried out again by each pass of their layout until they succeed or
// no longer apply.
#include <optional>
#include <set>
#include <string>

#include "app/sync/pending_deletes.hpp"

namespace veltrix_lib::sync::provider_sync {

// For each confirmed removal of `provider` in the run's context (of `targets` only,
// when given), in key order: a memory keeping its CLAUDE.md waits; a source refused by
// the inspection gets a `push_failed` with its text and waits; a source back and not a
// draft drops the entry silently unless its copy lies in a skill folder the target's
// repository publishes; otherwise the copy is removed through `sync_delete`, and a
// failed or blocked removal waits. The caller holds the runtime's mutex.
void retry_confirmed_provider_deletes(Provider provider, const pending_deletes::WithdrawalRun& run,
                                      const std::optional<std::set<std::string>>& targets);

}  // namespace veltrix_lib::sync::provider_sync
