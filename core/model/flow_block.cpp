#include "core/model/flow_block.hpp"

#include <array>
#include <utility>

#include "core/model/item_fields.hpp"
#include "core/model/yaml_record.hpp"

namespace veltrix::model {
namespace {

constexpr std::array<std::pair<BlockType, std::string_view>, 5> kNames{{
    {BlockType::RichText, "rich_text"},
    {BlockType::ContentRef, "content_ref"},
    {BlockType::SimpleContentRef, "simple_content_ref"},
    {BlockType::PromptRef, "prompt_ref"},
    {BlockType::InputRef, "input_ref"},
}};

}  // namespace

std::string_view block_type_name(BlockType type) {
  for (const auto& [t, name] : kNames)
    if (t == type) return name;
  return {};
}

std::optional<BlockType> block_type_from_name(std::string_view name) {
  for (const auto& [t, n] : kNames)
    if (n == name) return t;
  return std::nullopt;
}

std::string_view payload_key(BlockType type) {
  switch (type) {
    case BlockType::RichText: return "content";
    case BlockType::InputRef: return "input";
    case BlockType::ContentRef:
    case BlockType::SimpleContentRef:
    case BlockType::PromptRef: return "slug";
  }
  std::unreachable();
}

std::expected<FlowBlock, std::string> FlowBlock::deserialize(const yaml::Node* mapping) {
  auto type_text = item_text(item_field(mapping, "type"));
  if (!type_text) return std::unexpected("block is missing a string `type` field");
  auto type = block_type_from_name(*type_text);
  if (!type) return std::unexpected("unknown block type `" + *type_text + "`");
  FlowBlock block;
  block.type = *type;
  block.payload = item_text(item_field(mapping, payload_key(*type))).value_or("");
  if (const yaml::Node* condition = item_field(mapping, "visible_when"); condition && condition->is_mapping())
    block.visible_when = VisibleWhen{item_text(condition->find("input")).value_or(""),
                                     item_bool(condition->find("equals")).value_or(true)};
  block.linked_to_prev = item_bool(item_field(mapping, "linked_to_prev")).value_or(false);
  block.optional = item_bool(item_field(mapping, "optional")).value_or(false);
  return block;
}

std::expected<FlowBlock, std::string> FlowBlock::read_item(const yaml::Node& item) {
  auto mapping = read_item_mapping(item);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  return deserialize(*mapping);
}

yaml::Mapping FlowBlock::serialize() const {
  yaml::Mapping out;
  out.append("type", yaml::Value(block_type_name(type)));
  out.append(yaml::Value(payload_key(type)), yaml::Value(payload));
  if (linked_to_prev) out.append("linked_to_prev", true);
  if (optional) out.append("optional", true);
  if (visible_when) {
    yaml::Mapping condition;
    condition.append("input", yaml::Value(visible_when->input));
    condition.append("equals", visible_when->equals);
    out.append("visible_when", yaml::Value(std::move(condition)));
  }
  return out;
}

}  // namespace veltrix::model
