/*
 * Holds the latest outcome of each copy, one row per target, artifact and provider, for one token
 * at a time, and lays those rows over a list of statuses. Rows name their target, context and
 * provider by position in `names_`, and the hash index `slots_` holds row positions plus one, so
 * whatever moves rows must rebuild it. `record_event` fills the table and `for_context` reads it,
 * both emptying it first when the token differs; `keep_failed_if` and `purge_target` drop rows.
 * Nothing here locks, so callers must serialise access. `retain_configured_targets` is separate
 * and prunes the stored sync state.
 */
#include "app/sync/outcomes.hpp"

#include <array>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/targets.hpp"
#include "core/model/hash_mix.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync {
namespace {

using ipc::dto::ArtifactIdDto;
using ipc::dto::ContextScopeDto;
using ipc::dto::sync::SyncFileStateDto;
namespace kinds = ipc::dto::sync_events;
using ArtifactKinds = decltype(ArtifactIdDto::value);

// Used where an event names no provider, and for the target states of a resolved conflict.
constexpr std::string_view kNativeProvider = "claude";
constexpr std::string_view kGlobalContext = "global";
constexpr std::string_view kGlobalAutoTarget = "global-auto";
// Marks a row without a named context. A named one is stored as its name position plus one, so
// position 0 becomes 1 and cannot be mistaken for this.
constexpr std::uint32_t kNoContext = 0;

template <class Event>
std::string_view provider_of(const Event& event) {
  return event.provider ? std::string_view(*event.provider) : kNativeProvider;
}

// The artifact id of alternative `I` with its context and its slug or subpath.
template <std::size_t I>
ArtifactIdDto make_artifact(const ContextScopeDto* context, const std::string& name) {
  std::variant_alternative_t<I, ArtifactKinds> kind;
  // `context` is read just for kinds that carry one; for those it must not be null.
  if constexpr (requires { kind.context; }) kind.context = *context;
  if constexpr (requires { kind.subpath; }) {
    kind.subpath = name;
  } else {
    kind.slug = name;
  }
  return ArtifactIdDto{ArtifactKinds(std::in_place_index<I>, std::move(kind))};
}

template <std::size_t... I>
constexpr auto artifact_makers(std::index_sequence<I...>) {
  return std::array<ArtifactIdDto (*)(const ContextScopeDto*, const std::string&), sizeof...(I)>{
      &make_artifact<I>...};
}

// Turns the kind number of a row, known at run time, into the matching alternative. The index is
// the variant position that `key_of` stores, so both must use the same order.
constexpr auto kArtifactMakers = artifact_makers(std::make_index_sequence<std::variant_size_v<ArtifactKinds>>());

// Whether the kind at each position belongs to a context.
template <class Kind>
constexpr bool kInContext = requires(Kind kind) { kind.context; };

template <std::size_t... I>
constexpr auto context_kinds(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{kInContext<std::variant_alternative_t<I, ArtifactKinds>>...};
}

constexpr auto kHasContext = context_kinds(std::make_index_sequence<std::variant_size_v<ArtifactKinds>>());

// A (target, artifact) pair of a row or of a listed status, its strings borrowed.
struct PairView {
  // The provider is left out on purpose of the comparison: rows of two providers for one copy are
  // equal here, which lets `for_context` show them as one status.
  std::uint32_t target = 0;
  std::uint32_t context = 0;
  std::uint8_t kind = 0;
  std::string_view name;
  friend bool operator==(const PairView&, const PairView&) = default;
};

// A failed copy or a refused source: both stay until an event or a run settles them.
bool is_failure(SyncFileStateDto state) {
  return state == SyncFileStateDto::Failed || state == SyncFileStateDto::NotDeployable;
}

struct PairViewHash {
  std::size_t operator()(const PairView& pair) const {
    std::size_t seed = pair.target;
    veltrix::model::hash_mix(seed, pair.context);
    veltrix::model::hash_mix(seed, pair.kind);
    veltrix::model::hash_mix(seed, std::hash<std::string_view>{}(pair.name));
    return seed;
  }
};

}  // namespace

// None means the kind belongs to no context, which is different from the global context, answered
// as "global".
std::optional<std::string> context_of_artifact(const ArtifactIdDto& artifact_id) {
  return std::visit(
      [](const auto& kind) -> std::optional<std::string> {
        if constexpr (requires { kind.context; }) {
          const auto* named = std::get_if<ContextScopeDto::Named>(&kind.context.value);
          return named ? named->slug : std::string(kGlobalContext);
        } else {
          return std::nullopt;
        }
      },
      artifact_id.value);
}

DistributionOutcomes::ArtifactKey DistributionOutcomes::key_of(const ArtifactIdDto& artifact_id) {
  // The key borrows its text from `artifact_id`, which must outlive it; `record` copies the name
  // when it adds a row.
  return std::visit(
      [&](const auto& kind) {
        ArtifactKey key;
        key.kind = static_cast<std::uint8_t>(artifact_id.value.index());
        if constexpr (requires { kind.context; }) {
          // A global artifact leaves the slug empty, so it stays a different key from one in a
          // context whose slug is "global".
          if (const auto* named = std::get_if<ContextScopeDto::Named>(&kind.context.value)) {
            key.context_slug = named->slug;
          }
        }
        if constexpr (requires { kind.subpath; }) {
          key.name = kind.subpath;
        } else {
          static_assert(requires { kind.slug; }, "every other kind is named by its slug");
          key.name = kind.slug;
        }
        return key;
      },
      artifact_id.value);
}

ArtifactIdDto DistributionOutcomes::artifact_of(const Row& row) const {
  ContextScopeDto context;
  if (row.context != kNoContext) context.value = ContextScopeDto::Named{names_[row.context - 1]};
  return kArtifactMakers[row.kind](&context, row.name);
}

DistributionOutcome DistributionOutcomes::spelled(const Row& row) const {
  return DistributionOutcome{artifact_of(row), names_[row.target], row.state, names_[row.provider], row.seq};
}

std::vector<DistributionOutcome> DistributionOutcomes::rows() const {
  std::vector<DistributionOutcome> out;
  out.reserve(rows_.size());
  for (const Row& row : rows_) out.push_back(spelled(row));
  return out;
}

// Positions stay valid until the token changes, because names are appended and not removed when
// their rows go.
std::uint32_t DistributionOutcomes::intern(std::string_view text) {
  if (auto found = name_positions_.find(text); found != name_positions_.end()) return found->second;
  const auto position = static_cast<std::uint32_t>(names_.size());
  names_.emplace_back(text);
  name_positions_.emplace(std::string(text), position);
  return position;
}

// Looks up without adding. A text that was not interned cannot occur in a row, so callers may stop
// there.
std::optional<std::uint32_t> DistributionOutcomes::find_name(std::string_view text) const {
  auto found = name_positions_.find(text);
  if (found == name_positions_.end()) return std::nullopt;
  return found->second;
}

std::size_t DistributionOutcomes::hash_row(std::uint32_t target, std::uint32_t context, std::uint8_t kind,
                                           std::string_view name, std::uint32_t provider) {
  std::size_t seed = PairViewHash{}(PairView{target, context, kind, name});
  veltrix::model::hash_mix(seed, provider);
  return seed;
}

std::size_t DistributionOutcomes::hash_row(const Row& row) const {
  return hash_row(row.target, row.context, row.kind, row.name, row.provider);
}

// Linear probing: answers the slot of the matching row, or the empty slot where it would go. The
// index must not be empty, and its size must be a power of two for the mask to work. With 16 slots
// a hash of 35 starts at slot 3 and goes on to 4 if another row holds 3.
std::size_t DistributionOutcomes::slot_of(std::uint32_t target, std::uint32_t context, std::uint8_t kind,
                                          std::string_view name, std::uint32_t provider) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash_row(target, context, kind, name, provider) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Row& row = rows_[held - 1];
    if (row.target == target && row.provider == provider && row.kind == kind && row.context == context &&
        row.name == name) {
      return slot;
    }
  }
}

// Does not look for an equal row, so the row must not be in the index yet; `rebuild_index` ensures
// this by emptying the slots first.
void DistributionOutcomes::place(std::size_t row) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash_row(rows_[row]) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(row + 1);
}

void DistributionOutcomes::rebuild_index() {
  // At most half full, so every probe ends on an empty slot soon.
  std::size_t capacity = 16;
  while (capacity < 2 * (rows_.size() + 1)) capacity *= 2;
  // Seven rows fit 16 slots (2 * 8); eight need 18 and get 32.
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) place(i);
}

// Rows hold name positions, so rows, index and names must go together. The counter keeps running
// across tokens, so a sequence number taken earlier does not cover rows recorded later, short of
// the counter's maximum.
void DistributionOutcomes::reset_for_token(std::string_view token) {
  if (token == scope_) return;
  rows_.clear();
  slots_.clear();
  names_.clear();
  name_positions_.clear();
  scope_ = std::string(token);
}

void DistributionOutcomes::advance() {
  // Stops at the maximum, since a wrap to 0 would make new rows look older than the ones before
  // them.
  if (counter_ != std::numeric_limits<std::uint64_t>::max()) ++counter_;
}

void DistributionOutcomes::record(std::string_view target_id, const ArtifactIdDto& artifact_id,
                                  std::string_view provider, SyncFileStateDto state, bool keep_failures) {
  const ArtifactKey artifact = key_of(artifact_id);
  const std::uint32_t target = intern(target_id);
  const std::uint32_t context = artifact.context_slug ? intern(*artifact.context_slug) + 1 : kNoContext;
  const std::uint32_t provider_at = intern(provider);
  // The index is empty at the start and after a token change, and `slot_of` cannot probe an empty
  // one.
  if (slots_.empty()) rebuild_index();
  const std::size_t slot = slot_of(target, context, artifact.kind, artifact.name, provider_at);
  if (slots_[slot] != 0) {
    Row& row = rows_[slots_[slot] - 1];
    // A standing failure stays with its old sequence number, and the counter does not move.
    if (keep_failures && is_failure(row.state)) return;
    advance();
    row.state = state;
    row.seq = counter_;
    return;
  }
  advance();
  rows_.push_back(Row{std::string(artifact.name), counter_, target, context, provider_at, artifact.kind, state});
  // Growing gives rows new slots, so `slot` is no longer valid and the rebuild places the new row
  // too. With 16 slots this happens at the eighth row (18 > 16).
  if (2 * (rows_.size() + 1) > slots_.size()) {
    rebuild_index();
  } else {
    // After the append the size is the new row's position plus one, the form the index stores.
    slots_[slot] = static_cast<std::uint32_t>(rows_.size());
  }
}

void DistributionOutcomes::record_event(std::string_view token, const kinds::SyncEvent& event) {
  // Runs for each kind of event, so one that records nothing still empties the table when it comes
  // with a new token.
  reset_for_token(token);
  std::visit(
      [&](const auto& done) {
        using E = std::decay_t<decltype(done)>;
        if constexpr (std::is_same_v<E, kinds::Pushed> || std::is_same_v<E, kinds::Pulled> ||
                      std::is_same_v<E, kinds::OutputRemoved>) {
          // A removed output counts as settled too: it overwrites an earlier failure of the same
          // copy and provider.
          record(done.target_id, done.artifact_id, provider_of(done), SyncFileStateDto::Synced, false);
        } else if constexpr (std::is_same_v<E, kinds::PushFailed>) {
          record(done.target_id, done.artifact_id, provider_of(done),
                 done.not_deployable ? SyncFileStateDto::NotDeployable : SyncFileStateDto::Failed, false);
        } else if constexpr (std::is_same_v<E, kinds::PullFailed>) {
          record(done.target_id, done.artifact_id, provider_of(done), SyncFileStateDto::Failed, false);
        } else if constexpr (std::is_same_v<E, kinds::ConflictResolved>) {
          // These states do not replace a standing failure (`keep_failures` is true), so resolving
          // a conflict does not hide a copy that failed.
          for (const auto& target : done.target_states) {
            record(target.target_id, done.artifact_id, kNativeProvider, target.state, true);
          }
        }
      },
      event.value);
}

void DistributionOutcomes::for_context(std::string_view token, const std::optional<std::string>& context,
                                       std::vector<ipc::dto::sync::SyncStatusDto>& statuses) {
  reset_for_token(token);
  if (rows_.empty()) return;
  // The pairs with a failed row of any provider, with the failure they show: a failed
  // copy over a refused source.
  std::unordered_map<PairView, SyncFileStateDto, PairViewHash> failed;
  for (const Row& row : rows_) {
    if (!is_failure(row.state)) continue;
    // A refused source and a failed copy of one pair give `Failed` in either row order: the first
    // one seen is inserted, and a later `Failed` replaces it.
    auto [at, inserted] = failed.try_emplace(PairView{row.target, row.context, row.kind, row.name}, row.state);
    if (!inserted && row.state == SyncFileStateDto::Failed) at->second = row.state;
  }
  // Position in `statuses` by pair; a listed pair whose target or context no row names
  // cannot meet a row.
  std::unordered_map<PairView, std::size_t, PairViewHash> listed;
  listed.reserve(statuses.size() + rows_.size());
  // At most one status is appended per row, so this capacity rules out a reallocation, which could
  // move short names away from under the keys.
  statuses.reserve(statuses.size() + rows_.size());  // the keys borrow the listed names
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const std::optional<std::uint32_t> target = find_name(statuses[i].target_id);
    if (!target) continue;
    const ArtifactKey artifact = key_of(statuses[i].artifact_id);
    std::uint32_t listed_context = kNoContext;
    if (artifact.context_slug) {
      const std::optional<std::uint32_t> slug = find_name(*artifact.context_slug);
      if (!slug) continue;
      listed_context = *slug + 1;
    }
    // If a pair is listed twice, the first position is kept and the later status is left as it
    // was.
    listed.emplace(PairView{*target, listed_context, artifact.kind, artifact.name}, i);
  }
  for (const Row& row : rows_) {
    if (context) {
      // The row's context as `context_of_artifact` names it.
      if (!kHasContext[row.kind]) continue;
      // Here the global context and a context with the slug "global" read the same, so both pass
      // the filter "global".
      const std::string_view own = row.context == kNoContext ? kGlobalContext : names_[row.context - 1];
      if (own != *context) continue;
    }
    const PairView pair{row.target, row.context, row.kind, row.name};
    // A failure of one provider covers the success of another: `Synced` for one and `Failed` for
    // the other shows `Failed`. Without a failure, the last row of the pair in table order
    // decides.
    const auto found = failed.find(pair);
    const SyncFileStateDto state = found != failed.end() ? found->second : row.state;
    // The size before the append is the index the new status gets, so a second provider's row for
    // the same pair updates that status instead of adding another.
    auto [at, inserted] = listed.try_emplace(pair, statuses.size());
    if (inserted) {
      statuses.push_back({names_[row.target], artifact_of(row), state});
    } else {
      statuses[at->second].state = state;
    }
  }
}

template <class Keep>
void DistributionOutcomes::erase_rows(Keep&& keep) {
  // The index holds positions: only a removal moves them.
  if (std::erase_if(rows_, [&](const Row& row) { return !keep(row); }) != 0) rebuild_index();
}

// Asks `keep` about the failures of one target and provider up to `up_to_seq`; other rows stay
// unasked. With `up_to_seq` 10, a failure recorded at 12 stays, so a run cannot settle what
// happened after its snapshot.
void DistributionOutcomes::keep_failed_if(std::string_view target_id, std::string_view provider,
                                          std::uint64_t up_to_seq,
                                          const std::function<bool(const DistributionOutcome&)>& keep) {
  const std::optional<std::uint32_t> target = find_name(target_id);
  const std::optional<std::uint32_t> provider_at = find_name(provider);
  if (!target || !provider_at) return;
  erase_rows([&](const Row& row) {
    if (row.target != *target || row.provider != *provider_at) return true;
    if (!is_failure(row.state) || row.seq > up_to_seq) return true;
    // `keep` runs in the middle of the erase, so it must not change this table.
    return keep(spelled(row));
  });
}

void DistributionOutcomes::purge_target(std::string_view target_id) {
  const std::optional<std::uint32_t> target = find_name(target_id);
  if (!target) return;
  // Drops the target's rows for every provider, failed or not.
  erase_rows([&](const Row& row) { return row.target != *target; });
}

// Drops the state of targets that are not configured under the same context, then contexts left
// without targets. Answers whether anything changed, so the caller can tell whether the state
// differs from what it passed in.
bool retain_configured_targets(veltrix::sync::SyncState& state, const SyncTargetsBlob& targets) {
  bool changed = false;
  for (auto context = state.contexts.begin(); context != state.contexts.end();) {
    const auto listed = targets.by_context.find(context->first);
    auto& kept = context->second.targets;
    const std::size_t before = kept.size();
    std::erase_if(kept, [&](const auto& entry) {
      // This target is kept in the global context even when the configured list lacks it; the same
      // id under another context gets no exception.
      if (context->first == kGlobalContext && entry.first == kGlobalAutoTarget) return false;
      // A context missing from the configured targets loses its entries, except the one kept
      // above.
      if (listed == targets.by_context.end()) return true;
      // The search stays within this context, so a target now configured under another one loses
      // its entry here.
      for (const PersistedTarget& target : listed->second) {
        if (target.id == entry.first) return false;
      }
      return true;
    });
    // A context that was already empty loses no entry but is erased below, so it counts as a
    // change as well.
    if (kept.size() != before || kept.empty()) changed = true;
    // `erase` answers the next iterator, so the loop header must not advance it again.
    context = kept.empty() ? state.contexts.erase(context) : std::next(context);
  }
  return changed;
}

}  // namespace veltrix_lib::sync
