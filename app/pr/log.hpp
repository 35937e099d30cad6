#pragma once
// The pull-request activity log "pr-log.json": one entry per recorded pull-request
// event, oldest first, the newest 200 kept (the file format is the activity log's,
// app/saved_state/activity_log.hpp).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/saved_state/activity_log.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::pr::log {

inline constexpr const char* kLogModule = "veltrix_lib::pr::log";

// One stored pull-request event. Generic over the event record so that the log does
// not depend on it.
template <class Event>
struct PrLogEntry {
  std::string at;  // RFC 3339 UTC, as the appending caller made it
  Event event;
  std::string context_summary;  // a short summary of the event, possibly empty
  friend bool operator==(const PrLogEntry&, const PrLogEntry&) = default;
};

using PrLogEntryDto = PrLogEntry<saved_state::OpaqueEvent>;

// The entries that decode, oldest first; a missing log gives none. Fails with the
// store's read texts or "Activity history is invalid; its original file was
// preserved".
std::expected<std::vector<PrLogEntryDto>, std::string> read_pr_log_entries(const std::filesystem::path& path);

// Appends `entry` and keeps the newest `cap` (the callers pass 200). Fails with the
// activity log's or the transaction's text.
std::expected<void, std::string> append_pr_log_entry(const std::filesystem::path& path,
                                                     const PrLogEntryDto& entry, std::size_t cap);

// Empties the log, creating it when missing; an invalid log is left as it is.
std::expected<void, std::string> clear_pr_log_file(const std::filesystem::path& path);

}  // namespace veltrix_lib::pr::log

namespace veltrix::record {

template <class Event>
inline const auto record_of<veltrix_lib::pr::log::PrLogEntry<Event>> = [] {
  using E = veltrix_lib::pr::log::PrLogEntry<Event>;
  return record<E>("PrLogEntryDto", veltrix_lib::pr::log::kLogModule,
                   doc(" One pull-request event as the pull-request activity log keeps it."),
                   field("at", &E::at, " When the entry was appended (RFC 3339, UTC)."),
                   field("event", &E::event, " The pull-request event."),
                   field("context_summary", &E::context_summary, " A short summary of the event."));
}();

}  // namespace veltrix::record
