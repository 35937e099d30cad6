#include "core/model/flow_block.hpp"

#include <array>
#include <utility>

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
    default: return "slug";
  }
}

}  // namespace veltrix::model
