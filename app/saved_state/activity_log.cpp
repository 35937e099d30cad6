#include "app/saved_state/activity_log.hpp"

#include <algorithm>
#include <utility>

#include "app/saved_state/kept_texts.hpp"
#include "app/saved_state/list_text.hpp"
#include "app/saved_state/transaction.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Array;
using veltrix::json::Object;
using veltrix::json::Value;

std::unexpected<std::string> invalid_history() { return std::unexpected(std::string(kActivityInvalid)); }

// A log's text as this process last wrote it, cut around its list, so an append that
// finds these bytes on disk writes the next text from the kept entries' texts and the
// new entries without decoding the history.
struct KeptLog {
  std::filesystem::path path;
  std::string text;
  ListText list;
};

// Both logs of the application, and room for a few more.
KeptTexts<KeptLog>& kept_logs() {
  static KeptTexts<KeptLog> logs(4);
  return logs;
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
  std::optional<ListText> next;
  const auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    if (parsed_hook()) parsed_hook()();
    auto entries = decode_activity_entries(current);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (Value& entry : added) entries->push_back(std::move(entry));
    if (entries->size() > cap) {
      entries->erase(entries->begin(), entries->end() - static_cast<std::ptrdiff_t>(cap));
    }
    StoreObject written = encode_activity_entries(std::move(current), std::move(*entries));
    next = cut_list_text(written, kActivityEntriesKey, kActivityEntriesKey);
    return written;
  };
  const auto known = [&](const std::string& first) -> std::optional<std::expected<std::string, std::string>> {
    auto kept = kept_logs().take(path, [&](const KeptLog& log) { return log.text == first; });
    if (!kept) return std::nullopt;
    next = std::move(kept->list);
    for (const Value& entry : added) next->elements.push_back(list_element_text(entry));
    while (next->elements.size() > cap) next->elements.pop_front();
    return next->text();
  };
  const auto written = [&](const std::string& text) {
    // Kept only when its parts give the text written byte for byte.
    if (next && next->text() == text) {
      kept_logs().keep(KeptLog{path, text, std::move(*next)});
    } else {
      kept_logs().forget(path);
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
