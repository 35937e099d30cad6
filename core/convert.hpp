#pragma once
// The conversion of one context value to another value type, with what it keeps and
// what it drops, so that the context editor can ask before a lossy change. Pure.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/context.hpp"

namespace veltrix::convert {

// The four value types without payload, in the order of `model::ContextValueKind`.
enum class ContextValueType { Scalar, List, SlugRef, ListOfSlugRef };

// One string the conversion dropped, and why.
struct DiscardReason {
  enum class Kind {
    ExcessItem,     // an item past the first, for a single-valued target
    UnmatchedSlug,  // a string that names no existing content
  };
  Kind kind;
  std::string value;

  friend bool operator==(const DiscardReason&, const DiscardReason&) = default;
};

struct ConversionResult {
  model::ContextValueKind converted;  // of the target type
  bool lossy = false;                 // exactly when `discarded` is not empty
  std::vector<std::string> kept;
  std::vector<DiscardReason> discarded;  // in the order the strings were met

  friend bool operator==(const ConversionResult&, const ConversionResult&) = default;
};

// The type of a value.
ContextValueType type_of(const model::ContextValueKind& value);

// The strings a value holds: a list's items as they are (empty ones included); a
// scalar's or slug reference's text, or nothing when that text is empty.
std::vector<std::string> value_items(const model::ContextValueKind& value);

// Converts `value` to `target`. Strings from a scalar or a list must name a content
// (`content_exists`, exact comparison) to become slug references; strings that
// already are slug references are taken as they are. Items are never trimmed,
// split, joined or de-duplicated. Never fails.
ConversionResult convert_context_value(const model::ContextValueKind& value, ContextValueType target,
                                       const std::function<bool(std::string_view slug)>& content_exists);

}  // namespace veltrix::convert
