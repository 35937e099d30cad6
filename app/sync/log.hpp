#pragma once
// The sync activity log "sync-log.json": one entry per recorded sync event, oldest
// first, the newest 200 kept (the file format is the activity log's,
// app/saved_state/activity_log.hpp).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::ipc::dto::sync_events {
struct SyncEvent;
struct SyncLogEntryDto;  // app/ipc/dto/sync_events.hpp
}

namespace veltrix_lib::sync::log {

inline constexpr const char* kLogModule = "veltrix_lib::sync::log";

using ipc::dto::sync_events::SyncLogEntryDto;

// The entries that decode, oldest first (the others stay in the file); a missing log
// gives none. Fails with the store's read texts or "Activity history is invalid; its
// original file was preserved".
std::expected<std::vector<SyncLogEntryDto>, std::string> read_sync_log_entries(
    const std::filesystem::path& path);

// Appends `entry` and keeps the newest `cap` (the callers pass 200). Fails with the
// activity log's or the transaction's text.
std::expected<void, std::string> append_sync_log_entry(const std::filesystem::path& path,
                                                       const SyncLogEntryDto& entry, std::size_t cap);

// Empties the log, creating it when missing; an invalid log is left as it is.
std::expected<void, std::string> clear_sync_log_file(const std::filesystem::path& path);

// The context slug an entry of `event` is filed under: for "memory_migrated" the
// component after "contexts/" of its path; none for every other kind so far.
std::optional<std::string> entry_context(const ipc::dto::sync_events::SyncEvent& event);

// Appends `event` to the runtime's `sync-log.json` (now, its context, the event; the
// newest 200 kept) and sends it on "repository-sync-event". Without a usable runtime
// the append is skipped with a warning; a failed append is a warning too. Answers the
// send's result, which callers may ignore. Conflict bookkeeping and the outcome table
// are not kept here yet.
std::expected<void, std::string> log_and_emit(lib::App& app, const ipc::dto::sync_events::SyncEvent& event);

}  // namespace veltrix_lib::sync::log
