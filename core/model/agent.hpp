#pragma once
// The front matter of an agent definition (`contexts/<context>/agents/<name>.md`),
// a deployable that the sync copies into the agent tools' folders.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"

namespace veltrix::model {

struct Agent {
  std::string name;
  std::string description;
  std::optional<std::string> tools;  // one comma-separated text, not a YAML list
  std::optional<std::string> model;
  std::optional<std::string> color;  // any text; validation checks the names
  Extra extra;
  std::vector<std::string> tags;
  std::string body;  // no YAML key: set by the file reader, written after the fence

  // Reads a front-matter text (without its fences); `body` stays empty.
  static std::expected<Agent, std::string> from_yaml_str(std::string_view text);
  // name, description, tools, model and color when set, the extra keys, tags when
  // not empty. Fails only on a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;

  friend bool operator==(const Agent&, const Agent&) = default;
};

}  // namespace veltrix::model
