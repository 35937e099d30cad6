#pragma once
// Lists read from a text (service responses, workflow-type files, companion-tool request
// files): after white space the text must open a JSON array, every element is decoded by
// its type's rules in array order, and the first element that fails fails the list;
// nothing but white space may follow. Nesting counts against the reader's limit of 128
// levels, the array itself being the first. Failures use the JSON reader's wording
// ("invalid type: map, expected a sequence at line 1 column 1", "EOF while parsing a
// value at line 1 column 0", "trailing comma at line 1 column 4"); a failing element's
// text is its decoder's, without a position.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/render.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

namespace list_text_detail {
// The reader's failure for a text that does not open an array, or none when it does.
std::optional<std::string> not_a_list(std::string_view text);
}  // namespace list_text_detail

// One record read from a whole text (a service response, a request or settings file):
// one JSON value with only white space around it, no byte-order mark, a key repeated in
// any object refused; then T's decoder. Failures use the reader's wording, or the
// decoder's.
template <class T>
Decoded<T> decode_text(std::string_view text) {
  json::ParseOptions options;
  options.duplicate_keys = json::DuplicateKeys::refuse;
  auto value = json::parse(text, options);
  if (!value) return std::unexpected(value.error().text());
  return decode<T>(*value);
}

template <class T>
Decoded<std::vector<T>> decode_list_text(std::string_view text) {
  if (auto refused = list_text_detail::not_a_list(text)) return std::unexpected(std::move(*refused));
  return decode_text<std::vector<T>>(text);
}

}  // namespace veltrix::record
