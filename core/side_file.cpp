/*
 * Turns YAML text into a node tree, reads typed fields out of it, and writes a header and a
 * mapping back as text. The root from parse_text can go to read_mapping, which matches keys
 * against a Shape and hands each known value to a callback; the scalar and list readers suit that
 * callback. Failures travel as std::expected errors, and the first one ends the read.
 */
#include "core/side_file.hpp"

#include "core/yaml/convert.hpp"
#include "core/yaml/emitter.hpp"
#include "core/yaml/parser.hpp"
#include "core/yaml/schema.hpp"
#include "core/yaml/type_error.hpp"
#include "platform/unicode.hpp"

namespace veltrix::side_file {
namespace {

// A scalar that fails to resolve counts as not null, so the reader that takes it next can report
// the error.
bool is_null(const yaml::Node& node) {
  if (!node.is_scalar()) return false;
  auto value = yaml::resolve_scalar(node);
  return value && value->is_null();
}

}  // namespace

// Success can still carry an empty pointer, for blank text or a null root, so callers test the
// pointer as well as the result.
std::expected<yaml::NodePtr, std::string> parse_text(std::string_view text) {
  if (platform::is_blank(text)) return yaml::NodePtr{};
  // The untrimmed text, so that failures point at the lines as they are on disk.
  auto root = yaml::parse_document(text);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root || is_null(**root)) return yaml::NodePtr{};
  if (auto unique = yaml::check_unique_keys(**root); !unique) return std::unexpected(std::move(unique.error()));
  return root;
}

// Calls read_field in document order with the key's index in shape.keys. The callback may already
// have stored some fields when a later entry fails, so its target is complete only on success.
std::expected<model::Extra, std::string> read_mapping(
    const Shape& shape, const yaml::Node& node,
    const std::function<std::expected<void, std::string>(std::size_t, const yaml::Node&)>& read_field) {
  if (!node.is_mapping()) return std::unexpected(yaml::type_error(node, shape.name));
  std::vector<bool> seen(shape.keys.size(), false);
  std::vector<model::PendingExtra> pending;
  for (const auto& [key_node, value_node] : node.entries) {
    auto key = key_node->is_scalar() ? yaml::text_of(*key_node) : std::nullopt;
    if (!key) return std::unexpected(yaml::type_error(*key_node, "field identifier"));
    std::size_t index = 0;
    while (index < shape.keys.size() && shape.keys[index] != *key) ++index;
    if (index < shape.keys.size()) {
      if (seen[index]) return std::unexpected("duplicate field `" + std::string(*key) + "`");
      seen[index] = true;
      if (auto read = read_field(index, *value_node); !read) return std::unexpected(std::move(read.error()));
      continue;
    }
    // An unknown key is dropped before its value is converted, so a value that to_value rejects
    // fails the read only when extras are kept.
    if (!shape.keeps_extra) continue;
    auto value = yaml::to_value(*value_node);
    if (!value) return std::unexpected(std::move(value.error()));
    pending.emplace_back(std::string(*key), std::move(*value));
  }
  // Runs after the entries, so a bad value is reported before a missing field. With required keys
  // a and b and only b present, seen is {false, true} and a is named.
  for (std::size_t i = 0; i < shape.keys.size(); ++i)
    if (shape.required[i] && !seen[i]) return std::unexpected("missing field `" + std::string(shape.keys[i]) + "`");
  return model::collect_extra_fields(std::move(pending));
}

std::expected<std::string, std::string> read_string(const yaml::Node& node) {
  if (auto text = yaml::text_of(node)) return std::string(*text);
  if (node.is_scalar()) {
    // A core tag whose text does not fit it fails with the tag's own message.
    if (auto value = yaml::resolve_scalar(node); !value) return std::unexpected(std::move(value.error()));
  }
  return std::unexpected(yaml::type_error(node, "a string"));
}

std::expected<bool, std::string> read_bool(const yaml::Node& node) {
  if (auto flag = yaml::bool_of(node)) return *flag;
  if (node.is_scalar()) {
    if (auto value = yaml::resolve_scalar(node); !value) return std::unexpected(std::move(value.error()));
  }
  return std::unexpected(yaml::type_error(node, "a boolean"));
}

// Null is tested first and gives an empty optional; any other value that is not a string is an
// error, not an absence.
std::expected<std::optional<std::string>, std::string> read_optional_string(const yaml::Node& node) {
  if (is_null(node)) return std::optional<std::string>{};
  auto text = read_string(node);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// The pointers borrow from the node, which must outlive the returned vector. Null reads as an
// empty list.
std::expected<std::vector<const yaml::Node*>, std::string> read_list_items(const yaml::Node& node) {
  if (is_null(node)) return std::vector<const yaml::Node*>{};
  if (!node.is_sequence()) return std::unexpected(yaml::type_error(node, "a sequence"));
  std::vector<const yaml::Node*> items;
  items.reserve(node.items.size());
  for (const auto& item : node.items) items.push_back(item.get());
  return items;
}

// One item that is not a string fails the whole list, and no partial result is returned.
std::expected<std::vector<std::string>, std::string> read_string_list(const yaml::Node& node) {
  auto items = read_list_items(node);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<std::string> texts;
  texts.reserve(items->size());
  for (const yaml::Node* item : *items) {
    auto text = read_string(*item);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

std::expected<std::string, parser::FrontmatterError> write_document(std::string_view header,
                                                                    const yaml::Mapping& body) {
  auto yaml_text = yaml::emit(yaml::Value(body));
  if (!yaml_text) return std::unexpected(parser::FrontmatterError::yaml(std::move(yaml_text.error())));
  std::string text;
  text.reserve(header.size() + yaml_text->size());
  text += header;
  // Nothing is inserted between the two parts, so the header has to end with its own line break.
  text += *yaml_text;
  return text;
}

}  // namespace veltrix::side_file
