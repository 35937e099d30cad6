#pragma once
// The YAML side files of the data folder (categories, memory metadata, the
// workflow-type denylist, context origins) share one reader and one writer. The
// reader is strict about the keys a format knows and keeps every other key, with
// its value, in the `extra` map of its level; the writer puts the format's fixed
// comment header before the body in the one YAML layout. Pure: no file access.
//
// Reading a text: blank text (Unicode White_Space) or a document that is null
// (comments only, "~", a tagged null) is the format's empty document. Otherwise the
// text is one YAML document; a syntax error, a second document, a key repeated in
// any mapping, or a nesting or alias limit fails. Tags are looked through on the
// document, on known keys' values and their list items; a tag anywhere inside the
// value of an unknown key fails. Every failure is the YAML case of
// `FrontmatterError`, and nothing partial is given.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/parser/frontmatter_error.hpp"
#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::side_file {

// One known key of a mapping level.
template <class R>
struct Field {
  std::string_view key;
  bool required = false;  // absent: "missing field `<key>`"
  // Converts the key's value into the record, or gives the failure text.
  std::function<std::expected<void, std::string>(R&, const yaml::Node&)> read;
};

// The known keys of one mapping level, and where its other keys go.
template <class R>
struct Schema {
  std::string_view name;  // the expected thing of a type failure: "struct WorkflowDenylist"
  std::vector<Field<R>> fields;
  model::Extra R::*extra = nullptr;  // null: other keys are dropped unread
};

// The shape of a level for the shared walk.
struct Shape {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<bool> required;
  bool keeps_extra = true;
};

// The document of `text`, or null for the empty document.
std::expected<yaml::NodePtr, std::string> parse_text(std::string_view text);

// Walks one mapping level: `node` must be a mapping (tags looked through), else a
// type failure naming `shape.name`; every key must be a string ("field
// identifier"); each known key's value goes to `read_field` with its index, in file
// order; each other key becomes a generic value of `extra`. Then the first missing
// required key fails. Gives `extra`.
std::expected<model::Extra, std::string> read_mapping(
    const Shape& shape, const yaml::Node& node,
    const std::function<std::expected<void, std::string>(std::size_t, const yaml::Node&)>& read_field);

// Values of known keys; each fails with a type failure naming what it expected.
// A YAML string only (a plain number, boolean or null is not one).
std::expected<std::string, std::string> read_string(const yaml::Node& node);
// A YAML boolean only.
std::expected<bool, std::string> read_bool(const yaml::Node& node);
// Null is absent; otherwise a YAML string.
std::expected<std::optional<std::string>, std::string> read_optional_string(const yaml::Node& node);
// Null is the empty list; otherwise a sequence of YAML strings.
std::expected<std::vector<std::string>, std::string> read_string_list(const yaml::Node& node);
// Null is no items; otherwise the sequence's items, each for `read_item`.
std::expected<std::vector<const yaml::Node*>, std::string> read_list_items(const yaml::Node& node);

template <class R>
Shape shape_of(const Schema<R>& schema) {
  Shape shape{schema.name, {}, {}, schema.extra != nullptr};
  for (const auto& field : schema.fields) {
    shape.keys.push_back(field.key);
    shape.required.push_back(field.required);
  }
  return shape;
}

// One mapping level of `schema`; the record starts from its default value.
template <class R>
std::expected<R, std::string> read_record(const Schema<R>& schema, const yaml::Node& node) {
  R record{};
  auto extra = read_mapping(shape_of(schema), node, [&](std::size_t index, const yaml::Node& value) {
    return schema.fields[index].read(record, value);
  });
  if (!extra) return std::unexpected(std::move(extra.error()));
  if (schema.extra) record.*(schema.extra) = std::move(*extra);
  return record;
}

// A whole side-file text; the empty document is `R{}`.
template <class R>
std::expected<R, parser::FrontmatterError> read_document(const Schema<R>& schema, std::string_view text) {
  auto root = parse_text(text);
  if (!root) return std::unexpected(parser::FrontmatterError::yaml(std::move(root.error())));
  if (!*root) return R{};
  auto record = read_record(schema, **root);
  if (!record) return std::unexpected(parser::FrontmatterError::yaml(std::move(record.error())));
  return std::move(*record);
}

template <class R>
Field<R> string_field(std::string_view key, std::string R::*member, bool required = false) {
  return {key, required, [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto text = read_string(node);
            if (!text) return std::unexpected(std::move(text.error()));
            r.*member = std::move(*text);
            return {};
          }};
}

template <class R>
Field<R> bool_field(std::string_view key, bool R::*member) {
  return {key, false, [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto flag = read_bool(node);
            if (!flag) return std::unexpected(std::move(flag.error()));
            r.*member = *flag;
            return {};
          }};
}

template <class R>
Field<R> optional_string_field(std::string_view key, std::optional<std::string> R::*member) {
  return {key, false, [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto text = read_optional_string(node);
            if (!text) return std::unexpected(std::move(text.error()));
            r.*member = std::move(*text);
            return {};
          }};
}

template <class R>
Field<R> string_list_field(std::string_view key, std::vector<std::string> R::*member) {
  return {key, false, [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto list = read_string_list(node);
            if (!list) return std::unexpected(std::move(list.error()));
            r.*member = std::move(*list);
            return {};
          }};
}

// A list of entry mappings, each read by `item` (a mapping level of its own, with
// its own `extra` where the item schema keeps one). `item` is held by reference:
// it must outlive the field, as a format's static schema does.
template <class R, class Item>
Field<R> entry_list_field(std::string_view key, std::vector<Item> R::*member, const Schema<Item>& item) {
  return {key, false, [member, &item](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto items = read_list_items(node);
            if (!items) return std::unexpected(std::move(items.error()));
            std::vector<Item> entries;
            for (const yaml::Node* each : *items) {
              auto entry = read_record(item, *each);
              if (!entry) return std::unexpected(std::move(entry.error()));
              entries.push_back(std::move(*entry));
            }
            r.*member = std::move(entries);
            return {};
          }};
}

// `header` (the format's comment lines, each "# ..." and a line feed) directly
// followed by `body` in the one YAML layout; an empty body is "{}". Fails with the
// YAML case when the writer refuses a text that is not UTF-8.
std::expected<std::string, parser::FrontmatterError> write_document(std::string_view header,
                                                                    const yaml::Mapping& body);

}  // namespace veltrix::side_file
