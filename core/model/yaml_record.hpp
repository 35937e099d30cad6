#pragma once
// Reading and writing YAML records by one set of rules. A record declares a fixed
// list of keys, matched exactly (case-sensitive, untrimmed, no other spelling);
// every other top-level key is kept in the record's `extra`. A record is written
// in one order: declared keys, then `extra`, then the keys marked `last` (tags).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/yaml/emitter.hpp"
#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::model {

template <class R>
struct RecordField {
  std::string_view key;
  bool required = false;
  bool last = false;  // written after `extra`
  // Reads the key's value into the record, or gives the failure text.
  std::function<std::expected<void, std::string>(R&, const yaml::Node&)> read;
  // Appends the key to the mapping being written, when the record has it to write.
  std::function<void(const R&, yaml::Mapping&)> write;
};

template <class R>
struct RecordSchema {
  std::string_view name;  // as type failures name it: "struct Content"
  std::vector<RecordField<R>> fields;
  // Where undeclared keys go; null when they are skipped without being read.
  Extra R::*extra = nullptr;
};

// The shape of a record for the shared reading walk.
struct RecordShape {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<bool> required;
  bool keeps_extra = true;
};

// Reads `text` as one YAML document into a record of `shape`: the root must be a
// mapping (no document, or one empty plain value, is a mapping without keys; any
// other root is a type failure naming the record). Calls `read_field` with each
// declared key's index and value in file order; fails at once on a non-scalar key,
// a declared key given twice ("duplicate field `<key>`"), an undeclared value that
// cannot be kept, or a field failure; then on the first missing required key
// ("missing field `<key>`"); then on an undeclared key given twice. Gives `extra`.
std::expected<Extra, std::string> decode_record(
    const RecordShape& shape, std::string_view text,
    const std::function<std::expected<void, std::string>(std::size_t, const yaml::Node&)>& read_field);

// Value kinds of declared fields.
// Text: any scalar, as written; a sequence or mapping fails.
std::expected<std::string, std::string> read_text(const yaml::Node& node);
// Optional text: none for an empty plain value, a plain ~, null, Null or NULL, or a
// value with the null tag; else as a text.
std::expected<std::optional<std::string>, std::string> read_optional_text(const yaml::Node& node);
// List of texts: a sequence of scalars, each as its text; an empty plain value is
// the empty list; any other scalar or a mapping fails.
std::expected<std::vector<std::string>, std::string> read_text_list(const yaml::Node& node);
// List of item mappings: a sequence, or an empty plain value for none; fails like a
// list of texts. Items are checked by `read_item_mapping`.
std::expected<std::vector<const yaml::Node*>, std::string> read_item_list(const yaml::Node& node);
// One item read whole as a mapping: an empty plain value is the empty mapping
// (null); any other scalar or a sequence fails naming "a YAML mapping"; a key given
// twice anywhere inside fails with the duplicate-entry text.
std::expected<const yaml::Node*, std::string> read_item_mapping(const yaml::Node& node);

template <class R>
RecordField<R> text_field(std::string_view key, std::string R::*member, bool required = true) {
  return {key, required, false,
          [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto text = read_text(node);
            if (!text) return std::unexpected(std::move(text.error()));
            r.*member = std::move(*text);
            return {};
          },
          [key, member](const R& r, yaml::Mapping& out) { out.append(yaml::Value(key), yaml::Value(r.*member)); }};
}

template <class R>
RecordField<R> optional_text_field(std::string_view key, std::optional<std::string> R::*member) {
  return {key, false, false,
          [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto text = read_optional_text(node);
            if (!text) return std::unexpected(std::move(text.error()));
            r.*member = std::move(*text);
            return {};
          },
          [key, member](const R& r, yaml::Mapping& out) {
            if (r.*member) out.append(yaml::Value(key), yaml::Value(*(r.*member)));
          }};
}

// The record's `tags`: written last, only when not empty, as a block sequence.
template <class R>
RecordField<R> tags_field(std::vector<std::string> R::*member) {
  return {"tags", false, true,
          [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto list = read_text_list(node);
            if (!list) return std::unexpected(std::move(list.error()));
            r.*member = std::move(*list);
            return {};
          },
          [member](const R& r, yaml::Mapping& out) {
            if ((r.*member).empty()) return;
            out.append(yaml::Value("tags"), yaml::Value(yaml::Sequence((r.*member).begin(), (r.*member).end())));
          }};
}

// A list of item records (flow inputs and blocks, context values), each read by
// `Item::read_item` and written by `Item::serialize`; always written, `[]` when
// empty. The first failing item fails the record.
template <class R, class Item>
RecordField<R> item_list_field(std::string_view key, std::vector<Item> R::*member) {
  return {key, false, false,
          [member](R& r, const yaml::Node& node) -> std::expected<void, std::string> {
            auto items = read_item_list(node);
            if (!items) return std::unexpected(std::move(items.error()));
            for (const yaml::Node* item : *items) {
              auto read = Item::read_item(*item);
              if (!read) return std::unexpected(std::move(read.error()));
              (r.*member).push_back(std::move(*read));
            }
            return {};
          },
          [key, member](const R& r, yaml::Mapping& out) {
            yaml::Sequence items;
            for (const auto& item : r.*member) items.emplace_back(item.serialize());
            out.append(yaml::Value(key), yaml::Value(std::move(items)));
          }};
}

template <class R>
RecordShape shape_of(const RecordSchema<R>& schema) {
  RecordShape shape{schema.name, {}, {}, schema.extra != nullptr};
  for (const auto& field : schema.fields) {
    shape.keys.push_back(field.key);
    shape.required.push_back(field.required);
  }
  return shape;
}

// Reads `text` into a record of `schema`; see `decode_record`. Nothing partial is
// given on failure.
template <class R>
std::expected<R, std::string> read_record(const RecordSchema<R>& schema, std::string_view text) {
  R record{};
  auto extra = decode_record(shape_of(schema), text,
                             [&](std::size_t index, const yaml::Node& value) {
                               return schema.fields[index].read(record, value);
                             });
  if (!extra) return std::unexpected(std::move(extra.error()));
  if (schema.extra) record.*(schema.extra) = std::move(*extra);
  return record;
}

// The mapping that `record` is written as, in the written order.
template <class R>
yaml::Mapping record_mapping(const RecordSchema<R>& schema, const R& record) {
  yaml::Mapping out;
  for (const auto& field : schema.fields)
    if (!field.last) field.write(record, out);
  if (schema.extra) serialize_extra_fields(record.*(schema.extra), out);
  for (const auto& field : schema.fields)
    if (field.last) field.write(record, out);
  return out;
}

// `record` as YAML text, or the writer's failure.
template <class R>
std::expected<std::string, std::string> write_record(const RecordSchema<R>& schema, const R& record) {
  return yaml::emit(yaml::Value(record_mapping(schema, record)));
}

}  // namespace veltrix::model
