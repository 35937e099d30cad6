#pragma once
// The generated data folder the workspace benchmarks open: about N artifacts in the
// workspace benchmark's kind mix (80% the mixed corpus, 5% each of skills, commands,
// agents and memories), committed to a fresh git repository. Header only.
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_process.hpp"
#include "core/parser/prompt.hpp"
#include "core/record/record.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"

namespace veltrix::bench {

struct DataFolder {
  std::filesystem::path root;
  std::size_t artifacts = 0;
  std::string save_body;  // the `save` arguments: prompt-0 with a new title
};

// Writes and commits a data folder of about `artifacts` artifacts in the kind mix
// above, from a child so that the parent never holds the corpus.
inline DataFolder committed_data_folder(const TempFolder& temp, std::size_t artifacts) {
  DataFolder folder{temp.path() / "data", 0, {}};
  const DeployableCounts deployables{artifacts / 20, artifacts / 20, artifacts / 20, artifacts / 20};
  const std::string made = in_fresh_process([&] {
    MixedCorpus mixed = mixed_corpus(artifacts - deployables.total());
    write_data_folder(folder.root, mixed, deployables);
    model::Prompt edited = mixed.prompts.front();
    edited.title += " (edited)";
    auto text = parser::render_prompt_file(edited);
    if (!text) throw std::runtime_error(text.error().message());
    return std::to_string(mixed.artifacts + deployables.total()) + "\n" + R"({"id":{"kind":"prompt","slug":")" +
           edited.slug + R"("},"text":)" + record::to_json_text(*text) + R"(,"expectedMtimeMs":null})";
  });
  const std::size_t newline = made.find('\n');
  folder.artifacts = std::stoul(made.substr(0, newline));
  folder.save_body = made.substr(newline + 1);
  std::filesystem::create_directories(temp.path() / "home");
  git(folder.root, temp.path() / "home", {"init", "-q"});
  git(folder.root, temp.path() / "home", {"add", "-A"});
  git(folder.root, temp.path() / "home", {"commit", "-q", "-m", "Generated data folder"});
  return folder;
}

}  // namespace veltrix::bench
