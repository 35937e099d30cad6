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
  // "output_removed" as synced, "push_failed" and "pull_failed" as failed (a refused
  // source's "push_failed" as not deployable; failed and refused rows are kept and
  // settled alike), and each
  // target state of a "conflict_resolved" (provider "claude", failures kept). Other
  // kinds record nothing.
  void record_event(std::string_view token, const ipc::dto::sync_events::SyncEvent& event);

  // Resets for `token`, then merges the rows (every one, or those of the skills,
  // commands, agents and memories of `context`, "global" for the global one) into
  // `statuses`: a (target, artifact) with a failed row of any provider reads failed, one
  // with a refused row not deployable, otherwise its last row's state; a pair already listed is overwritten in place, any
  // other is appended. Linear in rows and statuses.
  void for_context(std::string_view token, const std::optional<std::string>& context,
                   std::vector<ipc::dto::sync::SyncStatusDto>& statuses);

  // Keeps every row but the failed ones of `target_id` and `provider` recorded up to
  // `up_to_seq`, and of those the ones `keep` accepts; only those are shown to it.
  void keep_failed_if(std::string_view target_id, std::string_view provider, std::uint64_t up_to_seq,
                      const std::function<bool(const DistributionOutcome&)>& keep);

  // Drops every row of the target.
  void purge_target(std::string_view target_id);

  // Up by one on every insert or update, never back (emptying keeps it); stays at
  // its largest value.
  std::uint64_t counter() const { return counter_; }
  const std::string& scope() const { return scope_; }
  // The rows in their order, spelled out (the table keeps them in a compact form).
  std::vector<DistributionOutcome> rows() const;

  friend bool operator==(const DistributionOutcomes& a, const DistributionOutcomes& b) {
    return a.scope_ == b.scope_ && a.counter_ == b.counter_ && a.rows() == b.rows();
  }

 private:
  // A row with its target, provider and context slug as positions in `names_`, and
  // the artifact as its kind (the id's alternative), its context (0 for the global one
  // or none, else 1 + the slug's position) and its slug or memory subpath. Thousands of
  // copies share a handful of targets, providers and contexts.
  struct Row {
    std::string name;
    std::uint64_t seq = 0;
    std::uint32_t target = 0;
    std::uint32_t context = 0;
    std::uint32_t provider = 0;
    std::uint8_t kind = 0;
    ipc::dto::sync::SyncFileStateDto state{};
  };
  // The artifact of a row, or of a query; `context` and `kind` as in `Row`.
  struct ArtifactKey {
    std::uint8_t kind = 0;
    std::optional<std::string_view> context_slug;  // none: the global one, or a kind without context
    std::string_view name;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  static ArtifactKey key_of(const ipc::dto::ArtifactIdDto& artifact_id);
  ipc::dto::ArtifactIdDto artifact_of(const Row& row) const;
  DistributionOutcome spelled(const Row& row) const;
  std::uint32_t intern(std::string_view text);
  std::optional<std::uint32_t> find_name(std::string_view text) const;
  static std::size_t hash_row(std::uint32_t target, std::uint32_t context, std::uint8_t kind, std::string_view name,
                              std::uint32_t provider);
  std::size_t hash_row(const Row& row) const;
  // The slot of the copy in `slots_`: the one holding its row, else the empty one
  // where it would go.
  std::size_t slot_of(std::uint32_t target, std::uint32_t context, std::uint8_t kind, std::string_view name,
                      std::uint32_t provider) const;
  void place(std::size_t row);
  void advance();
  void rebuild_index();
  template <class Keep>
  void erase_rows(Keep&& keep);

  std::string scope_;
  std::vector<Row> rows_;
  std::uint64_t counter_ = 0;
  // Every target id, provider and context slug the rows name, once.
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> name_positions_;
  // Row position + 1 by copy, open addressing (0: empty); holds exactly the rows of rows_.
  std::vector<std::uint32_t> slots_;
};

// Keeps, per context, the per-target records of targets the registry lists under that
// context, plus "global-auto" in "global"; drops a context left without targets.
// Answers whether anything changed.
bool retain_configured_targets(veltrix::sync::SyncState& state, const SyncTargetsBlob& targets);

}  // namespace veltrix_lib::sync
