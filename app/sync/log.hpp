#pragma once
// The sync activity log "sync-log.json" and the one choke point every sync event
// passes: conflict transitions are committed to the runtime's conflict mirror (stale,
// repeated and no longer applicable ones dropped), copy outcomes go into the outcome
// table, every kind but "cycle_completed" is appended to the log (the newest 200
// kept, and each context's latest `kEntriesPerContext`, every refusal that still stands
// and every target's first sync; a refusal or a first sync the log still states is not
// appended again; the file format is the activity log's,
// app/saved_state/activity_log.hpp), and then the event is sent on
// "repository-sync-event" with the token read at that moment.
//
// Lock order: the conflict commit lock, then the runtime mutex, taken briefly and never
// while the registry is read, the log is appended or an event is sent. Appends and
// clears of the log are serialised by a lock of this module, never taken with the
// runtime mutex.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/managed_runtime.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::ipc::dto::sync_events {
struct SyncEvent;
struct SyncLogEntryDto;  // app/ipc/dto/sync_events.hpp
}  // namespace veltrix_lib::ipc::dto::sync_events

namespace veltrix_lib::sync::log {

inline constexpr const char* kLogModule = "veltrix_lib::sync::log";
inline constexpr std::string_view kRuntimeNotManaged = "sync-log: SyncRuntime not managed; append skipped";
inline constexpr std::string_view kMutationLockPoisoned = "activity log mutation lock poisoned";
// How many of its latest entries each context keeps beyond the log's newest 200.
inline constexpr std::size_t kEntriesPerContext = 20;

using ipc::dto::sync_events::SyncEvent;
using ipc::dto::sync_events::SyncLogEntryDto;

// Proof that the caller holds the runtime's conflict commit lock.
using ConflictCommitHeld = veltrix::platform::Guarded<std::monostate>::Access;

// The choke point for one event: `log_and_emit_all` of it alone.
std::expected<void, std::string> log_and_emit(lib::App& app, const SyncEvent& event);

// The choke point for a batch, in order: commits each conflict transition under the
// conflict commit lock, held to the end (one that does not commit, or meets a poisoned
// lock, leaves the batch silently); records the rest in the outcome table under one
// hold of the runtime mutex; appends the logged ones in one transaction; sends every
// one. Fails with "sync runtime lock poisoned" before anything is logged or sent, or
// with the first failed send's text once every event was sent. Without a managed
// runtime nothing is committed, recorded or logged, and the events are still sent.
std::expected<void, std::string> log_and_emit_all(lib::App& app, std::vector<SyncEvent> events);

// One part of a run's events, as it would leave alone: `recorded` through the whole
// choke point (`log_and_emit_all`), otherwise with its outcomes recorded already
// (`append_sync_log_all`); `reported` when its failed sends count in the result.
struct EventGroup {
  std::vector<SyncEvent> events;
  bool recorded = true;
  bool reported = true;
};

// The groups in order, each as it would leave alone, but with one append of the log for
// all of them: the conflict transitions of the recorded groups committed under the
// conflict commit lock, held to the end, their outcomes recorded under one hold of the
// runtime mutex, each group's copy events folded, then every event sent. Fails with
// "sync runtime lock poisoned" before anything is logged or sent, or with the first
// failed send's text of a reported group once every event was sent.
std::expected<void, std::string> log_and_emit_groups(lib::App& app, std::vector<EventGroup> groups);

// The choke point for a caller already holding the conflict commit lock of `runtime`;
// `force` commits a detection even in a context under teardown or for a withheld key.
// Same result as `log_and_emit`.
std::expected<void, std::string> log_and_emit_locked(lib::App& app, ManagedSyncRuntime& runtime,
                                                     const ConflictCommitHeld& commit_held, SyncEvent event,
                                                     bool force);

// The commit of one conflict transition against the mirror of `runtime`, whose mutex
// the caller holds together with the conflict commit lock. A detection commits when
// its expected revision is the key's, it is forced or neither its context is under
// teardown nor its key withheld, and no pending detection has `fingerprint`; a
// resolution commits when its expected revision is the key's and the key is pending.
// A committed event gets the key's next revision. Answers whether it committed; other
// kinds never do.
bool commit_conflict_transition_locked(SyncRuntime& runtime, SyncEvent& event, const std::string& fingerprint,
                                       bool force);

// The fingerprint of a detection: its record as JSON with every side's text emptied,
// "|" and the debug text of its participants.
std::string conflict_fingerprint(const SyncEvent& event);

// Records the events in the outcome table under one hold of the runtime mutex (with
// the token read there), then `append_sync_log_all`. Fails with "sync runtime lock
// poisoned", logging and sending nothing.
std::expected<void, std::string> record_and_emit(lib::App& app, std::span<const SyncEvent> events);

// Appends the logged events in one transaction, then sends every one; for events that
// touch neither the conflict mirror nor the outcome table, or whose outcomes were
// recorded already. The copies of one artifact in one target and layout give one
// `pushed` (or `output_removed`) line per batch (`fold_copy_events`), so a first sync
// of a large corpus does not push its failures out of the log. A runtime that is not managed or poisoned, a poisoned mutation
// lock and a failed append are warnings. The first failed send's text is the result.
std::expected<void, std::string> append_sync_log(lib::App& app, const SyncEvent& event);
std::expected<void, std::string> append_sync_log_all(lib::App& app, std::span<const SyncEvent> events);

// `events` with each `pushed` and `output_removed` after the first of its kind, target,
// layout and artifact left out, in order; the kept `pushed` takes the first backup name
// a left-out one carried.
std::vector<SyncEvent> fold_copy_events(std::span<const SyncEvent> events);

// How many sync events this process has handed to `append_sync_log_all`, but
// `cycle_completed` and `initial_sync_completed`; only grows.
std::uint64_t events_handed_out();

// The entries that decode, oldest first (the others stay in the file); with `context`,
// those filed under exactly that slug and those filed under none. A missing log gives
// none. Fails with the store's read texts or "Activity history is invalid; its original
// file was preserved"; the file is never reset.
std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log(const std::filesystem::path& path,
                                                                       const std::optional<std::string>& context);

// Empties the log under the mutation lock, creating it when missing; an invalid log is
// left as it is. Fails with "activity log mutation lock poisoned" or the store's texts.
std::expected<void, std::string> clear_stored_log(const std::filesystem::path& path);

// The context whose targets in `targets_path` list `target_id`: "global" for
// "global-auto" without reading anything; none for an unknown id or an unreadable
// registry.
std::optional<std::string> context_of_target(const std::filesystem::path& targets_path, std::string_view target_id);

// An event as the log files it: when it was handed in and under which context.
struct LoggedEvent {
  const SyncEvent* event = nullptr;
  std::chrono::system_clock::time_point at;
  std::optional<std::string> context;
};

// The file operations under the choke point. Reading takes no lock.
std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log_entries(const std::filesystem::path& path);
std::expected<void, std::string> append_sync_log_entry(const std::filesystem::path& path, const SyncLogEntryDto& entry,
                                                       std::size_t cap);
// Appends the entries of `events` in one transaction, leaving the file as appending them
// one by one with `append_sync_log_entry` would; only the entries the log keeps are encoded.
std::expected<void, std::string> append_sync_log_events(const std::filesystem::path& path,
                                                        std::span<const LoggedEvent> events, std::size_t cap);

}  // namespace veltrix_lib::sync::log
