/*
 * Stores a render's input values by name and turns each into the text that replaces its
 * placeholder, with `InputValues::is_blank` deciding which values are left out.
 */
#include "core/resolve/input_value.hpp"

#include <type_traits>
#include <utility>

#include "platform/unicode.hpp"

namespace veltrix::resolve {

// The view points into the held string, or at a literal for a `Bool`, so it must not outlive this
// value or a change to it.
std::string_view InputValue::text() const {
  return std::visit(
      [](const auto& v) -> std::string_view {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Bool>) {
          return v.value ? "true" : "false";
        } else {
          return v.value;
        }
      },
      value);
}

void InputValues::set(std::string name, InputValue value) { values_.insert_or_assign(std::move(name), std::move(value)); }

const InputValue* InputValues::find(std::string_view name) const {
  auto found = values_.find(name);
  return found == values_.end() ? nullptr : &found->second;
}

bool InputValues::is_blank(std::string_view name) const {
  const InputValue* value = find(name);
  return value == nullptr || platform::is_blank(value->text());
}

std::optional<std::string> input_placeholder_value(std::string_view name, const InputValues& inputs) {
  // A missing name counts as blank, so `find` cannot return null below.
  if (inputs.is_blank(name)) return std::nullopt;
  return std::string(inputs.find(name)->text());
}

}  // namespace veltrix::resolve
