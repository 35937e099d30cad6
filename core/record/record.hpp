#pragma once
// The record framework's entry points. Every record type has a descriptor,
// `record_of<T>` (core/record/descriptor.hpp), and these functions work from it for
// records, tagged unions, closed sets and the values they hold (texts, booleans,
// fixed-width integers, floats, optionals, lists, maps from text).
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/record/codec.hpp"
#include "core/record/description.hpp"
#include "core/record/descriptor.hpp"
#include "core/record/input.hpp"
#include "core/record/messages.hpp"

namespace veltrix::record {

// Appends the compact JSON text: members in declaration order, a union's tag first,
// absent optionals as null, empty lists as []. Equal values give equal bytes.
template <class T>
void write(const T& value, std::string& out) {
  Codec<T>::write(value, out);
}

// Writes one member of an object being written: the key, then `value` in its compact
// form (an absent optional as null, a list as [..]).
template <class T>
void write_entry(json::ObjectWriter& object, std::string_view key, const T& value) {
  Codec<T>::write(value, object.key(key));
}

// The compact JSON text alone, as a command's answer body.
template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  out.reserve(128);
  Codec<T>::write(value, out);
  return out;
}

// The JSON value form: object keys in byte order, non-finite floats as null.
template <class T>
json::Value to_value(const T& value) {
  return Codec<T>::to_value(value);
}

// Decodes a JSON value (a command argument, a saved record), or fails with the
// message of the first fault; nothing partly decoded is returned.
template <class T>
Decoded<T> decode(const json::Value& value) {
  return Codec<T>::decode(Input(value, Source::value));
}

// Decodes a value as buffered content, the form a tagged record's members take once
// its tag has been read (the records stored in the activity logs are read this way).
template <class T>
Decoded<T> decode_buffered(const json::Value& value) {
  return Codec<T>::decode(Input(value, Source::buffered));
}

// Registers T's description (and what it refers to) on first use; returns the
// reference to it.
template <class T>
TypeDesc describe(TypeCollection& collection) {
  return Codec<T>::describe(collection);
}

// The result form of a command that returns S or fails with F.
template <class S, class F = std::string>
TypeDesc describe_result(TypeCollection& collection) {
  TypeDesc success = describe<S>(collection);
  TypeDesc failure = describe<F>(collection);
  return result_of(collection, std::move(success), std::move(failure));
}

// The debug text: `Name { field: value }`, `Variant { field: value }`, `Unit`, texts
// quoted with escapes, `None`/`Some(..)`, `[a, b]`.
template <class T>
std::string debug_text(const T& value) {
  std::string out;
  Codec<T>::debug(value, out);
  return out;
}

}  // namespace veltrix::record
