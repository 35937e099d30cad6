#pragma once
// A context's values file (`contexts/<slug>/values.yaml`): the typed values that
// flows bound to the context resolve their {{context.<key>}} placeholders against.
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/extra.hpp"
#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::model {

struct ContextValue {
  struct Scalar {
    std::string value;
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  struct List {
    std::vector<std::string> value;
    friend bool operator==(const List&, const List&) = default;
  };
  // The slug of a content.
  struct SlugRef {
    std::string value;
    friend bool operator==(const SlugRef&, const SlugRef&) = default;
  };
  // The slugs of contents.
  struct ListOfSlugRef {
    std::vector<std::string> value;
    friend bool operator==(const ListOfSlugRef&, const ListOfSlugRef&) = default;
  };
  using Kind = std::variant<Scalar, List, SlugRef, ListOfSlugRef>;

  std::string key;
  Kind value;

  // From a value's mapping (null for the empty mapping). Fails with "context value
  // is missing a string `type` field" or "unknown context value type `<type>`"; a
  // missing or ill-typed `key` or `value` takes the empty text or list.
  static std::expected<ContextValue, std::string> deserialize(const yaml::Node* mapping);
  // One item of `values`: read whole as a mapping, then `deserialize`.
  static std::expected<ContextValue, std::string> read_item(const yaml::Node& item);
  // key (always), type, value (a text, or a sequence with `[]` when empty).
  yaml::Mapping serialize() const;

  friend bool operator==(const ContextValue&, const ContextValue&) = default;
};

using ContextValueKind = ContextValue::Kind;

// "scalar", "list", "slug-ref" or "list-of-slug-ref".
std::string_view context_value_type_name(const ContextValueKind& kind);

struct Context {
  std::string slug;
  std::string title;
  std::string description;
  std::vector<ContextValue> values;
  Extra extra;  // a `tags` key lives here too: a context has no tags of its own

  // Reads a whole values file. Fails with the reader's text: "missing field
  // `slug`", a type failure naming "struct Context", the first failing value.
  static std::expected<Context, std::string> from_yaml_str(std::string_view text);
  // slug, title, description, values (always, `[]` when empty), the extra keys.
  // Fails only on a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;
  yaml::Mapping serialize() const;

  friend bool operator==(const Context&, const Context&) = default;
};

}  // namespace veltrix::model
