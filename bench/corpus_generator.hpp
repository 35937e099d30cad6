#pragma once
// Prompt sets of known embedding shapes (a long chain, a cycle, a diamond), built
// as records for an in-memory corpus or written as the files of a data folder, and
// the writer of a whole data folder of every artifact kind around a mixed corpus.
// Shared by the validation and workspace benchmarks and the validation timing
// tests. Header only; needs the core library.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/agent.hpp"
#include "core/model/command.hpp"
#include "core/model/flow_block.hpp"
#include "core/model/prompt.hpp"
#include "core/model/skill.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/resolve/corpus.hpp"
#include "mixed_corpus.hpp"

namespace veltrix::bench {

// "<stem>-<n>": a valid slug for any stem of a-z.
inline std::string generated_slug(std::string_view stem, std::size_t n) {
  return std::string(stem) + "-" + std::to_string(n);
}

// A valid prompt: one rich text block, then one prompt_ref block per slug of
// `embeds`, in order.
inline model::Prompt generated_prompt(std::string slug, const std::vector<std::string>& embeds) {
  model::Prompt prompt;
  prompt.slug = std::move(slug);
  prompt.title = "Generated " + prompt.slug;
  prompt.description = "A generated prompt";
  model::FlowBlock text;
  text.type = model::BlockType::RichText;
  text.payload = "Text of " + prompt.slug + ".";
  prompt.body.push_back(std::move(text));
  for (const std::string& embedded : embeds) {
    model::FlowBlock ref;
    ref.type = model::BlockType::PromptRef;
    ref.payload = embedded;
    prompt.body.push_back(std::move(ref));
  }
  return prompt;
}

// chain-0 embeds chain-1, ... chain-(length-2) embeds chain-(length-1), which
// embeds nothing: length-1 nested embeddings below chain-0.
inline std::vector<model::Prompt> embedding_chain(std::size_t length, std::string_view stem = "chain") {
  std::vector<model::Prompt> prompts;
  prompts.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::vector<std::string> embeds;
    if (i + 1 < length) embeds.push_back(generated_slug(stem, i + 1));
    prompts.push_back(generated_prompt(generated_slug(stem, i), embeds));
  }
  return prompts;
}

// cycle-0 embeds cycle-1, ... and cycle-(size-1) embeds cycle-0 again.
inline std::vector<model::Prompt> embedding_cycle(std::size_t size, std::string_view stem = "cycle") {
  std::vector<model::Prompt> prompts;
  prompts.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    prompts.push_back(generated_prompt(generated_slug(stem, i), {generated_slug(stem, (i + 1) % size)}));
  return prompts;
}

// diamond-0 on top; each prompt above the last level embeds both prompts of the
// next level (diamond-<level>a and -b), so there are 2^levels paths to the bottom
// but only 2*levels+1 prompts. The deepest chain is `levels` embeddings long.
inline std::vector<model::Prompt> embedding_diamond(std::size_t levels, std::string_view stem = "diamond") {
  auto level_pair = [&](std::size_t level) {
    const std::string base = generated_slug(stem, level);
    return std::vector<std::string>{base + "a", base + "b"};
  };
  std::vector<model::Prompt> prompts;
  prompts.push_back(generated_prompt(generated_slug(stem, 0), levels > 0 ? level_pair(1) : std::vector<std::string>{}));
  for (std::size_t level = 1; level <= levels; ++level) {
    const std::vector<std::string> below = level < levels ? level_pair(level + 1) : std::vector<std::string>{};
    for (const std::string& slug : level_pair(level)) prompts.push_back(generated_prompt(slug, below));
  }
  return prompts;
}

inline resolve::Corpus corpus_of(std::vector<model::Prompt> prompts) {
  resolve::Corpus corpus;
  for (model::Prompt& prompt : prompts) corpus.insert_prompt(std::move(prompt));
  return corpus;
}

namespace corpus_generator_detail {

inline std::string text_or_throw(std::expected<std::string, parser::FrontmatterError> text) {
  if (!text) throw std::runtime_error(text.error().message());
  return std::move(*text);
}
inline std::string text_or_throw(std::expected<std::string, std::string> text) {
  if (!text) throw std::runtime_error(text.error());
  return std::move(*text);
}

// Writes `text` at the data-relative path `relative`, creating its folders.
inline void write_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                       std::string_view text) {
  const std::filesystem::path path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("write " + path.string());
}

}  // namespace corpus_generator_detail

// Writes each prompt as prompts/<slug>.md under the data folder `root`; throws
// std::runtime_error when a file cannot be written.
inline void write_prompt_files(const std::filesystem::path& root, const std::vector<model::Prompt>& prompts) {
  using namespace corpus_generator_detail;
  std::filesystem::create_directories(root / "prompts");
  for (const model::Prompt& prompt : prompts) {
    write_file(root, "prompts/" + prompt.slug + ".md", text_or_throw(parser::render_prompt_file(prompt)));
  }
}

// How many of each context-scoped kind to generate beside a mixed corpus.
struct DeployableCounts {
  std::size_t skills = 0;
  std::size_t commands = 0;
  std::size_t agents = 0;
  std::size_t memories = 0;
  std::size_t total() const { return skills + commands + agents + memories; }
};

// Writes the mixed corpus under the data folder `root` with each kind's own writer
// (contents/, prompts/, flows/, contexts/<slug>/values.yaml), then the deployables,
// the n-th of each kind in the n-th scope of the corpus's contexts followed by
// `global`, round-robin: skills as skills/skill-n/SKILL.md beside an asset file that
// is not read, commands/command-n.md, agents/agent-n.md, and memories as
// memories/AGENTS.md on a scope's first round and memories/notes-<round>/AGENTS.md
// after. Every identity is distinct. Throws std::runtime_error when a file cannot be
// rendered or written.
inline void write_data_folder(const std::filesystem::path& root, const MixedCorpus& mixed,
                              const DeployableCounts& deployables = {}) {
  using namespace corpus_generator_detail;
  std::filesystem::create_directories(root);
  for (const model::Content& content : mixed.contents) {
    write_file(root, "contents/" + content.slug + ".md", text_or_throw(format_content_frontmatter(content)));
  }
  write_prompt_files(root, mixed.prompts);
  for (const model::Flow& flow : mixed.flows) {
    write_file(root, "flows/" + flow.slug + ".yaml", text_or_throw(flow.to_yaml_string()));
  }
  for (const model::Context& context : mixed.contexts) {
    write_file(root, "contexts/" + context.slug + "/values.yaml",
               text_or_throw(parser::render_context_yaml(context)));
  }

  std::vector<std::string> scopes;
  for (const model::Context& context : mixed.contexts) scopes.push_back(context.slug);
  scopes.push_back("global");
  auto scope_folder = [&](std::size_t n) { return "contexts/" + scopes[n % scopes.size()]; };

  for (std::size_t n = 0; n < deployables.skills; ++n) {
    model::Skill skill;
    skill.name = generated_slug("skill", n);
    skill.description = "Generated skill " + std::to_string(n);
    skill.allowed_tools = "Read, Grep";
    skill.body = "Steps for skill " + std::to_string(n) + ".\nRead reference.md first.\n";
    const std::string folder = scope_folder(n) + "/skills/" + skill.name;
    write_file(root, folder + "/SKILL.md", text_or_throw(format_skill_frontmatter(skill)));
    write_file(root, folder + "/reference.md", "Reference notes for " + skill.name + ".\n");
  }
  for (std::size_t n = 0; n < deployables.commands; ++n) {
    model::Command command;
    command.description = "Generated command " + std::to_string(n);
    command.argument_hint = "[topic]";
    command.body = "Run the checks for $ARGUMENTS.\n";
    write_file(root, scope_folder(n) + "/commands/" + generated_slug("command", n) + ".md",
               text_or_throw(format_command_frontmatter(command)));
  }
  for (std::size_t n = 0; n < deployables.agents; ++n) {
    model::Agent agent;
    agent.name = generated_slug("agent", n);
    agent.description = "Generated agent " + std::to_string(n);
    agent.tools = "Read, Grep";
    agent.body = "You review changes for agent " + std::to_string(n) + ".\n";
    write_file(root, scope_folder(n) + "/agents/" + agent.name + ".md",
               text_or_throw(format_agent_frontmatter(agent)));
  }
  for (std::size_t n = 0; n < deployables.memories; ++n) {
    const std::size_t round = n / scopes.size();
    const std::string sub = round == 0 ? "" : generated_slug("notes", round) + "/";
    write_file(root, scope_folder(n) + "/memories/" + sub + "AGENTS.md",
               "Remember note " + std::to_string(n) + ": keep answers short.\n");
  }
}

}  // namespace veltrix::bench
