// Where each data-folder file lands per provider layout, and the pointer copy of a
// named context's memory.
#include "app/data/target_layout.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/data/paths.hpp"
#include "core/content_hash.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync {
namespace {

using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// One provider's cell in the layout table. The conversion defaults to verbatim, so a row names one
// only where the content is rewritten on the way.
struct Place {
  std::string target_relative;
  CopyConversion conversion = CopyConversion::verbatim;
};
using MaybePlace = std::optional<Place>;

// Reduces a mapping to the two fields the table compares. A key that maps nowhere becomes an empty
// optional, so a refusal is compared like any other cell.
MaybePlace place(Provider provider, std::string_view key) {
  auto mapping = map_for_push(provider, key);
  if (!mapping) return std::nullopt;
  return Place{mapping->target_relative.string(), mapping->conversion};
}

// Comparing two MaybePlace values ends here once both hold a Place; std::optional settles the
// empty cases itself. A field added to Place has to be added here too, or a difference in it
// passes unseen.
bool operator==(const Place& a, const Place& b) {
  return a.target_relative == b.target_relative && a.conversion == b.conversion;
}

// GoogleTest prints an optional through its value's printer.
void PrintTo(const Place& p, std::ostream* os) {
  *os << p.target_relative << " #" << static_cast<int>(p.conversion);
}

TEST(MapForPush, EveryLayoutRow) {
  const auto none = MaybePlace{};
  const auto toml = CopyConversion::codex_agent_toml;
  const auto gravity = CopyConversion::antigravity_agent;
  struct Case {
    std::string_view key;
    MaybePlace claude, codex, antigravity;
  };
  // The context name matters as well as the folder: memories/AGENTS.md of global goes to
  // .claude/CLAUDE.md, while that of acme goes to CLAUDE.md at the target's root. An agent file
  // named just ".md" has no stem to convert, and maps for claude alone. In the last rows the hex
  // escapes end at the dot, which is no hex digit.
  const Case cases[] = {
      {"contexts/acme/skills/review/SKILL.md", Place{".claude/skills/review/SKILL.md"},
       Place{".agents/skills/review/SKILL.md"}, none},
      {"contexts/global/skills/review/SKILL.md", Place{".claude/skills/review/SKILL.md"},
       Place{".agents/skills/review/SKILL.md"}, Place{".gemini/config/skills/review/SKILL.md"}},
      {"contexts/acme/skills/r/assets/a.png", Place{".claude/skills/r/assets/a.png"},
       Place{".agents/skills/r/assets/a.png"}, none},
      {"contexts/acme/skills/notes.md", none, none, none},
      {"contexts/acme/agents/planner.md", Place{".claude/agents/planner.md"},
       Place{".codex/agents/planner.toml", toml}, Place{".agents/agents/planner.md", gravity}},
      {"contexts/global/agents/planner.md", Place{".claude/agents/planner.md"},
       Place{".codex/agents/planner.toml", toml}, Place{".gemini/config/agents/planner.md", gravity}},
      {"contexts/acme/agents/.md", Place{".claude/agents/.md"}, none, none},
      {"contexts/acme/agents/planner.txt", Place{".claude/agents/planner.txt"}, none, none},
      {"contexts/acme/agents/team/planner.md", none, none, none},
      {"contexts/acme/commands/git/commit.md", none, none, none},
      {"contexts/acme/commands/commit.md", Place{".claude/commands/commit.md"}, none, none},
      {"contexts/global/memories/AGENTS.md", Place{".claude/CLAUDE.md"}, Place{".codex/AGENTS.md"},
       Place{".gemini/AGENTS.md"}},
      {"contexts/global/memories/src/AGENTS.md", none, none, none},
      {"contexts/acme/memories/AGENTS.md", Place{"CLAUDE.md"}, Place{"AGENTS.md"}, none},
      {"contexts/acme/memories/src/api/AGENTS.md", Place{"src/api/CLAUDE.md"}, Place{"src/api/AGENTS.md"}, none},
      {"contexts/acme/memories/CLAUDE.md", none, none, none},
      {"contexts/acme/memories/agents.md", none, none, none},
      {"Contexts/acme/skills/a/SKILL.md", none, none, none},
      {"contexts/acme/prompts/a.md", none, none, none},
      {"contexts/acme/skills", none, none, none},
      // Inner "." and empty components are dropped; everything else unsafe maps nowhere.
      {"contexts/acme/./skills//a/b.md", Place{".claude/skills/a/b.md"}, Place{".agents/skills/a/b.md"}, none},
      {"./contexts/acme/skills/a/b.md", none, none, none},
      {"/contexts/acme/skills/a/b.md", none, none, none},
      {"contexts/acme/skills/a/../../x.md", none, none, none},
      {"contexts/acme/skills/x/..\\..\\..\\evil", none, none, none},
      {"contexts\\acme\\skills\\a\\b.md", none, none, none},
      {"contexts/acme/skills/a/line\nfeed.md", none, none, none},
      {"contexts/acme/skills/a/del\x7f.md", none, none, none},
      {"contexts/acme/skills/a/bad\xff.md", none, none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(place(Provider::claude, c.key), c.claude);
    EXPECT_EQ(place(Provider::codex, c.key), c.codex);
    EXPECT_EQ(place(Provider::antigravity, c.key), c.antigravity);
  }
}

TEST(MapForPush, GivesTheContextAndTheContextRelativeKey) {
  // The "." and the empty component must vanish from the context-relative key as well, not just
  // from the target path.
  auto mapping = map_for_push(Provider::codex, "contexts/acme/./skills//a/b.md");
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->context, "acme");
  EXPECT_EQ(mapping->relative, "skills/a/b.md");
  EXPECT_EQ(commands::target_path_of_context_file(Provider::codex, "acme", "agents/p.md"),
            std::filesystem::path(".codex/agents/p.toml"));
  EXPECT_EQ(commands::claude_target_path_of_context_file("acme", "memories/x/AGENTS.md"),
            std::filesystem::path("x/CLAUDE.md"));
  EXPECT_EQ(commands::claude_target_path_of_context_file("acme", "memories/x/CLAUDE.md"), std::nullopt);
}

TEST(AgentsPointer, ExpectedHashIsThePointersForNamedMemoriesOnly) {
  EXPECT_EQ(agents_pointer_hash(), veltrix::file_hash_for_sync("@AGENTS.md\n"));
  // A global memory keeps the hash of its source. The copy for a named context holds the pointer
  // line whatever the source says, so "source" is replaced there, and a skill of the same context
  // is left alone.
  EXPECT_EQ(expected_claude_copy_hash("global", "memories/AGENTS.md", "source"), "source");
  EXPECT_EQ(expected_claude_copy_hash("acme", "memories/AGENTS.md", "source"), agents_pointer_hash());
  EXPECT_EQ(expected_claude_copy_hash("acme", "skills/a/SKILL.md", "source"), "source");
}

TEST(AgentsPointer, SiblingMustBeARegularFile) {
  TempDir target;
  // A skill needs no AGENTS.md beside it, so the answer is true although the target is still
  // empty.
  EXPECT_TRUE(agents_md_sibling_present("acme", "skills/a/SKILL.md", target.path(), ".claude/skills/a/SKILL.md"));
  EXPECT_FALSE(agents_md_sibling_present("acme", "memories/AGENTS.md", target.path(), "CLAUDE.md"));
  std::filesystem::create_directory(target / "AGENTS.md");
  EXPECT_FALSE(agents_md_sibling_present("acme", "memories/AGENTS.md", target.path(), "CLAUDE.md"));
  write_file(target / "src/AGENTS.md", "text");
  // The sibling is looked for next to the copy: src/CLAUDE.md is satisfied by src/AGENTS.md, even
  // though AGENTS.md at the root is still a directory.
  EXPECT_TRUE(agents_md_sibling_present("acme", "memories/src/AGENTS.md", target.path(), "src/CLAUDE.md"));
}

TEST(AgentsPointer, CopyIsReadOnlyFromARegularFile) {
  TempDir target;
  struct Case {
    const char* name;
    std::string_view bytes;
    bool pointer;
  };
  // The pointer is recognised with a line feed, with CRLF and with no line ending, so a copy whose
  // ending was changed still counts as one.
  for (auto [name, bytes, pointer] : {Case{"lf", "@AGENTS.md\n", true}, Case{"crlf", "@AGENTS.md\r\n", true},
                                      Case{"bare", "@AGENTS.md", true}, Case{"text", "# memory\n", false}}) {
    SCOPED_TRACE(name);
    write_file(target / name, bytes);
    EXPECT_EQ(is_agents_pointer_copy("acme", "memories/AGENTS.md", target / name), pointer);
    EXPECT_FALSE(is_agents_pointer_copy("global", "memories/AGENTS.md", target / name));
  }
  EXPECT_FALSE(is_agents_pointer_copy("acme", "memories/AGENTS.md", target / "missing"));
  // The link leads to "lf", whose bytes are a pointer, so the refusal comes from the link itself
  // and not from what it leads to.
  std::filesystem::create_symlink(target / "lf", target / "link");
  EXPECT_FALSE(is_agents_pointer_copy("acme", "memories/AGENTS.md", target / "link"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here: a check
  // that opened it before looking at its type would hang.
  ASSERT_EQ(::mkfifo((target / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(is_agents_pointer_copy("acme", "memories/AGENTS.md", target / "fifo"));
}

}  // namespace
}  // namespace veltrix_lib::sync
