/*
 * Builds the wording of decoding failures purely from the arguments, with both unknown-name
 * messages handing their list of accepted names to one shared helper.
 */
#include "core/record/messages.hpp"

namespace veltrix::record {

// Both texts go in as given, so backquotes must already be in them, as in "integer `4`".
std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_field(std::string_view name, std::span<const std::string> names) {
  // Caught before one_of, whose text for an empty list speaks of variants, not fields.
  if (names.empty()) return "unknown field `" + std::string(name) + "`, there are no fields";
  return "unknown field `" + std::string(name) + "`, expected " + one_of(names);
}

std::string unknown_variant(std::string_view name, std::span<const std::string> names) {
  return "unknown variant `" + std::string(name) + "`, expected " + one_of(names);
}

// Names keep the caller's order; nothing is sorted or deduplicated.
std::string one_of(std::span<const std::string> names) {
  switch (names.size()) {
    case 0: return "there are no variants";
    case 1: return "`" + names[0] + "`";
    case 2: return "`" + names[0] + "` or `" + names[1] + "`";
    // Three or more names: a, b, c give "one of `a`, `b`, `c`", with no "or" before the last.
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + names[i] + "`";
      }
      return out;
    }
  }
}

// Only a count of 1 takes the singular; 0 gives "with 0 elements".
std::string with_elements(std::string_view expecting, std::size_t count) {
  return std::string(expecting) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace veltrix::record
