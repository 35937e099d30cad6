#pragma once
// The pull-request activity log "pr-log.json": one row per recorded pull-request
// event, oldest first, the newest 200 kept (the file format is the activity log's,
// app/saved_state/activity_log.hpp). The pure functions every row passes: the legacy
// texts emptied, the context summary made from the event, the read view. And
// `log_and_emit`, the one road of every pull-request event onto the event channel.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/pr_events.hpp"
#include "app/lib/app.hpp"
#include "app/lib/concurrency.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::pr::log {

inline constexpr const char* kLogModule = "veltrix_lib::pr::log";
inline constexpr std::size_t kLogCap = 200;
inline constexpr std::string_view kActivityLockPoisoned = "activity log mutation lock poisoned";

using ipc::dto::pr_events::PrEvent;
using ipc::dto::pr_events::PrLogEntryDto;

// Empties the four legacy diagnostic texts: `reason` of "auth_invalidated", `error` of
// "pr_push_failed" and "pr_polled_failed", and `error` of every `failed` row of
// "pr_revert_batch". Keys, paths and `transient` stay.
void clear_diagnostics(PrEvent& event);

// The row's short context: "PR #12", "git pull (2 PRs)", "@login", "" and so on, one
// text per kind.
std::string context_summary(const PrEvent& event);

// A stored row as the Activity panel shows it: diagnostics emptied again and the
// summary recomputed, whatever an older version stored there.
PrLogEntryDto read_view(PrLogEntryDto entry);

// The rows that decode, oldest first, as stored; a missing log gives none. Fails with
// the store's read texts or "Activity history is invalid; its original file was
// preserved".
std::expected<std::vector<PrLogEntryDto>, std::string> read_pr_log_entries(const std::filesystem::path& path);

// Appends `entry` and keeps the newest `cap` (the callers pass 200). Fails with the
// activity log's or the transaction's text.
std::expected<void, std::string> append_pr_log_entry(const std::filesystem::path& path,
                                                     const PrLogEntryDto& entry, std::size_t cap);

// Empties the log, creating it when missing; an invalid log is left as it is.
std::expected<void, std::string> clear_pr_log_file(const std::filesystem::path& path);

// The process-wide lock under which every change of the pull-request log is made, so
// that a clear never loses an append made after it.
using ActivityLogLock = lib::MarkedGuarded<std::monostate, lib::HeldLock::activity_log>;
ActivityLogLock& activity_log_lock();

// Sends `event` on "repository-pr-event" with the token read at that moment, its
// diagnostic texts emptied first: the session status follows the session kinds, and
// every kind but the refresh plumbing is appended to the log first. A log that cannot be
// reached or written is a warning and never stops the send; the send's result is the
// result. Never call it holding the runtime mutex or the activity-log lock.
std::expected<void, std::string> log_and_emit(lib::App& app, PrEvent event);

}  // namespace veltrix_lib::pr::log
