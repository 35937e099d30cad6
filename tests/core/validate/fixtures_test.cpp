// A small data folder validated as a whole, every artifact against the corpus of
// all of them: the exact findings of each file, in their fixed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "bench/corpus_generator.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/validate/content.hpp"
#include "core/validate/context.hpp"
#include "core/validate/flow.hpp"
#include "core/validate/prompt.hpp"
#include "finding_lines.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::validate {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::lines;

// Returns the direct entries of a folder, files and subfolders alike. The caller relies on the
// latter for contexts, where each entry is a folder.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  // A data folder may lack some of its subfolders, as one holding nothing but prompts does.
  // Iterating over a missing folder would throw, so it counts as empty.
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  // The order of directory iteration is unspecified. Sorting makes the order of insertion into the
  // corpus the same on each run and platform.
  std::ranges::sort(files);
  return files;
}

// The data folder under `root` read as the workspace reads it; every file must
// parse. Validates each artifact against the corpus of all of them, keyed by the
// file's path under `root`.
std::map<std::string, Lines> validate_folder(const fs::path& root) {
  // The work is done in two passes: everything is loaded into the corpus first, and validation
  // starts only then. Validating while loading would report references to artifacts from later
  // files as broken.
  resolve::Corpus corpus;
  std::vector<std::pair<std::string, model::Content>> contents;
  std::vector<std::pair<std::string, model::Prompt>> prompts;
  std::vector<std::pair<std::string, model::Flow>> flows;
  std::vector<std::pair<std::string, model::Context>> contexts;
  // generic_string gives forward slashes on every platform, so keys such as "prompts/ping.md"
  // match the expected table.
  const auto key = [&](const fs::path& path) { return path.lexically_relative(root).generic_string(); };
  for (const auto& path : files_in(root / "contents")) {
    auto content = read_content(veltrix::testing::read_file(path));
    // EXPECT is used because ASSERT needs a function that returns void. A file that fails to parse
    // is recorded and skipped, and its missing key then shows up in the caller's checks as well.
    EXPECT_TRUE(content) << path;
    // The comma operator runs its left side first: the artifact is copied into the list, then
    // moved into the corpus. In the other order the copy would be taken from a moved-from object.
    // The lines for prompts, flows and contexts depend on the same order.
    if (content) contents.emplace_back(key(path), *content), corpus.insert_content(std::move(*content));
  }
  for (const auto& path : files_in(root / "prompts")) {
    auto prompt = parser::parse_prompt(veltrix::testing::read_file(path));
    EXPECT_TRUE(prompt) << path;
    if (prompt) prompts.emplace_back(key(path), *prompt), corpus.insert_prompt(std::move(*prompt));
  }
  for (const auto& path : files_in(root / "flows")) {
    auto flow = model::Flow::from_yaml_str(veltrix::testing::read_file(path));
    EXPECT_TRUE(flow) << path;
    if (flow) flows.emplace_back(key(path), *flow), corpus.insert_flow(std::move(*flow));
  }
  for (const auto& folder : files_in(root / "contexts")) {
    auto context = parser::parse_context_values(veltrix::testing::read_file(folder / "values.yaml"));
    EXPECT_TRUE(context) << folder;
    if (!context) continue;
    // The slug must be set before the copy and the move below, so that the list and the corpus
    // hold the same name.
    context->slug = folder.filename().string();  // the folder names the context
    contexts.emplace_back(key(folder / "values.yaml"), *context);
    corpus.insert_context(std::move(*context));
  }

  // The second pass: the corpus is complete now, and each kind goes through its own validator with
  // the same corpus.
  std::map<std::string, Lines> found;
  for (const auto& [path, content] : contents) found[path] = lines(validate_content(content, corpus));
  for (const auto& [path, prompt] : prompts) found[path] = lines(validate_prompt(prompt, corpus));
  for (const auto& [path, flow] : flows) found[path] = lines(validate_flow(flow, corpus));
  for (const auto& [path, context] : contexts) found[path] = lines(validate_context(context, corpus));
  return found;
}

// Files without findings are listed with an empty list, so that the comparison covers them too. A
// cycle is reported once for each artifact that reaches it, starting at the artifact's own side:
// ping gives ping, pong, ping while pong gives pong, ping, pong. The flow is not part of that
// cycle but reports it because it reaches ping. Its findings run from inputs through blocks to the
// artifact as a whole.
TEST(ValidationFixtures, EveryFileInOrder) {
  const std::map<std::string, Lines> expected{
      {"contents/intro.md", {}},
      {"contents/rules.md", {}},
      {"contents/stray.md", {"soft BrokenContextSoftTag @field context: context soft tag target \"nowhere\" not found"}},
      {"contexts/team/values.yaml",
       {"hard BrokenContextValueRef @value docs: context value target \"ghost\" not found"}},
      {"prompts/maybe.md", {"hard BrokenContentRef @block 1: content_ref target \"missing-note\" not found"}},
      {"prompts/mirror.md",
       {"hard EmbeddingCycle @artifact: embedding cycle: mirror \u2192 mirror \u2190 cycle closes here. "
        "[mirror,mirror]"}},
      {"prompts/ping.md",
       {"hard EmbeddingCycle @artifact: embedding cycle: ping \u2192 pong \u2192 ping \u2190 cycle closes here. "
        "[ping,pong,ping]"}},
      {"prompts/pong.md",
       {"hard EmbeddingCycle @artifact: embedding cycle: pong \u2192 ping \u2192 pong \u2190 cycle closes here. "
        "[pong,ping,pong]"}},
      {"flows/every-input.yaml",
       {
           "soft SelectContextListBroken @input tone#2: the context list for {{context.tone}} is missing or not a "
           "list",
           "soft UnusedInput @input tone#2: input \"tone\" is referenced by no block",
           "soft UnusedInput @input attachment#3: input \"attachment\" is referenced by no block",
           "soft XmlFilterDefaultPartial @input sections#5: the default tag selection includes paths absent from "
           "the source",
           "soft XmlFilterScopeInvalid @input sections#5: the xml_filter scope names groups absent from the "
           "source, or its default selects outside the scope",
           "hard UndeclaredInputPlaceholder @block 0: {{input.undeclared}} is not declared",
           "hard EmbeddingCycle @artifact: embedding cycle: ping \u2192 pong \u2192 ping \u2190 cycle closes "
           "here. [ping,pong,ping]",
       }},
  };
  const std::map<std::string, Lines> found = validate_folder(veltrix::testing::fixtures_dir() / "validate");
  for (const auto& [path, lines_expected] : expected) {
    SCOPED_TRACE(path);
    // Ends the test with the path in the trace instead of letting at() throw on a missing key.
    ASSERT_TRUE(found.contains(path));
    EXPECT_EQ(found.at(path), lines_expected);
  }
  // The loop proves that each expected path was found; equal sizes then rule out further ones. A
  // new fixture file therefore needs its own row, even if it has no findings.
  EXPECT_EQ(found.size(), expected.size());
}

// Walks both sides of the depth limit of 16. A chain of nested + 1 prompts puts nested levels
// below chain-0, so 16 still passes and 17 is too deep. In the longer chain, chain-1 has just 16
// levels below it and stays free of findings, which shows that depth is counted from the artifact
// being validated.
TEST(ValidationFixtures, GeneratedChainsFromFiles) {
  const std::string too_deep =
      "hard EmbeddingDepthExceeded @artifact: embedding expansion exceeded depth 16 \u2014 not a cycle, but "
      "unusually deep";
  for (std::size_t nested : {16u, 17u}) {
    SCOPED_TRACE(nested);
    // A new folder for each length keeps the files of one chain apart from those of the other.
    veltrix::testing::TempDir root;
    bench::write_prompt_files(root.path(), bench::embedding_chain(nested + 1));
    const std::map<std::string, Lines> found = validate_folder(root.path());
    ASSERT_EQ(found.size(), nested + 1);
    EXPECT_EQ(found.at("prompts/chain-0.md"), nested > 16 ? Lines{too_deep} : Lines{});
    EXPECT_EQ(found.at("prompts/chain-1.md"), Lines{});
  }
}

}  // namespace
}  // namespace veltrix::validate
