#include "app/saved_state/activity_log.hpp"

#include <utility>

#include "app/saved_state/transaction.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Array;
using veltrix::json::Object;
using veltrix::json::Value;

std::unexpected<std::string> invalid_history() { return std::unexpected(std::string(kActivityInvalid)); }

}  // namespace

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
  return update_saved_state(path, [&](std::optional<StoreObject> current)
                                      -> std::expected<StoreObject, std::string> {
    auto entries = decode_activity_entries(current);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Trimming once at the end keeps the same newest `cap` as trimming after each.
    for (Value& entry : added) entries->push_back(std::move(entry));
    if (entries->size() > cap) {
      entries->erase(entries->begin(), entries->end() - static_cast<std::ptrdiff_t>(cap));
    }
    return encode_activity_entries(std::move(current), std::move(*entries));
  });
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
