#include "app/saved_state/list_text.hpp"

#include <utility>

#include "core/json/writer.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Value;

// The list is a member of a record of the store: its elements stand at depth 3.
constexpr std::size_t kElementIndent = 6;
constexpr std::size_t kListIndent = 4;

}  // namespace

std::string ListText::text() const {
  std::size_t size = head.size() + tail.size() + kListIndent + 3;
  for (const std::string& element : elements) size += element.size() + kElementIndent + 2;
  std::string out;
  out.reserve(size);
  out += head;
  out += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i != 0) out += ',';
    out += '\n';
    out.append(kElementIndent, ' ');
    out += elements[i];
  }
  if (!elements.empty()) {
    out += '\n';
    out.append(kListIndent, ' ');
  }
  out += ']';
  out += tail;
  return out;
}

std::string list_element_text(const Value& element) {
  // A JSON text holds no raw line break but its own, so each one takes the indent.
  const std::string alone = veltrix::json::write_pretty(element);
  std::string placed;
  placed.reserve(alone.size() + alone.size() / 4);
  for (const char c : alone) {
    placed += c;
    if (c == '\n') placed.append(kElementIndent, ' ');
  }
  return placed;
}

std::optional<ListText> cut_list_text(const StoreObject& store, std::string_view record, std::string_view list) {
  const Value* held = store.find(record);
  if (held == nullptr || !held->is_object()) return std::nullopt;
  const Value* elements = held->as_object().find(list);
  if (elements == nullptr || !elements->is_array()) return std::nullopt;

  // The frame is the store with a marker in the list's place; the marker must be unique.
  const std::string marker = "\x01" "list";
  StoreObject frame_store;
  for (const auto& member : store) {
    if (member.key != record) frame_store.insert_or_assign(member.key, member.value);
  }
  veltrix::json::Object frame_record;
  for (const auto& member : held->as_object()) {
    frame_record.insert_or_assign(member.key, member.key == list ? Value(marker) : member.value);
  }
  frame_store.insert_or_assign(std::string(record), Value(std::move(frame_record)));
  frame_store.insert_or_assign(std::string(kStoreVersionKey), Value::from_u64(kStoreVersion));
  const std::string frame = write_saved_state_pretty(frame_store);
  std::string placed;
  veltrix::json::append_string(placed, marker);
  const std::size_t at = frame.find(placed);
  if (at == std::string::npos || frame.rfind(placed) != at) return std::nullopt;

  ListText cut{frame.substr(0, at), {}, frame.substr(at + placed.size())};
  for (const Value& element : elements->as_array()) cut.elements.push_back(list_element_text(element));
  return cut;
}

}  // namespace veltrix_lib::saved_state
