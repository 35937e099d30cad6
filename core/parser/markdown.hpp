#pragma once
// Markdown artifact files: a YAML front matter between two "---" fence lines, then
// the body. Contents, skills, commands and agents are read into their record with
// the body, and written back in the canonical form. Pure functions of their text.
#include <expected>
#include <string>
#include <string_view>

#include "core/model/agent.hpp"
#include "core/model/command.hpp"
#include "core/model/content.hpp"
#include "core/model/skill.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix {

// Each reader splits the text (no front matter: `MissingFence`), decodes the front
// matter and, when that fails, decodes once more the text that the front-matter
// repair gives; a read that still fails reports the first failure as `Yaml`. The
// body is the text after the closing fence less one leading line break ("\n", else
// "\r\n"). The repaired text never leaves the reader.
std::expected<model::Content, parser::FrontmatterError> read_content(std::string_view text);
std::expected<model::Skill, parser::FrontmatterError> read_skill(std::string_view text);
std::expected<model::Command, parser::FrontmatterError> read_command(std::string_view text);
std::expected<model::Agent, parser::FrontmatterError> read_agent(std::string_view text);

// True only when the front matter's `draft` is the YAML boolean true (tags looked
// through). Every other key is skipped unread; no front matter, a front matter that
// does not decode even after repair, or a second `draft` key all give false.
bool read_draft_flag(std::string_view text);
// The same for a file's bytes: valid UTF-8 is read as it stands, other bytes as
// `decode_lossy` gives them.
bool read_draft_flag_of_bytes(std::string_view bytes);

// "---\n", the record's YAML, "---\n\n" and the body unchanged (nothing is added
// after it). Fails with `Yaml` when the writer fails; nothing partial is given.
std::expected<std::string, parser::FrontmatterError> format_content_frontmatter(const model::Content& content);
std::expected<std::string, parser::FrontmatterError> format_skill_frontmatter(const model::Skill& skill);
std::expected<std::string, parser::FrontmatterError> format_command_frontmatter(const model::Command& command);
std::expected<std::string, parser::FrontmatterError> format_agent_frontmatter(const model::Agent& agent);

}  // namespace veltrix
