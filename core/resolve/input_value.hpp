#pragma once
// The values a user supplies for a flow's inputs when it is rendered, keyed by input
// name, and the text such a value gives an {{input.X}} placeholder.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace veltrix::resolve {

struct InputValue {
  struct Text {  // a text, long_text or select input
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct File {  // a file's text content
    std::string value;
    friend bool operator==(const File&, const File&) = default;
  };
  struct Xml {  // an xml_filter value, already extracted and joined
    std::string value;
    friend bool operator==(const Xml&, const Xml&) = default;
  };
  struct Content {  // a chosen content's body, verbatim
    std::string value;
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Bool {  // a toggle
    bool value = false;
    friend bool operator==(const Bool&, const Bool&) = default;
  };

  std::variant<Text, File, Xml, Content, Bool> value;

  // The value as text: the string as supplied, or "true" / "false" for a `Bool`.
  std::string_view text() const;

  friend bool operator==(const InputValue&, const InputValue&) = default;
};

// The input values of one render, by input name (names kept byte for byte).
class InputValues {
 public:
  InputValues() = default;

  // Sets the value of `name`, replacing an earlier one.
  void set(std::string name, InputValue value);
  // The value of `name`, or null when it has none.
  const InputValue* find(std::string_view name) const;
  // True when `name` has no usable value: no entry, or a text that is empty after
  // trimming White_Space. A `Bool` is never blank.
  bool is_blank(std::string_view name) const;

  bool empty() const { return values_.empty(); }
  std::size_t size() const { return values_.size(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, InputValue, NameHash, std::equal_to<>> values_;
};

// What {{input.`name`}} is replaced by: none when the input is blank, else its text
// exactly as supplied (not trimmed; a `File` is not wrapped here).
std::optional<std::string> input_placeholder_value(std::string_view name, const InputValues& inputs);

}  // namespace veltrix::resolve
