#pragma once
// Prompt sets of known embedding shapes (a long chain, a cycle, a diamond), built
// as records for an in-memory corpus or written as the files of a data folder.
// Shared by the validation and workspace benchmarks and the validation timing
// tests. Header only; needs the core library.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/flow_block.hpp"
#include "core/model/prompt.hpp"
#include "core/parser/prompt.hpp"
#include "core/resolve/corpus.hpp"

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

// Writes each prompt as prompts/<slug>.md under the data folder `root`; throws
// std::runtime_error when a file cannot be written.
inline void write_prompt_files(const std::filesystem::path& root, const std::vector<model::Prompt>& prompts) {
  std::filesystem::create_directories(root / "prompts");
  for (const model::Prompt& prompt : prompts) {
    auto text = parser::render_prompt_file(prompt);
    if (!text) throw std::runtime_error(text.error().message());
    const std::filesystem::path path = root / "prompts" / (prompt.slug + ".md");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *text;
    if (!out) throw std::runtime_error("write " + path.string());
  }
}

}  // namespace veltrix::bench
