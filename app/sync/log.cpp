/*
 * Carries sync events to the runtime's outcomes, the activity log and the interface. Conflict
 * transitions first pass a gate that checks them against the configuration generation, the target
 * registry and the conflict's revision; events that remain are recorded, folded to one line per
 * copy and handed to `lib::events`, whose callback appends them to the log file. The commit lock
 * is taken before the runtime lock, and the runtime lock is released before files are read or
 * written. A separate lock serialises changes to the log file.
 */
#include "app/sync/log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/events.hpp"
#include "app/lib/repository_context.hpp"
#include "app/lib/util.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "core/json/writer.hpp"
#include "core/model/hash_mix.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::log {
namespace {

namespace kinds = ipc::dto::sync_events;
using ipc::dto::sync::SyncConflictDto;

constexpr std::string_view kGlobalContext = "global";
// Resolved without the registry: `TargetContexts::of` maps this id straight to the global context,
// and the conflict gate accepts it only there and only when the runtime has a `home`.
constexpr std::string_view kGlobalAutoTarget = "global-auto";

// Serialises appends and clears of the log across threads; guards no data.
veltrix::platform::Guarded<std::monostate>& mutation_lock() {
  // A function-local static is built once, on first use, even when threads race to it. The one
  // lock covers the whole process, whichever log path is being changed.
  static veltrix::platform::Guarded<std::monostate> lock;
  return lock;
}

// Picks out the two kinds that have to pass the conflict gate and therefore need the commit lock.
bool is_conflict(const SyncEvent& event) {
  return std::holds_alternative<kinds::ConflictDetected>(event.value) ||
         std::holds_alternative<kinds::ConflictResolved>(event.value);
}

// Works in place and empties only the texts: the sides stay listed with their other fields.
void clear_texts(SyncConflictDto& conflict) {
  if (conflict.data) conflict.data->text.clear();
  for (auto& side : conflict.targets) side.text.clear();
}

// The registry of the batch, read once on the first target that needs it.
class TargetContexts {
 public:
  explicit TargetContexts(std::filesystem::path targets_path) : targets_path_(std::move(targets_path)) {}

  std::optional<std::string> of(std::string_view target_id) {
    if (target_id == kGlobalAutoTarget) return std::string(kGlobalContext);
    // A failed load also fills `registry_`, so it is not tried again within the batch: with 100
    // target events and an unreadable file, the first one reads it and all get no context.
    if (!registry_) registry_ = storage::load_targets(targets_path_);
    if (!*registry_) return std::nullopt;
    for (const auto& [context, targets] : (*registry_)->by_context) {
      if (std::ranges::any_of(targets, [&](const PersistedTarget& t) { return t.id == target_id; })) return context;
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path targets_path_;
  // The outer optional tells whether the registry was read yet, the inner `expected` how that read
  // went.
  std::optional<std::expected<SyncTargetsBlob, std::string>> registry_;
};

// "contexts/acme/notes.md" loses its nine-byte prefix and is cut at the next slash, giving "acme".
// Without a further slash the whole rest is the context; a path outside "contexts/" has none.
std::optional<std::string> memory_context(std::string_view path) {
  constexpr std::string_view kContexts = "contexts/";
  if (!path.starts_with(kContexts)) return std::nullopt;
  path.remove_prefix(kContexts.size());
  return std::string(path.substr(0, path.find('/')));
}

// The context the log files an event under.
std::optional<std::string> entry_context(const SyncEvent& event, TargetContexts& targets) {
  return std::visit(
      [&](const auto& e) -> std::optional<std::string> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, kinds::ConflictDetected>) {
          return context_of_artifact(e.conflict->artifact_id);
        } else if constexpr (std::is_same_v<E, kinds::OutputRemoved> || std::is_same_v<E, kinds::Pushed> ||
                             std::is_same_v<E, kinds::PushFailed> || std::is_same_v<E, kinds::Pulled> ||
                             std::is_same_v<E, kinds::PullFailed> || std::is_same_v<E, kinds::ConflictResolved> ||
                             std::is_same_v<E, kinds::DeletedDivergentTarget> ||
                             std::is_same_v<E, kinds::PropagatedUpstreamDelete> ||
                             std::is_same_v<E, kinds::UndeployedDraft>) {
          return context_of_artifact(e.artifact_id);
        } else if constexpr (std::is_same_v<E, kinds::TargetPaused> || std::is_same_v<E, kinds::TargetResumed> ||
                             std::is_same_v<E, kinds::TargetReconfigured> ||
                             std::is_same_v<E, kinds::InitialSyncCompleted> ||
                             std::is_same_v<E, kinds::TargetAutoPaused>) {
          return targets.of(e.target_id);
        } else if constexpr (std::is_same_v<E, kinds::TargetDeduped>) {
          // The dropped target's id is looked up in the registry as read for this batch; when it
          // is not listed there, the entry gets no context.
          return targets.of(e.dropped_target_id);
        } else if constexpr (std::is_same_v<E, kinds::MemoryMigrated>) {
          return memory_context(e.path);
        } else if constexpr (std::is_same_v<E, kinds::GlobalTargetChurning>) {
          return std::string(kGlobalContext);
        } else if constexpr (std::is_same_v<E, kinds::GlobalPauseChanged> ||
                             std::is_same_v<E, kinds::TargetRepositoryFailed> ||
                             std::is_same_v<E, kinds::TargetRepositoryRecovered> ||
                             std::is_same_v<E, kinds::ProfileRecordKept> || std::is_same_v<E, kinds::CycleCompleted>) {
          // An entry without a context appears in each context's view, because `read_sync_log`
          // drops only entries that carry a different one.
          return std::nullopt;
        } else if constexpr (std::is_same_v<E, kinds::DeletePending>) {
          return e.pending->context;
        } else if constexpr (std::is_same_v<E, kinds::ProviderDivergence>) {
          return e.divergence->context;
        } else if constexpr (std::is_same_v<E, kinds::ProviderEclipsed>) {
          return e.eclipsed.context;
        } else {
          // A new event kind without a `context` member stops the build here until it gets a
          // branch above. The check depends on the kind, so it is made only for kinds that reach
          // this branch.
          static_assert(requires { e.context; }, "every other kind carries its own context");
          return e.context;
        }
      },
      event.value);
}

// What the log keeps of an event: a detection without its texts, which the interface
// already showed and which may be long.
SyncEvent stored_copy(const SyncEvent& event) {
  SyncEvent copy = event;
  if (auto* detected = std::get_if<kinds::ConflictDetected>(&copy.value)) clear_texts(*detected->conflict);
  return copy;
}

// Null stands for an absent key and for a value that is no object, so a caller needs one check for
// both.
const veltrix::json::Value* member(const veltrix::json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

// An absent key and a value that is not a string both read as empty text, so an oddly shaped entry
// in the file does not stop the log from being processed.
std::string text_member(const veltrix::json::Value& value, std::string_view key) {
  const veltrix::json::Value* found = member(value, key);
  return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

// The standing key of a copy of an artifact in a target, whatever its layout: a
// refusal states it, a copy written or removed ends it.
std::string copy_key(std::string_view target_id, const veltrix::json::Value* artifact) {
  // The separator 0x1f keeps the parts apart. The same artifact must give the same bytes whether
  // it comes from a stored entry or from a live event, or a later push would not end the refusal
  // it answers.
  return "copy\x1f" + std::string(target_id) + "\x1f" +
         (artifact != nullptr ? veltrix::json::write_compact(*artifact) : std::string());
}

std::string initial_key(std::string_view target_id) { return "initial\x1f" + std::string(target_id); }

// Reads the facts back from an entry's JSON. `event_facts` derives the same facts from the typed
// event, so a kind added to or changed in one must be changed in the other.
saved_state::ActivityFacts entry_facts(const veltrix::json::Value& entry) {
  saved_state::ActivityFacts facts;
  if (const veltrix::json::Value* context = member(entry, "context"); context != nullptr && context->is_string()) {
    facts.group = context->as_string();
  }
  const veltrix::json::Value* event = member(entry, "event");
  if (event == nullptr) return facts;
  const std::string kind = text_member(*event, "kind");
  if (kind == "push_failed") {
    const veltrix::json::Value* refused = member(*event, "not_deployable");
    // Only a boolean true makes a failure a standing refusal. An ordinary failed push keeps just
    // its group and is retained only as one of the newest entries or of its context's latest.
    if (refused == nullptr || !refused->is_bool() || !refused->as_bool()) return facts;
    facts.standing = copy_key(text_member(*event, "target_id"), member(*event, "artifact_id"));
    facts.value = text_member(*event, "error");
    facts.holds = true;
  } else if (kind == "pushed" || kind == "output_removed") {
    // Names the copy's key but leaves `holds` at its default: this is how a write or removal ends
    // a refusal stated earlier under the same key.
    facts.standing = copy_key(text_member(*event, "target_id"), member(*event, "artifact_id"));
  } else if (kind == "initial_sync_completed") {
    // No kind handled here ends this key, so a target's first completed sync goes on standing.
    facts.standing = initial_key(text_member(*event, "target_id"));
    facts.holds = true;
  }
  return facts;
}

// `entry_facts` of the entry the log makes of `event` under `context`, without making it.
saved_state::ActivityFacts event_facts(const SyncEvent& event, const std::optional<std::string>& context) {
  saved_state::ActivityFacts facts;
  facts.group = context;
  // The artifact goes through its record form first, so that the key equals the one `entry_facts`
  // builds from the stored JSON.
  const auto key_of_copy = [](const auto& copy) {
    const veltrix::json::Value artifact = veltrix::record::to_value(copy.artifact_id);
    return copy_key(copy.target_id, &artifact);
  };
  if (const auto* failed = std::get_if<kinds::PushFailed>(&event.value)) {
    if (!failed->not_deployable) return facts;
    facts.standing = key_of_copy(*failed);
    facts.value = failed->error;
    facts.holds = true;
  } else if (const auto* pushed = std::get_if<kinds::Pushed>(&event.value)) {
    facts.standing = key_of_copy(*pushed);
  } else if (const auto* removed = std::get_if<kinds::OutputRemoved>(&event.value)) {
    facts.standing = key_of_copy(*removed);
  } else if (const auto* first = std::get_if<kinds::InitialSyncCompleted>(&event.value)) {
    facts.standing = initial_key(first->target_id);
    facts.holds = true;
  }
  return facts;
}

// The log keeps the newest entries, each context's latest few, every refusal that still
// stands and every target's first completed sync, so no context's page is emptied by the
// others' history and a start does not log again what the log still says.
saved_state::ActivityRetention sync_retention(std::size_t newest) {
  return saved_state::ActivityRetention{newest, kEntriesPerContext, entry_facts};
}

// A refused artifact is one line per target and batch, however many of its files or
// layouts were refused.
std::vector<const SyncEvent*> one_refusal_each(std::span<const SyncEvent* const> logged) {
  // Keyed by target and artifact, with the first refusal kept and its error text the one logged.
  // Three refused files of one artifact in target A and one in target B leave two lines.
  std::set<std::pair<std::string, std::string>> refused;
  std::vector<const SyncEvent*> kept;
  kept.reserve(logged.size());
  for (const SyncEvent* event : logged) {
    const auto* failed = std::get_if<kinds::PushFailed>(&event->value);
    // The set is touched only for refusals, as the tests before it stop the evaluation for other
    // events; a failed insertion means the pair was already seen.
    if (failed != nullptr && failed->not_deployable &&
        !refused.emplace(failed->target_id, veltrix::record::to_json_text(failed->artifact_id)).second) {
      continue;
    }
    kept.push_back(event);
  }
  return kept;
}

// Runs as the logging callback of `lib::events`. An unavailable runtime or a failed mutation lock
// costs the batch its log lines but is only a warning; a failure of the append itself is returned.
std::expected<void, std::string> append_entries(lib::App& app, std::span<const SyncEvent* const> all_logged) {
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> paths;  // log, targets
  if (auto runtime = app.state<ManagedSyncRuntime>()) {
    if (auto held = runtime->lock()) paths.emplace((*held)->log_path, (*held)->targets_path);
  }  // released before any file is touched
  // Empty both when there is no runtime and when its lock cannot be taken, so the two cases share
  // one warning.
  if (!paths) {
    veltrix::platform::log_warn(kLogModule, "{}", kRuntimeNotManaged);
    return {};
  }
  const std::vector<const SyncEvent*> logged = one_refusal_each(all_logged);
  TargetContexts targets(paths->second);
  std::vector<LoggedEvent> events;
  events.reserve(logged.size());
  for (const SyncEvent* event : logged) {
    events.push_back({event, std::chrono::system_clock::now(), entry_context(*event, targets)});
  }
  // Taken only after the contexts are resolved, so that a read of the registry file does not hold
  // up other appends and clears.
  auto held = mutation_lock().lock();
  if (!held) {
    veltrix::platform::log_warn(kLogModule, "{}", kMutationLockPoisoned);
    return {};
  }
  return append_sync_log_events(paths->first, events, saved_state::kActivityLogCap);
}

std::uint64_t next_revision(std::uint64_t current) {
  // Stays at the maximum instead of wrapping to 0, because 0 is what a conflict key without a
  // recorded revision counts as.
  return current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
}

// Whether a participant or target state of `context` may name `target_id`.
bool is_configured(std::string_view context, std::string_view target_id, const std::set<std::string>& configured,
                   bool global_auto_known) {
  // The global-auto id is decided here alone: it is refused in a named context even if that
  // context's targets were to list it.
  if (target_id == kGlobalAutoTarget) return context == kGlobalContext && global_auto_known;
  return configured.contains(std::string(target_id));
}

// Passes a conflict transition through the commit, with the conflict commit lock held
// by the caller. False when it is dropped.
bool pass_conflict_gate(ManagedSyncRuntime& runtime, SyncEvent& event, bool force) {
  // `event` must be a detection or a resolution, since whatever is not a detection is used as a
  // resolution unchecked. The runtime lock is taken twice and let go in between for the registry
  // read; the commit lock held throughout keeps other gated transitions from committing meanwhile.
  std::filesystem::path targets_path;
  bool global_auto_known = false;
  std::uint64_t generation = 0;
  {
    auto held = runtime.lock();
    if (!held) return false;
    targets_path = (*held)->targets_path;
    global_auto_known = (*held)->home.has_value();
    generation = (*held)->config_generation;
  }
  auto* detected = std::get_if<kinds::ConflictDetected>(&event.value);
  auto* resolved = std::get_if<kinds::ConflictResolved>(&event.value);
  const std::uint64_t captured =
      detected ? detected->conflict->target_config_revision : resolved->target_config_revision;
  // The transition carries the configuration generation it was worked out under. One captured at 4
  // is dropped once the runtime is at 5, as its targets may have changed.
  if (captured != generation) return false;

  const std::string& context = detected ? detected->conflict->context : resolved->context;
  if (auto registry = storage::load_targets(targets_path)) {
    std::set<std::string> configured;
    // A context the registry does not list leaves `configured` empty, so a detection there that
    // names an ordinary target is dropped.
    if (auto listed = registry->by_context.find(context); listed != registry->by_context.end()) {
      for (const PersistedTarget& target : listed->second) configured.insert(target.id);
    }
    if (detected) {
      for (const auto& participant : detected->conflict->participants) {
        if (!is_configured(context, participant.target_id, configured, global_auto_known)) return false;
      }
    } else {
      // A resolution is trimmed where a detection is dropped: it still has to close the conflict,
      // only without the states of targets that are no longer configured.
      std::erase_if(resolved->target_states, [&](const auto& state) {
        return !is_configured(context, state.target_id, configured, global_auto_known);
      });
    }
  }  // an unreadable registry skips these checks

  // Built before the runtime lock is taken again, since it copies and serialises the whole
  // conflict. A resolution gets an empty one, which the commit does not look at.
  const std::string fingerprint = detected ? conflict_fingerprint(event) : std::string();
  auto held = runtime.lock();
  if (!held) return false;
  return commit_conflict_transition_locked(**held, event, fingerprint, force);
}

// Without the commit lock no transition commits; the other events go on, moved up in
// place.
void gate_conflicts(ManagedSyncRuntime& runtime, std::vector<SyncEvent>& events,
                    bool commit_held) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    SyncEvent& event = events[i];
    // The gate is entered only with the commit lock held, and once per transition, because passing
    // it changes both the runtime and the event.
    if (is_conflict(event) && (!commit_held || !pass_conflict_gate(runtime, event, false))) continue;
    // With [pushed, dropped detection, pulled], the third event moves from index 2 to index 1 and
    // the tail is erased. The index test avoids moving an event onto itself.
    if (kept != i) events[kept] = std::move(event);
    ++kept;
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
}

// The conflict commit lock of `runtime`, taken into `commit_held` when it can be.
void take_commit_lock(ManagedSyncRuntime& runtime, SharedLock& commit_lock,
                      std::optional<ConflictCommitHeld>& commit_held) {
  // The runtime lock is let go at the end of this statement, before the wait for the commit lock.
  // The gate takes the two in the order commit, runtime, so waiting here with the runtime lock
  // held could deadlock.
  if (auto held = runtime.lock()) commit_lock = (*held)->conflict_commit_lock;
  // If the runtime lock failed there is nothing to take; `commit_held` stays empty, and the caller
  // then drops its conflict transitions.
  if (commit_lock) {
    if (auto taken = commit_lock->lock()) commit_held.emplace(std::move(*taken));
  }
}

}  // namespace

std::string conflict_fingerprint(const SyncEvent& event) {
  const auto* detected = std::get_if<kinds::ConflictDetected>(&event.value);
  if (!detected) return {};
  // Cleared on a copy, so detections that differ only in their texts get the same fingerprint and
  // the caller's event keeps its texts.
  SyncConflictDto conflict = *detected->conflict;
  clear_texts(conflict);
  return veltrix::record::to_json_text(conflict) + "|" + veltrix::record::debug_text(conflict.participants);
}

// A compare-and-set on the conflict's revision, made with the runtime lock held by the caller. A
// key not seen before counts as 0: a detection expecting 0 commits as revision 1, a resolution
// expecting 1 commits as 2, and a late detection still expecting 0 is refused. False leaves both
// the runtime and the event unchanged.
bool commit_conflict_transition_locked(SyncRuntime& runtime, SyncEvent& event, const std::string& fingerprint,
                                       bool force) {
  CloneWorkingSets& mirror = runtime.clone;
  if (auto* detected = std::get_if<kinds::ConflictDetected>(&event.value)) {
    const ConflictKey key{detected->conflict->context, detected->conflict->relative_path};
    const auto revision = mirror.conflict_revisions.find(key);
    const std::uint64_t current = revision == mirror.conflict_revisions.end() ? 0 : revision->second;
    if (current != detected->conflict->expected_revision) return false;
    // `force` lifts only this check; the revision and the repeated-fingerprint checks bind forced
    // detections too.
    if (!force && (mirror.teardown_suppressed.contains(key.context) || mirror.withheld_conflicts.contains(key))) {
      return false;
    }
    // The same conflict is already active, so it is neither announced again nor given a new
    // revision. A different fingerprint passes and replaces the active entry below.
    if (auto active = mirror.active_conflicts.find(key);
        active != mirror.active_conflicts.end() && active->second.fingerprint == fingerprint) {
      return false;
    }
    // Written into the caller's event, so the number that is logged and sent is the one committed
    // here.
    detected->revision = next_revision(current);
    mirror.conflict_revisions[key] = detected->revision;
    mirror.conflicted_keys.insert(key);
    mirror.active_conflicts.insert_or_assign(key, ActiveConflict{fingerprint, *detected->conflict});
    return true;
  }
  if (auto* resolved = std::get_if<kinds::ConflictResolved>(&event.value)) {
    const ConflictKey key{resolved->context, resolved->relative_path};
    const auto revision = mirror.conflict_revisions.find(key);
    const std::uint64_t current = revision == mirror.conflict_revisions.end() ? 0 : revision->second;
    // A matching revision is not enough: with no active conflict under the key there is nothing to
    // resolve.
    if (current != resolved->expected_revision || !mirror.active_conflicts.contains(key)) return false;
    mirror.active_conflicts.erase(key);
    resolved->revision = next_revision(current);
    // The revision outlives the conflict and goes on counting, which is what turns away a
    // detection worked out before this resolution.
    mirror.conflict_revisions[key] = resolved->revision;
    mirror.conflicted_keys.erase(key);
    return true;
  }
  return false;
}

std::expected<void, std::string> log_and_emit(lib::App& app, const SyncEvent& event) {
  return log_and_emit_all(app, {event});
}

std::expected<void, std::string> log_and_emit_all(lib::App& app, std::vector<SyncEvent> events) {
  auto runtime = app.state<ManagedSyncRuntime>();
  // Without a conflict in the batch the commit lock is not needed. Without a runtime there is
  // nothing to check against, and the events go on ungated.
  if (!runtime || std::ranges::none_of(events, is_conflict)) return record_and_emit(app, events);

  // Declared before `commit_held` and so destroyed after it: the guard lets go while the lock it
  // belongs to is still owned.
  SharedLock commit_lock;
  std::optional<ConflictCommitHeld> commit_held;
  take_commit_lock(*runtime, commit_lock, commit_held);
  gate_conflicts(*runtime, events, commit_held.has_value());
  return record_and_emit(app, events);  // the commit lock is released afterwards
}

// For callers already inside the commit lock; the unnamed parameter only demands evidence of that.
// A transition the gate drops returns success, with nothing logged or sent.
std::expected<void, std::string> log_and_emit_locked(lib::App& app, ManagedSyncRuntime& runtime,
                                                     const ConflictCommitHeld&, SyncEvent event, bool force) {
  if (is_conflict(event) && !pass_conflict_gate(runtime, event, force)) return {};
  return record_and_emit(app, std::span<const SyncEvent>(&event, 1));
}

std::expected<void, std::string> record_and_emit(lib::App& app, std::span<const SyncEvent> events) {
  if (events.empty()) return {};
  if (auto runtime = app.state<ManagedSyncRuntime>()) {
    auto held = runtime->lock();
    // Returned before the append, so a batch whose outcomes cannot be recorded is neither logged
    // nor sent.
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    const std::string token = repository_context::current_token(app);
    // The outcomes see each event unfolded, all under the one token read for the batch; folding
    // happens only on the way to the log and the interface.
    for (const SyncEvent& event : events) (*held)->clone.outcomes.record_event(token, event);
  }  // released before the log is appended and the events sent
  return append_sync_log_all(app, events);
}

std::expected<void, std::string> append_sync_log(lib::App& app, const SyncEvent& event) {
  return append_sync_log_all(app, std::span<const SyncEvent>(&event, 1));
}

namespace {
std::atomic<std::uint64_t> handed_out{0};

// A cycle's close and the once-only note of a target's first sync say nothing is left to
// do: counting them would keep a quiet pass, or a run that overlaps a cycle, from keeping
// its look.
bool counts_as_work(const SyncEvent& event) {
  return !std::holds_alternative<kinds::CycleCompleted>(event.value) &&
         !std::holds_alternative<kinds::InitialSyncCompleted>(event.value);
}
}  // namespace

// The count only grows, so two readings tell whether work was handed out between them, on
// whichever thread.
std::uint64_t events_handed_out() { return handed_out.load(); }

namespace {
// Where a copy event's line is in a fold: by the hash of its kind, target, layout and
// artifact, each position checked against the event itself, so no key text is kept.
class FoldLines {
 public:
  // The position of the line of `event`'s copy among `lines`, or none when it has none
  // yet (it becomes `at`) or is no copy event.
  std::optional<std::size_t> line_of(const SyncEvent& event, std::span<const SyncEvent> lines, std::size_t at) {
    std::optional<std::size_t> hash;
    std::visit(
        [&](const auto& done) {
          using E = std::decay_t<decltype(done)>;
          if constexpr (std::is_same_v<E, kinds::Pushed> || std::is_same_v<E, kinds::OutputRemoved>) {
            // Starting from the kind's index keeps a push and a removal of the same copy apart.
            std::size_t seed = event.value.index();
            veltrix::model::hash_mix(seed, std::hash<std::string>{}(done.target_id));
            // An absent provider hashes like an empty one, and `same_copy` compares them alike.
            // The two must agree, or equal copies would get different hashes and never be folded.
            veltrix::model::hash_mix(seed, std::hash<std::string>{}(done.provider.value_or("")));
            veltrix::model::hash_mix(seed, std::hash<std::string>{}(veltrix::record::to_json_text(done.artifact_id)));
            hash = seed;
          }
        },
        event.value);
    if (!hash) return std::nullopt;
    const auto [first, last] = positions_.equal_range(*hash);
    for (auto found = first; found != last; ++found) {
      // Equal hashes may still be different copies, so the event at the stored position decides.
      if (same_copy(lines[found->second], event)) return found->second;
    }
    // The position is noted before the event is there: the caller has to place it at `at` and
    // leave it there, or later checks would compare with the wrong event.
    positions_.emplace(*hash, at);
    return std::nullopt;
  }

 private:
  static bool same_copy(const SyncEvent& a, const SyncEvent& b) {
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& line) {
          using E = std::decay_t<decltype(line)>;
          if constexpr (std::is_same_v<E, kinds::Pushed> || std::is_same_v<E, kinds::OutputRemoved>) {
            // The kinds were compared above, so this `get` cannot throw.
            const E& other = std::get<E>(b.value);
            return line.target_id == other.target_id && line.provider.value_or("") == other.provider.value_or("") &&
                   line.artifact_id == other.artifact_id;
          } else {
            return false;
          }
        },
        a.value);
  }

  std::unordered_multimap<std::size_t, std::size_t> positions_;
};

// A restore that kept an edited file says so on the artifact's one line.
void take_backup(SyncEvent& line, const SyncEvent& more) {
  auto* kept = std::get_if<kinds::Pushed>(&line.value);
  const auto* folded = std::get_if<kinds::Pushed>(&more.value);
  // Only the first backup is taken over, together with its `user_file` so that the pair stays
  // matched. Later backups of the same copy do not replace it, and removals are left as they are.
  if (kept != nullptr && folded != nullptr && !kept->backup && folded->backup) {
    kept->backup = folded->backup;
    kept->user_file = folded->user_file;
  }
}

// `fold_copy_events` of `events` in place: a first sync's thousands of events need no
// second list. A line's position is always before `kept`, so moving later events down
// leaves every found position valid.
void fold_in_place(std::vector<SyncEvent>& events) {
  FoldLines lines;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (const auto line = lines.line_of(events[i], events, kept)) {
      take_backup(events[*line], events[i]);
      continue;
    }
    if (kept != i) events[kept] = std::move(events[i]);
    ++kept;
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
}
}  // namespace

std::vector<SyncEvent> fold_copy_events(std::span<const SyncEvent> events) {
  std::vector<SyncEvent> folded(events.begin(), events.end());
  fold_in_place(folded);
  return folded;
}

std::expected<void, std::string> append_sync_log_all(lib::App& app, std::span<const SyncEvent> events) {
  const std::vector<SyncEvent> folded = fold_copy_events(events);
  // Counted after folding and before the append, so a batch whose log write fails still counts.
  handed_out += static_cast<std::uint64_t>(std::ranges::count_if(folded, counts_as_work));
  return lib::events::log_and_send_all(
      app, std::span<const SyncEvent>(folded),
      [&](std::span<const SyncEvent* const> logged) { return append_entries(app, logged); });
}

// Gates and records only the groups marked `recorded`, but folds, counts and hands on the events
// of them all.
std::expected<void, std::string> log_and_emit_groups(lib::App& app, std::vector<EventGroup> groups) {
  auto runtime = app.state<ManagedSyncRuntime>();
  SharedLock commit_lock;
  std::optional<ConflictCommitHeld> commit_held;
  const bool recording = std::ranges::any_of(groups, [](const EventGroup& g) { return g.recorded && !g.events.empty(); });
  if (runtime && recording) {
    const bool conflicts = std::ranges::any_of(groups, [](const EventGroup& group) {
      return group.recorded && std::ranges::any_of(group.events, is_conflict);
    });
    if (conflicts) {
      take_commit_lock(*runtime, commit_lock, commit_held);
      for (EventGroup& group : groups) {
        if (group.recorded) gate_conflicts(*runtime, group.events, commit_held.has_value());
      }
    }
    // Taken only after gating, since the gate takes this same lock for each transition. Recording
    // then sees just the transitions that committed.
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(kSyncRuntimePoisoned));
    const std::string token = repository_context::current_token(app);
    for (const EventGroup& group : groups) {
      if (!group.recorded) continue;
      for (const SyncEvent& event : group.events) (*held)->clone.outcomes.record_event(token, event);
    }
  }  // released before the log is appended and the events sent
  // Each group folded in its own list, and the lists sent as one batch.
  std::vector<std::span<const SyncEvent>> parts;
  parts.reserve(groups.size());
  for (EventGroup& group : groups) {
    // Folding per group keeps the groups separate: a copy pushed in two of them has a line in
    // each.
    fold_in_place(group.events);
    handed_out += static_cast<std::uint64_t>(std::ranges::count_if(group.events, counts_as_work));
    // The span is made after the fold, which shortens the list it views. Empty groups add a part
    // as well, so a part's index is also its group's index when `reported` is looked up below.
    parts.emplace_back(group.events);
  }
  return lib::events::log_and_send_parts(
      app, std::span<const std::span<const SyncEvent>>(parts),
      [&](std::span<const SyncEvent* const> logged) { return append_entries(app, logged); },
      [&groups](std::size_t part) { return groups[part].reported; });
}  // the commit lock is released afterwards

std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log(const std::filesystem::path& path,
                                                                       const std::optional<std::string>& context) {
  auto entries = read_sync_log_entries(path);
  // A failed read is passed on as it is, and without a context the whole log is returned.
  if (!entries || !context) return entries;
  std::erase_if(*entries, [&](const SyncLogEntryDto& entry) { return entry.context && *entry.context != *context; });
  return entries;
}

std::expected<void, std::string> clear_stored_log(const std::filesystem::path& path) {
  auto held = mutation_lock().lock();
  // Unlike an append, which only warns, a clear reports the failed lock, so the caller learns that
  // the log was left as it was.
  if (!held) return std::unexpected(std::string(kMutationLockPoisoned));
  return saved_state::clear_activity_values(path);
}

std::optional<std::string> context_of_target(const std::filesystem::path& targets_path, std::string_view target_id) {
  // A fresh lookup on each call, so the registry is read anew unless the id is the global-auto
  // one.
  return TargetContexts(targets_path).of(target_id);
}

std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log_entries(const std::filesystem::path& path) {
  return saved_state::read_activity_log<SyncLogEntryDto>(path);
}

std::expected<void, std::string> append_sync_log_events(const std::filesystem::path& path,
                                                        std::span<const LoggedEvent> events, std::size_t cap) {
  // Facts and values are given as functions of an index, so a JSON value need not exist for each
  // event up front. They capture the span and not the events, which must therefore outlive the
  // append. No lock is taken here; `append_entries` holds the mutation lock around this call.
  saved_state::AddedActivity added;
  added.count = events.size();
  added.facts_of = [events](std::size_t i) { return event_facts(*events[i].event, events[i].context); };
  added.value_of = [events](std::size_t i) {
    const LoggedEvent& logged = events[i];
    return veltrix::record::to_value(
        SyncLogEntryDto{util::rfc3339_text(logged.at), logged.context, stored_copy(*logged.event)});
  };
  return saved_state::append_activity_entries(path, std::move(added), sync_retention(cap));
}

std::expected<void, std::string> append_sync_log_entry(const std::filesystem::path& path, const SyncLogEntryDto& entry,
                                                       std::size_t cap) {
  veltrix::json::Array values;
  // The entry is stored as given, without the text stripping of `stored_copy`, and its facts come
  // from its JSON through `entry_facts`.
  values.push_back(veltrix::record::to_value(entry));
  return saved_state::append_activity_values(path, std::move(values), sync_retention(cap));
}

}  // namespace veltrix_lib::sync::log
