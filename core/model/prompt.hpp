#pragma once
// The front matter of a prompt file (`prompts/<slug>.md`); the prompt's body is its
// list of blocks.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/model/flow_block.hpp"

namespace veltrix::model {

struct Prompt {
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> context;  // the context soft tag
  Extra extra;
  std::vector<std::string> tags;
  std::vector<FlowBlock> body;  // no YAML key: the blocks of the file's body

  // Reads a front-matter text (without its fences); `body` stays empty.
  static std::expected<Prompt, std::string> from_yaml_str(std::string_view text);
  // The front-matter keys: slug, title, description, context when set, the extra
  // keys, tags when not empty. Fails only on a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;

  friend bool operator==(const Prompt&, const Prompt&) = default;
};

}  // namespace veltrix::model
