/*
 * Flattens a context value to its strings, then rebuilds them as the target type, sorting each
 * string into kept or discarded on the way. The lossy flag is set at the end from the discarded
 * list, so every case has to record what it drops there.
 */
#include "core/convert.hpp"

#include <type_traits>
#include <utility>

namespace veltrix::convert {

using model::ContextValue;

// Works only while the enumerators stand in the same order as the variant's alternatives.
ContextValueType type_of(const model::ContextValueKind& value) { return static_cast<ContextValueType>(value.index()); }

std::vector<std::string> value_items(const model::ContextValueKind& value) {
  return std::visit(
      [](const auto& v) -> std::vector<std::string> {
        // Tells the single-text alternatives from the lists by the type of their `value` member.
        if constexpr (std::is_same_v<std::decay_t<decltype(v.value)>, std::string>) {
          if (v.value.empty()) return {};
          return {v.value};
        } else {
          return v.value;
        }
      },
      value);
}

ConversionResult convert_context_value(const model::ContextValueKind& value, ContextValueType target,
                                       const std::function<bool(std::string_view slug)>& content_exists) {
  ConversionResult result;
  const ContextValueType source = type_of(value);
  std::vector<std::string> items = value_items(value);
  // The same type returns the value untouched: nothing is looked up and `lossy` stays false.
  if (source == target) {
    result.converted = value;
    result.kept = std::move(items);
    return result;
  }
  // Only plain strings are looked up; slug references are trusted as they stand.
  const bool plain = source == ContextValueType::Scalar || source == ContextValueType::List;
  // `content_exists` is called for plain strings alone, as the test stops early for slug
  // references.
  auto names_content = [&](const std::string& item) { return !plain || content_exists(item); };
  auto discard_excess = [&] {
    // Starts at the second item, so empty and one-item values discard nothing.
    for (std::size_t i = 1; i < items.size(); ++i) result.discarded.push_back({DiscardReason::Kind::ExcessItem, items[i]});
  };

  switch (target) {
    case ContextValueType::List:
      result.converted = ContextValue::List{items};
      result.kept = items;
      break;
    case ContextValueType::Scalar: {
      std::string first = items.empty() ? std::string() : items.front();
      // An empty first item becomes an empty scalar and is not listed as kept.
      if (!first.empty()) result.kept.push_back(first);
      result.converted = ContextValue::Scalar{std::move(first)};
      discard_excess();
      break;
    }
    case ContextValueType::SlugRef: {
      std::string slug;
      if (!items.empty()) {
        // Only the first item is tried. A list of "missing" and "notes" gives an empty reference
        // even when "notes" exists: "missing" is discarded as unmatched and "notes" as excess.
        if (names_content(items.front())) {
          slug = items.front();
          result.kept.push_back(slug);
        } else {
          result.discarded.push_back({DiscardReason::Kind::UnmatchedSlug, items.front()});
        }
      }
      result.converted = ContextValue::SlugRef{std::move(slug)};
      discard_excess();
      break;
    }
    case ContextValueType::ListOfSlugRef:
      for (const std::string& item : items) {
        if (names_content(item)) {
          result.kept.push_back(item);
        } else {
          result.discarded.push_back({DiscardReason::Kind::UnmatchedSlug, item});
        }
      }
      // Kept strings stay in their order, repeats included, and form the new list as they are.
      result.converted = ContextValue::ListOfSlugRef{result.kept};
      break;
  }
  result.lossy = !result.discarded.empty();
  return result;
}

}  // namespace veltrix::convert
