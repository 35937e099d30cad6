#pragma once
// An activity log: one saved-state file whose record "entries" is an object holding
// "entries", the list of stored entries, oldest first, capped when appended. The log
// stores entries as JSON values and keeps any other member of the file and of the log
// record; readers decode the entries they understand and skip the rest, which stay in
// the file until the cap pushes them out. Appends and clears are saved-state
// transactions; reads take no lock.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::saved_state {

inline constexpr std::string_view kActivityInvalid =
    "Activity history is invalid; its original file was preserved";
inline constexpr std::string_view kActivityEntriesKey = "entries";
// How many entries both logs keep: the newest, after every append (a longer file is trimmed).
inline constexpr std::size_t kActivityLogCap = 200;

// What the trim and the repeat check know of one stored entry.
struct ActivityFacts {
  std::optional<std::string> group;     // kept while among the newest `per_group` of its group
  std::optional<std::string> standing;  // the key of the fact the entry states, if any
  std::string value;                    // what it states
  // The newest entry of a key is kept while it holds, and an entry that states again the
  // holding fact of its key is not appended.
  bool holds = false;
};
using ActivityFactsOf = std::function<ActivityFacts(const veltrix::json::Value& entry)>;

// Which entries an append keeps: the `newest`, each group's newest `per_group`, and the
// newest entry of every standing key while it holds. Without `facts` only the newest.
struct ActivityRetention {
  std::size_t newest = kActivityLogCap;
  std::size_t per_group = 0;
  ActivityFactsOf facts;
};

// The stored entries of a log file's store object; none (no file) gives an empty
// list. Fails with "Activity history is invalid; its original file was preserved"
// unless the object holds "entries" as an object that holds "entries" as an array.
std::expected<veltrix::json::Array, std::string> decode_activity_entries(
    const std::optional<StoreObject>& store);

// `store` (or an empty object) with the log record's "entries" set to `entries`,
// keeping every other member of the store object and of the log record.
StoreObject encode_activity_entries(std::optional<StoreObject> store, veltrix::json::Array entries);

// The stored entries of the log at `path`, untyped; a missing file gives an empty
// list. Fails with the store's read texts or the invalid-history text.
std::expected<veltrix::json::Array, std::string> read_activity_values(const std::filesystem::path& path);

// Appends `entry` in one transaction and keeps the newest `cap` entries. An invalid
// log is left as it is and the entry is lost. Fails with the invalid-history text or
// the transaction's text.
std::expected<void, std::string> append_activity_value(const std::filesystem::path& path,
                                                       veltrix::json::Value entry, std::size_t cap);

// Appends `entries`, in order, in one transaction, leaving the file as that many single
// appends would. Fails as `append_activity_value`. The text this process wrote last is
// kept per log: an append that finds it on disk neither parses nor re-encodes the
// history, so its cost follows its own entries and the bytes written.
std::expected<void, std::string> append_activity_values(const std::filesystem::path& path,
                                                        veltrix::json::Array entries, std::size_t cap);

// The same under `retention`: entries that repeat a holding fact are left out, and the
// trim keeps what `retention` keeps. The facts of the kept entries are kept with their
// texts, so an append to a log this process wrote still decodes nothing.
std::expected<void, std::string> append_activity_values(const std::filesystem::path& path,
                                                        veltrix::json::Array entries,
                                                        const ActivityRetention& retention);

// Entries to append whose values are made only for those the trim keeps: a large batch
// mostly falls to it at once. `facts_of(i)` gives entry i's facts, the same each time it
// is asked (a few entries are asked again), and is not asked after `value_of(i)`, which
// makes entry i's value at most once.
struct AddedActivity {
  std::size_t count = 0;
  std::function<ActivityFacts(std::size_t)> facts_of;
  std::function<veltrix::json::Value(std::size_t)> value_of;
};

// `append_activity_values` under `retention` of the entries `added` makes; the same file.
std::expected<void, std::string> append_activity_entries(const std::filesystem::path& path, AddedActivity added,
                                                         const ActivityRetention& retention);

// Empties the list in one transaction, keeping every other member; a missing file is
// created with an empty list. An invalid log is left as it is.
std::expected<void, std::string> clear_activity_values(const std::filesystem::path& path);

namespace testing {
// Called whenever an append decodes a log's history from the file; for tests.
using HistoryParsed = std::function<void()>;
void on_history_parsed(HistoryParsed hook);
}  // namespace testing

// The stored entries that decode as `Entry` (a described record), in file order; the
// others are skipped without a message.
template <class Entry>
std::expected<std::vector<Entry>, std::string> read_activity_log(const std::filesystem::path& path) {
  auto values = read_activity_values(path);
  if (!values) return std::unexpected(std::move(values.error()));
  std::vector<Entry> entries;
  entries.reserve(values->size());
  for (const veltrix::json::Value& value : *values) {
    if (auto entry = veltrix::record::decode<Entry>(value)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// Appends `entry` in its value form (see `append_activity_value`).
template <class Entry>
std::expected<void, std::string> append_activity_entry(const std::filesystem::path& path, const Entry& entry,
                                                       std::size_t cap) {
  return append_activity_value(path, veltrix::record::to_value(entry), cap);
}

}  // namespace veltrix_lib::saved_state
