/*
 * Tests the readers and writers of four kinds of Markdown file, and the probe that looks only for
 * a draft flag. Each reader is paired with its writer as a text-to-text function in kKinds, and
 * the fixture, failure and repair tests run over that table. Reading goes from fence to YAML to
 * record plus body, and a failure on either side comes back as a FrontmatterError. The probe
 * returns a plain bool, so a text it can't read counts as not a draft.
 */
#include "core/parser/markdown.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/unicode.hpp"
#include "support/build_paths.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using parser::FrontmatterError;

// Reads a file of `kind` and writes it back: the written text, or the failure.
using RoundTrip = std::function<std::expected<std::string, FrontmatterError>(std::string_view)>;

// Hides the record type R, so that kinds with different records fit in one table. R is deduced
// from both function pointers, so a reader paired with the writer of another record does not
// compile.
template <class R>
RoundTrip round_trip(std::expected<R, FrontmatterError> (*read)(std::string_view),
                     std::expected<std::string, FrontmatterError> (*format)(const R&)) {
  // The pointers are captured by value because the returned function outlives this call. A read
  // error is passed on before the writer runs, so a caller sees the reader's message unchanged.
  return [read, format](std::string_view text) -> std::expected<std::string, FrontmatterError> {
    auto record = read(text);
    if (!record) return std::unexpected(record.error());
    return format(*record);
  };
}

// The folder is both the fixture directory below `artifacts` and the name by which the failure
// cases choose a kind.
struct Kind {
  std::string_view folder;
  RoundTrip trip;
};

// The order matters: the repair test pairs its texts with these entries by index.
const Kind kKinds[] = {
    {"content", round_trip(&read_content, &format_content_frontmatter)},
    {"skill", round_trip(&read_skill, &format_skill_frontmatter)},
    {"command", round_trip(&read_command, &format_command_frontmatter)},
    {"agent", round_trip(&read_agent, &format_agent_frontmatter)},
};

// Every fixture reads and writes back as its `.canonical.md` twin, or as itself
// when it is already canonical; a canonical file always writes back unchanged.
TEST(MarkdownFiles, FixturesWriteBackInTheCanonicalForm) {
  for (const auto& kind : kKinds) {
    fs::path folder = veltrix::testing::fixtures_dir() / "artifacts" / kind.folder;
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      // Twins are skipped as inputs here and read through their source file below.
      if (name.ends_with(".canonical.md")) continue;
      SCOPED_TRACE(std::string(kind.folder) + "/" + name);
      ++seen;
      fs::path canonical_path = entry.path();
      // Only the last extension is replaced, so `a.md` gives `a.canonical.md`.
      canonical_path.replace_extension(".canonical.md");
      std::string text = testing::read_file(entry.path());
      std::string canonical = fs::exists(canonical_path) ? testing::read_file(canonical_path) : text;
      auto written = kind.trip(text);
      ASSERT_TRUE(written.has_value()) << written.error().message();
      EXPECT_EQ(*written, canonical);
      // The second trip starts from the expected text, not from what was just written, and checks
      // that the canonical form is a fixed point.
      auto again = kind.trip(canonical);
      ASSERT_TRUE(again.has_value()) << again.error().message();
      EXPECT_EQ(*again, canonical);
    }
    // An empty folder would run no check at all and still pass, so at least one fixture must have
    // been seen.
    EXPECT_GE(seen, 1u);
  }
}

TEST(MarkdownFiles, ReadersGiveTheBody) {
  auto content = read_content("---\nslug: s\ntitle: t\ndescription: d\n---\n\nBody\n");
  ASSERT_THAT(content, Succeeds());
  EXPECT_EQ(content->body, "Body\n");
  EXPECT_EQ(content->slug, "s");
  // One blank line after the closing fence is a separator and is dropped, with CRLF as with LF.
  // Two blank lines stand here, so the body keeps the second as its leading `\r\n`.
  auto crlf = read_skill("---\r\nname: n\r\ndescription: d\r\n---\r\n\r\n\r\nBody\r\n");
  ASSERT_TRUE(crlf.has_value()) << crlf.error().message();
  EXPECT_EQ(crlf->body, "\r\nBody\r\n");
  // A closing fence that ends the file without a line break still counts and leaves an empty body.
  EXPECT_EQ(read_agent("---\nname: n\ndescription: d\n---")->body, "");
  EXPECT_EQ(read_command("---\ndescription: d\n---\nText\n")->body, "Text\n");
  // A fence line inside a block scalar still closes the front matter.
  auto cut = read_command("---\ndescription: |\n  a\n---\n  b\n---\n");
  ASSERT_THAT(cut, Succeeds());
  EXPECT_EQ(cut->description, "a\n");
  EXPECT_EQ(cut->body, "  b\n---\n");
  // A byte-order mark is the file's encoding mark: the fence after it opens the front
  // matter, for every reader and the draft probe alike.
  auto marked = read_command("\xEF\xBB\xBF---\ndescription: d\nallowed-tools: Read\n---\n\nText\n");
  ASSERT_THAT(marked, Succeeds());
  EXPECT_EQ(marked->description, "d");
  EXPECT_EQ(marked->body, "Text\n");
  EXPECT_TRUE(read_draft_flag("\xEF\xBB\xBF---\ndraft: true\n---\n"));
}

TEST(MarkdownFiles, FailureTexts) {
  struct Case {
    std::string_view folder;
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"content", "", "missing or unterminated `---` frontmatter fence"},
      {"content", "---", "missing or unterminated `---` frontmatter fence"},
      {"content", "---\nslug: s\n", "missing or unterminated `---` frontmatter fence"},
      {"content", "\xEF\xBB\xBF# Body\n---\nslug: s\n---\n", "missing or unterminated `---` frontmatter fence"},
      {"content", "\xEF\xBB\xBF\xEF\xBB\xBF---\nslug: s\n---\n", "missing or unterminated `---` frontmatter fence"},
      {"content", "Body only\n", "missing or unterminated `---` frontmatter fence"},
      {"content", "---\n---\n", "YAML error: missing field `slug`"},
      {"skill", "---\n---\n", "YAML error: missing field `name`"},
      {"skill", "---\n# just a note\n---\n", "YAML error: missing field `name`"},
      {"agent", "---\n---\n", "YAML error: missing field `name`"},
      {"command", "---\n---\n", "YAML error: missing field `description`"},
      {"content", "---\nslug: s\ntitle: t\ndescription: d\ntype: XML\n---\n",
       "YAML error: unknown variant `XML`, expected `simple` or `xml`"},
      {"command", "---\ndescription: x\nargument-hint: [pr-number]\n---\n",
       "YAML error: invalid type: sequence, expected a string at line 2 column 16"},
      // The repair fixes the second line but not the first mistake, so the failure
      // reported is the one of the text as written.
      {"agent", "---\nname: n\ndescription: Use when: asked\ntools: [a, b]\n---\n",
       "YAML error: mapping values are not allowed in this context at line 2 column 22"},
      {"skill", "---\nname: s\ndescription: a: b\ndescription: c\n---\n",
       "YAML error: mapping values are not allowed in this context at line 2 column 15"},
  };
  // A case runs only through the kind whose folder it names, since the first missing field
  // differs: `slug` for a content, `name` for a skill, `description` for a command.
  for (const auto& [folder, text, message] : cases) {
    SCOPED_TRACE(text);
    for (const auto& kind : kKinds) {
      if (kind.folder != folder) continue;
      auto written = kind.trip(text);
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message(), message);
    }
  }
}

TEST(MarkdownFiles, RepairHelpsEveryKindButLeavesTheTextAlone) {
  const std::string_view texts[] = {
      "---\nslug: s\ntitle: t\ndescription: Use when: asked\n---\n\nB\n",
      "---\nname: n\ndescription: Use when: asked\n---\n\nB\n",
      "---\ndescription: Use when: asked\n---\n\nB\n",
      "---\nname: n\ndescription: Use when: asked\n---\n\nB\n",
  };
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    SCOPED_TRACE(kKinds[i].folder);
    auto written = kKinds[i].trip(texts[i]);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    // The unquoted `: ` inside the value is not valid YAML, so the first reading fails and the
    // repaired one supplies the value. The writer then quotes it, which makes the written file
    // readable without repair.
    EXPECT_NE(written->find("description: 'Use when: asked'\n"), std::string::npos) << *written;
  }
  auto content = read_content(texts[0]);
  ASSERT_THAT(content, Succeeds());
  EXPECT_EQ(content->description, "Use when: asked");
}

TEST(MarkdownFiles, DraftProbe) {
  struct Case {
    std::string_view text;
    bool draft;
  };
  const Case cases[] = {
      {"---\ndraft: true\n---\n", true},
      {"---\nname: x\ndraft: True\n---\nbody", true},
      {"---\ndraft: TRUE\n---\n", true},
      {"---\ndraft: !flag true\n---\n", true},
      {"---\ndescription: Use when: asked\ndraft: true\n---\n", true},
      {"---\ndraft: \"true\"\n---\n", false},
      {"---\ndraft: yes\n---\n", false},
      {"---\ndraft: 1\n---\n", false},
      {"---\ndraft:\n---\n", false},
      {"---\ndraft: [true]\n---\n", false},
      {"---\ndraft: false\n---\n", false},
      {"---\nname: x\n---\n", false},
      {"---\ndraft: true\ndraft: true\n---\n", false},
      {"---\n- draft\n---\n", false},
      {"---\ndraft: true\n", false},
      {"draft: true\n", false},
      // Other keys are skipped unread: their duplicates and tags do no harm.
      {"---\nx: 1\nx: !t 2\ndraft: true\n---\n", true},
      {"---\ndraft: true\nbroken: [\n---\n", false},
      // A key that only its escapes spell `draft` is the flag all the same.
      {"---\n\"dr\\x61ft\": true\n---\n", true},
      {"---\n\"\\u0064raft\": true\n---\n", true},
      {"---\n? \"dr\\\n  aft\"\n: true\n---\n", true},
      {"---\nname: x\ndescription: \"a \\\"quoted\\\" word\"\n---\n", false},
      {"---\n\"dr\\x61ft\": false\n---\n", false},
  };
  for (const auto& [text, draft] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_draft_flag(text), draft);
  }
}

// A file's bytes: valid text is read as it stands, other bytes as their lossy decoding.
TEST(MarkdownFiles, DraftFlagOfBytesReadsInvalidTextAsDecoded) {
  // The byte 0xFF never occurs in UTF-8, so the cases holding it take the decoding path. It stands
  // once in the body and once in a value before the flag, and neither place may hide the flag.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"---\ndraft: true\n---\nbody", true},
      {"---\ndraft: true\n---\n\xff body", true},
      {"---\nname: \xff\ndraft: true\n---\n", true},
      {"---\nname: \xff\n---\n", false},
  };
  for (const auto& [bytes, draft] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(read_draft_flag_of_bytes(bytes), draft);
    // Ties the two entry points together: for valid and invalid bytes alike, the result must equal
    // decoding first and probing afterwards.
    EXPECT_EQ(read_draft_flag_of_bytes(bytes), read_draft_flag(platform::decode_lossy(bytes)));
  }
}

TEST(MarkdownFiles, WriterFailureIsAYamlError) {
  model::Command command;
  // The record is built by hand because the bad byte has to reach the writer directly, without
  // passing a reader. The writer reports it as an error instead of writing the byte out.
  command.description = "\xff";
  auto written = format_command_frontmatter(command);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, FrontmatterError::Kind::Yaml);
  EXPECT_EQ(written.error().message(), "YAML error: a text to write is not valid UTF-8");
}

}  // namespace
}  // namespace veltrix
