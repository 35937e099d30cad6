#include "app/saved_state/activity_log.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "app/saved_state/transaction.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Array;
using veltrix::json::Object;
using veltrix::json::Value;

std::unexpected<std::string> invalid_history() { return std::unexpected(std::string(kActivityInvalid)); }

// A log's text as this process last wrote it, cut around its list: the list's members
// are each entry's own text, so an append that finds these bytes on disk writes the
// next text from them and the new entries without parsing the history.
struct KeptLog {
  std::filesystem::path path;
  std::string text;
  std::string head;  // up to the list
  std::deque<std::string> entries;
  std::string tail;  // after the list
};

// The list is the member "entries" of the log record: its elements stand at depth 3.
constexpr std::size_t kEntryIndent = 6;
constexpr std::size_t kListIndent = 4;
// Both logs of the application, and room for a few more.
constexpr std::size_t kKeptLogs = 4;

std::mutex& kept_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::deque<KeptLog>& kept_logs() {
  static std::deque<KeptLog> logs;
  return logs;
}

// The pretty text of `entry` at its place in the list (a JSON text holds no raw line
// break but its own).
std::string entry_text(const Value& entry) {
  const std::string alone = veltrix::json::write_pretty(entry);
  std::string placed;
  placed.reserve(alone.size() + alone.size() / 4);
  for (const char c : alone) {
    placed += c;
    if (c == '\n') placed.append(kEntryIndent, ' ');
  }
  return placed;
}

std::string assemble(const std::string& head, const std::deque<std::string>& entries, const std::string& tail) {
  std::size_t size = head.size() + tail.size() + 8;
  for (const std::string& entry : entries) size += entry.size() + kEntryIndent + 2;
  std::string text;
  text.reserve(size);
  text += head;
  text += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) text += ',';
    text += '\n';
    text.append(kEntryIndent, ' ');
    text += entries[i];
  }
  if (!entries.empty()) {
    text += '\n';
    text.append(kListIndent, ' ');
  }
  text += ']';
  text += tail;
  return text;
}

// Keeps `log` as the text of its path, the most recent last.
void keep(KeptLog log) {
  std::lock_guard lock(kept_mutex());
  auto& logs = kept_logs();
  std::erase_if(logs, [&](const KeptLog& kept) { return kept.path == log.path; });
  logs.push_back(std::move(log));
  if (logs.size() > kKeptLogs) logs.pop_front();
}

void forget(const std::filesystem::path& path) {
  std::lock_guard lock(kept_mutex());
  std::erase_if(kept_logs(), [&](const KeptLog& kept) { return kept.path == path; });
}

// The kept log of `path`, taken out, when `bytes` are its text; the append keeps it
// again once written.
std::optional<KeptLog> take_kept(const std::filesystem::path& path, const std::string& bytes) {
  std::lock_guard lock(kept_mutex());
  auto& logs = kept_logs();
  const auto found = std::ranges::find_if(logs, [&](const KeptLog& kept) { return kept.path == path; });
  if (found == logs.end() || found->text != bytes) return std::nullopt;
  KeptLog kept = std::move(*found);
  logs.erase(found);
  return kept;
}

// The log's parts from the store object about to be written, whose list is `list`: the
// frame is that object with a marker in the list's place. None when the marker is not
// unique in the frame.
std::optional<KeptLog> cut(const std::filesystem::path& path, StoreObject& store) {
  Value* record = store.find(kActivityEntriesKey);
  Value* list = record->as_object().find(kActivityEntriesKey);
  const std::string marker = "\x01" "activity-list";
  Value taken = std::exchange(*list, Value(marker));
  StoreObject frame_store = store;
  *list = std::move(taken);
  frame_store.insert_or_assign(std::string(kStoreVersionKey), Value::from_u64(kStoreVersion));
  const std::string frame = write_saved_state_pretty(frame_store);
  std::string placed;
  veltrix::json::append_string(placed, marker);
  const std::size_t at = frame.find(placed);
  if (at == std::string::npos || frame.rfind(placed) != at) return std::nullopt;
  KeptLog log{path, {}, frame.substr(0, at), {}, frame.substr(at + placed.size())};
  for (const Value& entry : list->as_array()) log.entries.push_back(entry_text(entry));
  return log;
}

testing::HistoryParsed& parsed_hook() {
  static testing::HistoryParsed hook;
  return hook;
}

}  // namespace

void testing::on_history_parsed(HistoryParsed hook) { parsed_hook() = std::move(hook); }

std::expected<Array, std::string> decode_activity_entries(const std::optional<StoreObject>& store) {
  if (!store) return Array{};
  const Value* record = store->find(kActivityEntriesKey);
  if (record == nullptr || !record->is_object()) return invalid_history();
  const Value* entries = record->as_object().find(kActivityEntriesKey);
  if (entries == nullptr || !entries->is_array()) return invalid_history();
  return entries->as_array();
}

StoreObject encode_activity_entries(std::optional<StoreObject> store, Array entries) {
  StoreObject next = store ? std::move(*store) : StoreObject{};
  Object record;
  if (Value* kept = next.find(kActivityEntriesKey); kept != nullptr && kept->is_object()) {
    record = std::move(kept->as_object());
  }
  record.insert_or_assign(std::string(kActivityEntriesKey), Value(std::move(entries)));
  next.insert_or_assign(std::string(kActivityEntriesKey), Value(std::move(record)));
  return next;
}

std::expected<Array, std::string> read_activity_values(const std::filesystem::path& path) {
  auto store = read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  return decode_activity_entries(*store);
}

static_assert(kActivityLogCap > 0, "a log that keeps nothing would drop the entry just appended");

std::expected<void, std::string> append_activity_value(const std::filesystem::path& path, Value entry,
                                                       std::size_t cap) {
  Array entries;
  entries.push_back(std::move(entry));
  return append_activity_values(path, std::move(entries), cap);
}

std::expected<void, std::string> append_activity_values(const std::filesystem::path& path, Array added,
                                                        std::size_t cap) {
  // Trimming once at the end keeps the same newest `cap` as trimming after each.
  if (added.size() > cap) added.erase(added.begin(), added.end() - static_cast<std::ptrdiff_t>(cap));
  std::optional<KeptLog> next;
  const auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    if (parsed_hook()) parsed_hook()();
    auto entries = decode_activity_entries(current);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (Value& entry : added) entries->push_back(std::move(entry));
    if (entries->size() > cap) {
      entries->erase(entries->begin(), entries->end() - static_cast<std::ptrdiff_t>(cap));
    }
    StoreObject written = encode_activity_entries(std::move(current), std::move(*entries));
    next = cut(path, written);
    return written;
  };
  const auto known = [&](const std::string& first) -> std::optional<std::expected<std::string, std::string>> {
    next = take_kept(path, first);
    if (!next) return std::nullopt;
    for (const Value& entry : added) next->entries.push_back(entry_text(entry));
    while (next->entries.size() > cap) next->entries.pop_front();
    return assemble(next->head, next->entries, next->tail);
  };
  const auto written = [&](const std::string& text) {
    // Kept only when its parts give the text written byte for byte.
    if (next && assemble(next->head, next->entries, next->tail) == text) {
      next->text = text;
      keep(std::move(*next));
    } else {
      forget(path);
    }
  };
  return update_saved_state(path, change, saved_state::KnownText{known, written});
}

std::expected<void, std::string> clear_activity_values(const std::filesystem::path& path) {
  return update_saved_state(path, [](std::optional<StoreObject> current)
                                      -> std::expected<StoreObject, std::string> {
    if (auto entries = decode_activity_entries(current); !entries) {
      return std::unexpected(std::move(entries.error()));
    }
    return encode_activity_entries(std::move(current), Array{});
  });
}

}  // namespace veltrix_lib::saved_state
