#pragma once
// The withdrawal of target copies whose source left the data folder or became a draft:
// the plan of one target pass (teardown, approvals, the source's validity and draft
// state, declined keys and the two-cycle wait of automatic runs), the handling of each
// planned row through `sync_delete`, the settling of pending deletes, and the retry of
// withdrawals whose removal failed. Everything runs with the runtime mutex held by the
// caller; events are only collected.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/withdrawal_records.hpp"
#include "app/sync/working_sets.hpp"
#include "core/sync/provider.hpp"

namespace veltrix_lib::sync::pending_deletes {

using apply::DeleteCandidate;
using ipc::dto::sync_events::SyncEvent;
using veltrix::sync::Provider;

// Removes the context's pending deletes, one `delete_resolved` each (in key order), and
// forgets its declined deletes and debounce counters: a context's teardown.
std::vector<SyncEvent> clear_context_pending_deletes(SyncRuntime& runtime, WithdrawalRecords& records,
                                                     std::string_view context);

// An approval applies while it is younger than this, counted in whole seconds.
inline constexpr std::chrono::seconds kDeleteApprovalTtl{120};
// Consecutive automatic cycles that must see a deletion before it is carried out.
inline constexpr std::uint32_t kCleanDeleteDebounceCycles = 2;

// The monotonic clock of delete approvals.
std::chrono::steady_clock::time_point approval_now();

struct WithdrawalRow {
  DeleteCandidate candidate;
  bool drafted = false;    // the source is there and a draft
  bool approved = false;   // an approval covers its path
  bool debounced = false;  // it waited its automatic cycles
  friend bool operator==(const WithdrawalRow&, const WithdrawalRow&) = default;
};

// The rows of one source file and layout, as they are handled.
struct WithdrawalGroup {
  std::size_t rows_left = 0;
  bool blocked = false;
  bool done_some = false;
  bool resolve_with_event = false;  // its pending delete is resolved with `delete_resolved`
  friend bool operator==(const WithdrawalGroup&, const WithdrawalGroup&) = default;
};

using GroupKey = std::pair<std::string, std::string>;  // (provider id, relative path)

struct WithdrawalPlan {
  std::vector<WithdrawalRow> rows;
  std::map<GroupKey, WithdrawalGroup> groups;
  friend bool operator==(const WithdrawalPlan&, const WithdrawalPlan&) = default;
};

// What one withdrawal run works on; borrowed from the caller, who holds the mutex.
struct WithdrawalRun {
  lib::App& app;
  SyncRuntime& runtime;
  WithdrawalRecords& records;  // beside `runtime`
  std::string_view context;
  const std::filesystem::path& data_root;
  veltrix::sync::SyncState& state;
  std::vector<SyncEvent>& events;
  apply::EffectContext* effects = nullptr;  // the pass's batch; none: each removal records its own receipt
};

// How rows are handled: decided one by one (while a pull-request write runs or not),
// or forced without a decision.
enum class WithdrawMode : std::uint8_t { decided = 0, write_in_flight = 1, forced = 2 };

enum class Decision : std::uint8_t {
  withdraw = 0,
  nothing_recorded = 1,  // no snapshot: handled, nothing to remove
  keep = 2,              // deferred, a kept memory, an invalid or still-deploying source
  hold = 3,              // a pull-request write runs
  refused = 4,           // declined, or the context is being torn down
};

// Plans the withdrawals of `candidates` of the run's context. `excluded` keys
// (context, provider id, target id, relative path) stay out this cycle; `providers`
// names the layouts whose pending deletes and bookkeeping this run may settle.
WithdrawalPlan plan_withdrawals(const WithdrawalRun& run, const std::vector<DeleteCandidate>& candidates,
                                const std::set<WithdrawalCandidate>& excluded, bool write_in_flight, bool automatic,
                                std::span<const Provider> providers);

Decision decide_withdrawal(const WithdrawalRun& run, const WithdrawalRow& row,
                           const veltrix::sync::FileSyncSnapshot* recorded, WithdrawMode mode);

// Handles row `index` of `plan`; callers go through every row in order.
void withdraw_row(WithdrawalPlan& plan, std::size_t index, const WithdrawalRun& run, WithdrawMode mode);

// Removes the pending delete of the key, appending `delete_resolved` when there was
// one, and forgets its decline.
void resolve_pending_delete(const WithdrawalRun& run, Provider provider, std::string_view relative);

// Registers the group of the rows of `provider` and `relative` just appended.
void register_withdrawal_group(WithdrawalPlan& plan, Provider provider, std::string_view relative,
                               bool resolve_with_event);

// The one-shot target sync's withdrawal: a manual plan of the native layout, every row
// forced.
void withdraw_for_target(const WithdrawalRun& run, const std::vector<DeleteCandidate>& candidates);

// Retries the deferred native-layout withdrawals of the run's context (of `target_id`
// only, when given), in key order; a retry that fails or is blocked again stays.
void retry_deferred_claude_deletes(const WithdrawalRun& run, std::optional<std::string_view> target_id);

// A removal tried once more; borrowed from the caller.
struct RetriedRemoval {
  Provider provider = Provider::claude;
  std::string_view target_id;
  const std::filesystem::path& target_root;
  const std::vector<std::string>& worktree_dirs;
  std::string_view relative;  // context-relative
  const ipc::dto::ArtifactIdDto& artifact_id;
};

// Tries a removal that failed or waited once more: a memory keeping its CLAUDE.md
// waits; a source the inspection refuses gets a `push_failed` and waits; a source back
// and not a draft ends the retry unless its copy lies in a skill folder the target's
// repository publishes; otherwise `sync_delete`, which waits when it fails or is
// blocked. True when the retry is done.
bool retry_removal(const WithdrawalRun& run, const RetriedRemoval& removal);

namespace testing {
// Replaces the approval clock; empty in the application.
inline std::function<std::chrono::steady_clock::time_point()> approval_clock;
}  // namespace testing

}  // namespace veltrix_lib::sync::pending_deletes

namespace veltrix_lib::sync::provider_sync {

// The same retry for the deferred withdrawals of `provider` (codex or antigravity), of
// `targets` only when given (a manual run).
void retry_deferred_withdrawals(Provider provider, const pending_deletes::WithdrawalRun& run,
                                const std::optional<std::set<std::string>>& targets);

}  // namespace veltrix_lib::sync::provider_sync
