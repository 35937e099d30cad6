/*
 * Handles the text of a store whose one large list is kept apart as a head, the element texts and
 * a tail. `cut_list_text` makes these parts from a parsed store, and `lay_out` alone decides the
 * brackets, commas and indents between them. Building, comparing and streaming the text each pass
 * it a different sink, so they agree byte for byte.
 */
#include "app/saved_state/list_text.hpp"

#include <utility>

#include "core/json/writer.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::json::Value;

constexpr std::size_t kElementIndent = 2 * kListElementDepth;
constexpr std::size_t kListIndent = 4;

// Lays out `head`, the elements and `tail` into `sink`, one call per part.
template <class Element, class Sink>
void lay_out(std::string_view head, std::size_t count, Element&& element, std::string_view tail, Sink&& sink) {
  static constexpr std::string_view kElementBreak = ",\n      ";
  static constexpr std::string_view kListEnd = "\n    ]";
  // Ties the literals to the indents: the break is a comma, a newline and 6 spaces, 8 bytes, so
  // `kListElementDepth` must be 3.
  static_assert(kElementBreak.size() == kElementIndent + 2 && kListEnd.size() == kListIndent + 2);
  sink(head);
  sink("[");
  for (std::size_t i = 0; i < count; ++i) {
    // The first element skips the comma. An empty list writes no break and closes directly, giving
    // "[]".
    sink(kElementBreak.substr(i == 0 ? 1 : 0));
    // An element made as a temporary string lives only until this call ends, so a sink must copy
    // what it keeps.
    sink(element(i));
  }
  sink(count != 0 ? kListEnd : "]");
  sink(tail);
}

}  // namespace

std::string ListText::text() const {
  // An upper bound that avoids regrowth: 7 bytes for "[" and the list's end, and 8 per element,
  // though the first break takes only 7.
  std::size_t size = head.size() + tail.size() + kListIndent + 3;
  for (const std::string& element : elements) size += element.size() + kElementIndent + 2;
  std::string out;
  out.reserve(size);
  lay_out(head, elements.size(), [&](std::size_t i) -> std::string_view { return elements[i]; }, tail,
          [&](std::string_view part) { out += part; });
  return out;
}

bool ListText::reads_as(std::string_view text) const {
  bool same = true;
  lay_out(head, elements.size(), [&](std::size_t i) -> std::string_view { return elements[i]; }, tail,
          [&](std::string_view part) {
            // After a mismatch `same` stays false and `text` is no longer consumed; the layout
            // still runs to its end.
            same = same && text.starts_with(part);
            if (same) text.remove_prefix(part.size());
          });
  return same && text.empty();
}

std::expected<void, veltrix::platform::SystemError> put_list_text(
    std::string_view head, std::size_t count, const std::function<std::string(std::size_t)>& element,
    std::string_view tail, const PutBytes& put) {
  static constexpr std::size_t kPiece = 1 << 20;
  std::string piece;
  std::expected<void, veltrix::platform::SystemError> result;
  const auto spill = [&] {
    // After a failed `put` later pieces are dropped and the first error is kept, but `element` is
    // still called for the remaining indexes.
    if (result) result = put(piece);
    piece.clear();
  };
  lay_out(head, count, element, tail, [&](std::string_view part) {
    piece += part;
    // Checked after a part is added, so a piece can exceed 1 MiB by almost the length of its last
    // part.
    if (piece.size() >= kPiece) spill();
  });
  if (!piece.empty()) spill();
  return result;
}

std::string list_element_text(const Value& element) {
  std::string placed;
  veltrix::json::append_pretty(placed, element, kListElementDepth);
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
  // Set last, so the frame carries `kStoreVersion` whatever version the store held.
  frame_store.insert_or_assign(std::string(kStoreVersionKey), Value::from_u64(kStoreVersion));
  const std::string frame = write_saved_state_pretty(frame_store);
  std::string placed;
  veltrix::json::append_string(placed, marker);
  const std::size_t at = frame.find(placed);
  // A second match means some other text contains the marker, so the place of the list would be
  // ambiguous and no cut is made.
  if (at == std::string::npos || frame.rfind(placed) != at) return std::nullopt;

  ListText cut{frame.substr(0, at), {}, frame.substr(at + placed.size())};
  for (const Value& element : elements->as_array()) cut.elements.push_back(list_element_text(element));
  return cut;
}

}  // namespace veltrix_lib::saved_state
