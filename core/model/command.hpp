#pragma once
// The front matter of a command (`contexts/<context>/commands/<name>.md`), a
// deployable whose name is its file name.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"

namespace veltrix::model {

struct Command {
  std::string description;
  std::optional<std::string> allowed_tools;  // `allowed-tools`: one comma-separated text
  std::optional<std::string> model;
  std::optional<std::string> argument_hint;  // `argument-hint`
  Extra extra;
  std::vector<std::string> tags;
  std::string body;  // no YAML key: set by the file reader, written after the fence

  // Reads a front-matter text (without its fences); `body` stays empty.
  static std::expected<Command, std::string> from_yaml_str(std::string_view text);
  // description, allowed-tools, model and argument-hint when set, the extra keys,
  // tags when not empty. Fails only on a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;

  friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace veltrix::model
