#pragma once
// A flow file (`flows/<slug>.yaml`): one YAML document whose root is the flow, with
// its declared inputs and its body blocks.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/model/flow_block.hpp"
#include "core/model/flow_input.hpp"

namespace veltrix::model {

struct Flow {
  std::string slug;
  std::string title;
  std::string description;
  std::optional<std::string> context_ref;  // the context whose values fill {{context.<key>}}
  std::optional<std::string> context;      // the context soft tag
  std::vector<FlowInput> inputs;
  std::vector<FlowBlock> body;
  Extra extra;
  std::vector<std::string> tags;

  // Reads a whole flow file. Fails with the reader's text: "missing field `slug`",
  // a type failure naming "struct Flow", the first failing input or block.
  static std::expected<Flow, std::string> from_yaml_str(std::string_view text);
  // slug, title, description, context_ref and context when set, inputs and body
  // (always, `[]` when empty), the extra keys, tags when not empty. Fails only on
  // a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;
  yaml::Mapping serialize() const;

  friend bool operator==(const Flow&, const Flow&) = default;
};

}  // namespace veltrix::model
