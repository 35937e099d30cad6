#pragma once
// The written text of a store file whose record holds one list (the activity logs'
// "entries", the sync journal's "receipts"), cut around that list: each element's own
// text, and the text before and after the list. A writer that keeps it makes the next
// text from the kept elements and the new ones, without encoding the rest again; the
// result is byte for byte `write_saved_state_pretty` of the changed store.
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::saved_state {

struct ListText {
  std::string head;                  // up to the list
  std::deque<std::string> elements;  // each element's text in its place
  std::string tail;                  // after the list

  // The whole text.
  std::string text() const;
  // Whether `text` is the whole text, compared part by part without making it.
  bool reads_as(std::string_view text) const;
};

// The text of a `ListText` with `head`, `tail` and the `count` elements that `element`
// gives (each made when its turn comes), handed to `put` in pieces of about a MiB, so a
// long list's text is never held whole. Fails with `put`'s first failure.
std::expected<void, veltrix::platform::SystemError> put_list_text(
    std::string_view head, std::size_t count, const std::function<std::string(std::size_t)>& element,
    std::string_view tail, const PutBytes& put);

// The list is a member of a record of the store: its elements stand this deep.
inline constexpr std::size_t kListElementDepth = 3;

// The text of `element` as the list holds it.
std::string list_element_text(const veltrix::json::Value& element);

// The text that a transaction writes for `store` (its version key set), cut around the
// array at `store[record][list]`. None when that is not an array in an object or the
// list's place cannot be told apart; a keeper compares `text()` with what was written.
std::optional<ListText> cut_list_text(const StoreObject& store, std::string_view record, std::string_view list);

}  // namespace veltrix_lib::saved_state
