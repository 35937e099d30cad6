#pragma once
// The distribution-outcome table: the latest push, pull or removal outcome of every
// copy (target, artifact, provider) seen since the data folder was mounted. A failure
// kept here outlives an older synced snapshot until a later event for the same copy
// replaces it or a target run clears it. Lives in the sync runtime's per-clone working
// sets, so it is touched only under the runtime's mutex; it belongs to one repository
// context token and empties itself when the token changes. Also the retention rule of
// the persisted per-target records.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}
namespace veltrix_lib::ipc::dto::sync_events {
struct SyncEvent;  // app/ipc/dto/sync_events.hpp
}

namespace veltrix_lib::sync {

struct SyncTargetsBlob;  // app/sync/targets.hpp

// The context an artifact belongs to: the slug of a skill's, command's, agent's or
// memory's named context, "global" for the global one; none for the other kinds.
std::optional<std::string> context_of_artifact(const ipc::dto::ArtifactIdDto& artifact_id);

struct DistributionOutcome {
  ipc::dto::ArtifactIdDto artifact_id;
  std::string target_id;
  ipc::dto::sync::SyncFileStateDto state{};
  std::string provider;   // "claude" when the event named none
  std::uint64_t seq = 0;  // the counter when the row was last inserted or updated
  friend bool operator==(const DistributionOutcome&, const DistributionOutcome&) = default;
};

class DistributionOutcomes {
 public:
  // Drops every row when `token` differs from the rows' token, which it becomes.
  void reset_for_token(std::string_view token);

  // Records one outcome of the copy (target, artifact, provider): a new row goes last,
  // an update keeps its place. With `keep_failures`, a failed row stays as it is and the
  // counter does not move.
  void record(std::string_view target_id, const ipc::dto::ArtifactIdDto& artifact_id, std::string_view provider,
              ipc::dto::sync::SyncFileStateDto state, bool keep_failures);

  // Resets for `token`, then records what the event says: "pushed", "pulled" and
  // "output_removed" as synced, "push_failed" and "pull_failed" as failed, and each
  // target state of a "conflict_resolved" (provider "claude", failures kept). Other
  // kinds record nothing.
  void record_event(std::string_view token, const ipc::dto::sync_events::SyncEvent& event);

  // Resets for `token`, then merges the rows (every one, or those of the skills,
  // commands, agents and memories of `context`, "global" for the global one) into
  // `statuses`: a (target, artifact) with a failed row of any provider reads failed,
  // otherwise its last row's state; a pair already listed is overwritten in place, any
  // other is appended. Linear in rows and statuses.
  void for_context(std::string_view token, const std::optional<std::string>& context,
                   std::vector<ipc::dto::sync::SyncStatusDto>& statuses);

  // Keeps the rows `keep` accepts, in their order.
  void keep_if(const std::function<bool(const DistributionOutcome&)>& keep);

  // Drops every row of the target.
  void purge_target(std::string_view target_id);

  // Up by one on every insert or update, never back (emptying keeps it); stays at
  // its largest value.
  std::uint64_t counter() const { return counter_; }
  const std::string& scope() const { return scope_; }
  const std::vector<DistributionOutcome>& rows() const { return rows_; }

  friend bool operator==(const DistributionOutcomes& a, const DistributionOutcomes& b) {
    return a.scope_ == b.scope_ && a.rows_ == b.rows_ && a.counter_ == b.counter_;
  }

 private:
  struct PairKey {
    std::string target_id;
    ipc::dto::ArtifactIdDto artifact_id;
    friend bool operator==(const PairKey&, const PairKey&) = default;
  };
  struct CopyKey {
    PairKey pair;
    std::string provider;
    friend bool operator==(const CopyKey&, const CopyKey&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const PairKey& key) const;
    std::size_t operator()(const CopyKey& key) const;
  };

  void advance();
  void rebuild_index();
  void count_failed(const DistributionOutcome& row, bool failed);

  std::string scope_;
  std::vector<DistributionOutcome> rows_;
  std::uint64_t counter_ = 0;
  // Row position by copy, and the number of failed rows per (target, artifact); both
  // hold exactly the rows of rows_.
  std::unordered_map<CopyKey, std::size_t, KeyHash> index_;
  std::unordered_map<PairKey, std::size_t, KeyHash> failed_;
};

// Keeps, per context, the per-target records of targets the registry lists under that
// context, plus "global-auto" in "global"; drops a context left without targets.
// Answers whether anything changed.
bool retain_configured_targets(veltrix::sync::SyncState& state, const SyncTargetsBlob& targets);

}  // namespace veltrix_lib::sync
