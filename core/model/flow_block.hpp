#pragma once
// One body block of a flow or a prompt: literal text, an embedded content or
// prompt, or an inserted input value.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/yaml/node.hpp"
#include "core/yaml/value.hpp"

namespace veltrix::model {

enum class BlockType { RichText, ContentRef, SimpleContentRef, PromptRef, InputRef };

// Shows the block only when the boolean input `input` has the value `equals`.
struct VisibleWhen {
  std::string input;
  bool equals = true;
  friend bool operator==(const VisibleWhen&, const VisibleWhen&) = default;
};

struct FlowBlock {
  BlockType type = BlockType::RichText;
  // The one text of the type: the literal text of rich_text, the slug of the three
  // reference types, the input name of input_ref.
  std::string payload;
  bool linked_to_prev = false;  // joined to the previous block by one line break
  bool optional = false;
  std::optional<VisibleWhen> visible_when{};  // never set in a prompt

  // From a block's mapping (null for the empty mapping). Fails with "block is
  // missing a string `type` field" or "unknown block type `<type>`"; every other
  // part takes its default when absent or of the wrong kind; unknown keys drop.
  static std::expected<FlowBlock, std::string> deserialize(const yaml::Node* mapping);
  // One item of a flow's `body`: read whole as a mapping (see `read_item_mapping`),
  // then `deserialize`.
  static std::expected<FlowBlock, std::string> read_item(const yaml::Node& item);
  // type, the payload key (always), linked_to_prev and optional when true, then
  // visible_when with input and equals when there is a condition.
  yaml::Mapping serialize() const;

  friend bool operator==(const FlowBlock&, const FlowBlock&) = default;
};

// "rich_text", "content_ref", "simple_content_ref", "prompt_ref", "input_ref".
std::string_view block_type_name(BlockType type);
// The type named exactly `name` (case-sensitive, untrimmed), or none.
std::optional<BlockType> block_type_from_name(std::string_view name);
// The key that carries the payload: "content", "slug" or "input".
std::string_view payload_key(BlockType type);

}  // namespace veltrix::model
