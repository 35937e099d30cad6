#pragma once
// The front matter of a skill (`contexts/<context>/skills/<name>/SKILL.md`), a
// deployable that the sync copies into the agent tools' folders.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"

namespace veltrix::model {

struct Skill {
  std::string name;
  std::string description;
  std::optional<std::string> allowed_tools;  // `allowed-tools`: one comma-separated text
  std::optional<std::string> model;
  Extra extra;
  std::vector<std::string> tags;
  std::string body;  // no YAML key: set by the file reader, written after the fence

  // Reads a front-matter text (without its fences); `body` stays empty.
  static std::expected<Skill, std::string> from_yaml_str(std::string_view text);
  // name, description, allowed-tools and model when set, the extra keys, tags when
  // not empty. Fails only on a text that is not UTF-8.
  std::expected<std::string, std::string> to_yaml_string() const;

  friend bool operator==(const Skill&, const Skill&) = default;
};

}  // namespace veltrix::model
