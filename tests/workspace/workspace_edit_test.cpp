/*
 * Checks edits to a Workspace in memory: putting and removing texts, dropping a context and
 * renaming a scope. The first test starts empty and follows edits into the corpus and reference
 * index, which is where reindex() comes in. The others start from files loaded by the fixture and
 * mostly compare the whole set of keys, with entries and non-UTF-8 marks in one sorted list, so
 * that a key lost or added by mistake shows as well as the one under test.
 */
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"
#include "workspace_files.hpp"

namespace veltrix::workspace {
namespace {

namespace fs = std::filesystem;
using model::ArtifactId;
using Id = model::ArtifactId;
using Scope = model::context_scope::Context;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using namespace fixtures;

// The nanoseconds are not zero, so an entry that kept only whole seconds would fail the comparison
// after remove().
constexpr platform::FileTime kTime{1'700'000'000, 5};

// The steps build on one another: each reindex() makes the edits before it visible, and the next
// step starts from that state.
TEST(WorkspaceEdit, ReindexFollowsPutAndRemove) {
  Workspace workspace;
  workspace.put_text(Id{Id::Content{"intro"}}, content_text("intro"), kTime);
  workspace.put_text(Id{Id::Prompt{"a"}}, prompt_text("a", "<!-- block: content_ref slug=intro -->\n"), kTime);
  // Edits alone leave the corpus as it was.
  EXPECT_FALSE(workspace.corpus().has_content("intro"));
  EXPECT_THAT(workspace.reference_index(), IsEmpty());

  workspace.reindex();
  EXPECT_TRUE(workspace.corpus().has_content("intro"));
  const ArtifactId intro{Id::Content{"intro"}};
  // The prompt's only block refers to the content, which makes exactly one referrer.
  ASSERT_EQ(resolve::Corpus::referrers(workspace.reference_index(), intro).size(), 1U);
  // This reference is built by hand to match the prompt's first block, index 0. It is whole while
  // "intro" exists; the same value is asked again after the removal.
  EXPECT_FALSE(workspace.corpus().is_broken(
      resolve::Reference{.site = {resolve::RefSite::Block{0}}, .target = intro, .kind = resolve::RefKind::ContentRef}));

  const auto removed = workspace.remove(intro);
  ASSERT_TRUE(removed.has_value());
  // remove() hands back the entry it took, with text and time. A second call finds nothing and
  // gives nullopt instead of failing.
  EXPECT_EQ(*removed, (WorkspaceEntry{content_text("intro"), kTime}));
  EXPECT_EQ(workspace.remove(intro), std::nullopt);
  workspace.reindex();
  EXPECT_FALSE(workspace.corpus().has_content("intro"));
  EXPECT_TRUE(workspace.corpus().is_broken(
      resolve::Reference{.site = {resolve::RefSite::Block{0}}, .target = intro, .kind = resolve::RefKind::ContentRef}));

  // A replaced text is parsed anew.
  workspace.put_text(Id{Id::Prompt{"a"}}, prompt_text("a"), platform::FileTime{2, 0});
  // The new text has no block, so the old reference to "intro" must leave the index although the
  // prompt itself stays.
  workspace.reindex();
  EXPECT_THAT(workspace.reference_index(), IsEmpty());
  ASSERT_NE(workspace.get_entry(Id{Id::Prompt{"a"}}), nullptr);
  EXPECT_EQ(workspace.get_entry(Id{Id::Prompt{"a"}})->mtime, (platform::FileTime{2, 0}));
}

// A data folder with files in three scopes, two of them not UTF-8.
class ScopedFiles : public ::testing::Test {
 protected:
  // Scope y has no values.yaml, so it exists only through its agent and command, and a content
  // shares the slug x with a context. The byte 0xff is never valid UTF-8, which turns the two
  // commands into marks instead of entries. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    write_file(dir_ / "contexts" / "x" / "values.yaml", context_text("x"));
    write_file(dir_ / "contexts" / "global" / "values.yaml", context_text("global"));
    write_file(dir_ / "contexts" / "x" / "skills" / "s" / "SKILL.md", "skill");
    write_file(dir_ / "contexts" / "global" / "skills" / "s" / "SKILL.md", "skill");
    write_file(dir_ / "contexts" / "x" / "commands" / "c.md", "\xff not text");
    write_file(dir_ / "contexts" / "x" / "memories" / "a" / "AGENTS.md", "memory");
    write_file(dir_ / "contexts" / "y" / "agents" / "g.md", "agent");
    write_file(dir_ / "contexts" / "y" / "commands" / "c.md", "\xff not text");
    write_file(dir_ / "contents" / "x.md", content_text("x"));
    auto loaded = Workspace::load(dir_.path());
    ASSERT_TRUE(loaded) << loaded.error().message();
    workspace_ = std::move(*loaded);
  }

  TempDir dir_;
  Workspace workspace_;
};

// These are the texts keys_of() produces, so the "non-utf8 " prefix has to stay the same in both
// places.
const std::string kContextX = model::id_text(Id{Id::Context{"x"}});
const std::string kContextGlobal = model::id_text(Id{Id::Context{"global"}});
const std::string kSkillX = model::id_text(Id{Id::Skill{Scope::named("x"), "s"}});
const std::string kSkillGlobal = model::id_text(Id{Id::Skill{Scope::global(), "s"}});
const std::string kCommandX = "non-utf8 " + model::id_text(Id{Id::Command{Scope::named("x"), "c"}});
const std::string kMemoryX = model::id_text(Id{Id::Memory{Scope::named("x"), "a"}});
const std::string kAgentY = model::id_text(Id{Id::Agent{Scope::named("y"), "g"}});
const std::string kCommandY = "non-utf8 " + model::id_text(Id{Id::Command{Scope::named("y"), "c"}});
const std::string kContentX = model::id_text(Id{Id::Content{"x"}});

// keys_of() returns a sorted list and ElementsAreArray compares in order, so expected lists are
// sorted too. The parameter is a copy, which leaves the caller's list as it was.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::ranges::sort(texts);
  return texts;
}

TEST_F(ScopedFiles, RemoveContextDropsTheContextAndItsNamedScope) {
  struct Case {
    std::string_view slug;
    std::vector<std::string> left;
  };
  const std::vector<std::string> all = {kContextX, kContextGlobal, kSkillX,  kSkillGlobal, kCommandX,
                                        kMemoryX,  kAgentY,        kCommandY, kContentX};
  // This pins the starting set of nine keys; without it a wrong load would look like a wrong
  // removal in every case below.
  ASSERT_THAT(keys_of(workspace_), ElementsAreArray(sorted(all)));
  // Slug x takes four of the nine keys: its context, skill, memory and the mark of its command.
  // Slug y takes two although it has no values file, and "global" takes only the values file,
  // leaving the global skill.
  const Case cases[] = {
      // A content of the same slug is no part of the context.
      {"x", {kContextGlobal, kSkillGlobal, kAgentY, kCommandY, kContentX}},
      {"y", {kContextX, kContextGlobal, kSkillX, kSkillGlobal, kCommandX, kMemoryX, kContentX}},
      // The built-in scope is never a named one.
      {"global", {kContextX, kSkillX, kSkillGlobal, kCommandX, kMemoryX, kAgentY, kCommandY, kContentX}},
      {"absent", all},
  };
  for (const auto& [slug, left] : cases) {
    SCOPED_TRACE(slug);
    // Each case works on its own copy, so no removal carries over to the next row.
    Workspace workspace = workspace_;
    workspace.remove_context(slug);
    EXPECT_THAT(keys_of(workspace), ElementsAreArray(sorted(left)));
  }
}

TEST_F(ScopedFiles, RenameContextScopeRekeysTheNamedScopeOnly) {
  const std::string skill_z = model::id_text(Id{Id::Skill{Scope::named("z"), "s"}});
  const std::string memory_z = model::id_text(Id{Id::Memory{Scope::named("z"), "a"}});
  const std::string agent_z = model::id_text(Id{Id::Agent{Scope::named("z"), "g"}});
  const std::string command_z = "non-utf8 " + model::id_text(Id{Id::Command{Scope::named("z"), "c"}});
  struct Case {
    std::string_view from;
    std::string_view to;
    std::vector<std::string> keys;
  };
  const std::vector<std::string> all = {kContextX, kContextGlobal, kSkillX,  kSkillGlobal, kCommandX,
                                        kMemoryX,  kAgentY,        kCommandY, kContentX};
  // Renaming "global" moves nothing, because the global scope is not a scope named "global". The
  // row from x to x guards against an entry being lost when its old and new key are equal.
  const Case cases[] = {
      // The context's own values file keeps its key; the caller moves it.
      {"x", "z",
       {kContextX, kContextGlobal, skill_z, kSkillGlobal, command_z, memory_z, kAgentY, kCommandY, kContentX}},
      {"y", "z",
       {kContextX, kContextGlobal, kSkillX, kSkillGlobal, kCommandX, kMemoryX, agent_z, command_z, kContentX}},
      {"global", "z", all},
      {"absent", "z", all},
      {"x", "x", all},
  };
  for (const auto& [from, to, expected] : cases) {
    SCOPED_TRACE(std::string(from) + " -> " + std::string(to));
    Workspace workspace = workspace_;
    workspace.rename_context_scope(from, to);
    EXPECT_THAT(keys_of(workspace), ElementsAreArray(sorted(expected)));
  }

  // The key lists show only identities, so this checks that the text moved along with its key.
  Workspace workspace = workspace_;
  workspace.rename_context_scope("x", "z");
  const WorkspaceEntry* memory = workspace.get_entry(Id{Id::Memory{Scope::named("z"), "a"}});
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->text, "memory");
}

// Skill s exists in both scopes here, and the one moved from x wins: "old" gives way to "skill".
// Command c is marked in both, and the mark is still there under y after the move.
TEST_F(ScopedFiles, ARekeyedEntryReplacesOneUnderTheNewScope) {
  workspace_.put_text(Id{Id::Skill{Scope::named("y"), "s"}}, std::string("old"), kTime);
  workspace_.rename_context_scope("x", "y");
  const WorkspaceEntry* skill = workspace_.get_entry(Id{Id::Skill{Scope::named("y"), "s"}});
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(skill->text, "skill");
  EXPECT_TRUE(workspace_.is_non_utf8(Id{Id::Command{Scope::named("y"), "c"}}));
}

// A mark and an entry exclude each other: putting text turns the mark into an entry. Removing a
// marked artifact returns nullopt, since no text was kept for it, yet it does clear the mark.
TEST_F(ScopedFiles, PutAndRemoveClearTheNonUtf8Mark) {
  const ArtifactId command_x{Id::Command{Scope::named("x"), "c"}};
  const ArtifactId command_y{Id::Command{Scope::named("y"), "c"}};
  ASSERT_TRUE(workspace_.is_non_utf8(command_x));
  workspace_.put_text(command_x, std::string("now text"), kTime);
  EXPECT_FALSE(workspace_.is_non_utf8(command_x));
  ASSERT_NE(workspace_.get_entry(command_x), nullptr);
  EXPECT_EQ(workspace_.get_entry(command_x)->text, "now text");

  EXPECT_EQ(workspace_.remove(command_y), std::nullopt);
  EXPECT_FALSE(workspace_.is_non_utf8(command_y));
}

}  // namespace
}  // namespace veltrix::workspace
