/*
 * Checks how classify_path turns a path below the data folder into an artifact identity, or into
 * nullopt when no artifact can live there. One test sends identities through relative_path() and
 * back; the other two are tables, one about folders and file names, one about how a path is
 * spelled. The expectations do not stop a loop, and the trace names the path of each row that
 * fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "artifact_id_printer.hpp"
#include "workspace/workspace.hpp"

namespace veltrix::workspace {
namespace {

using model::ArtifactId;
using Id = model::ArtifactId;
using Scope = model::context_scope::Context;

using namespace std::string_view_literals;

// relative_path() and classify_path have to be inverse for these identities. "a.b" shows that only
// the final extension is cut off, and an empty memory path stands for the AGENTS.md directly in
// the memories folder. Id::Context{"global"} is the values file of that folder, while
// Scope::global() is the scope its skills, commands, agents and memories belong to.
TEST(ClassifyPath, EveryCanonicalPathNamesItsIdentity) {
  const ArtifactId ids[] = {
      {Id::Content{"intro"}},
      {Id::Content{"readme"}},
      {Id::Prompt{"review"}},
      {Id::Prompt{"a.b"}},
      {Id::Flow{"onboard"}},
      {Id::Context{"team-a"}},
      {Id::Context{"global"}},
      {Id::Skill{Scope::global(), "review"}},
      {Id::Skill{Scope::named("team-a"), "review"}},
      {Id::Command{Scope::global(), "ship"}},
      {Id::Command{Scope::named("team-a"), "ship"}},
      {Id::Agent{Scope::global(), "critic"}},
      {Id::Agent{Scope::named("team-a"), "critic"}},
      {Id::Memory{Scope::global(), ""}},
      {Id::Memory{Scope::named("team-a"), ""}},
      {Id::Memory{Scope::named("team-a"), "a"}},
      {Id::Memory{Scope::global(), "a/b/c"}},
      {Id::Content{"café"}},
  };
  for (const ArtifactId& id : ids) {
    SCOPED_TRACE(id.relative_path());
    EXPECT_EQ(classify_path(id.relative_path()), id);
  }
}

// Folder names, extensions and fixed file names match by exact case and at a fixed depth, except
// below a skill or memories folder. For a memory, the folders between "memories" and "AGENTS.md"
// become its path: "memories/a/b/AGENTS.md" gives "a/b", and with none between them it is empty.
TEST(ClassifyPath, ArtifactFilesByKind) {
  struct Case {
    std::string_view path;
    std::optional<ArtifactId> id;
  };
  const Case cases[] = {
      // Only the exact name README.md is documentation.
      {"prompts/README.md", std::nullopt},
      {"contents/README.md", std::nullopt},
      {"contexts/x/agents/README.md", std::nullopt},
      {"contexts/x/commands/README.md", std::nullopt},
      {"prompts/readme.md", Id{Id::Prompt{"readme"}}},
      {"contents/Readme.md", Id{Id::Content{"Readme"}}},
      {"prompts/.md", std::nullopt},
      {"prompts/.draft.md", std::nullopt},
      {"prompts/a.MD", std::nullopt},
      {"prompts/a.txt", std::nullopt},
      {"prompts/sub/a.md", std::nullopt},
      {"prompts", std::nullopt},
      {"Prompts/a.md", std::nullopt},
      {"flows/x.yml", std::nullopt},
      {"flows/x.yaml", Id{Id::Flow{"x"}}},
      {"flows/.yaml", std::nullopt},
      {"flows/x.md", std::nullopt},
      {"contexts/x/values.yaml", Id{Id::Context{"x"}}},
      {"contexts/global/values.yaml", Id{Id::Context{"global"}}},
      {"contexts/x/other.yaml", std::nullopt},
      {"contexts/values.yaml", std::nullopt},
      {"contexts/x/values.yaml/y", std::nullopt},
      {"contexts/global/skills/s/SKILL.md", Id{Id::Skill{Scope::global(), "s"}}},
      {"contexts/x/skills/s/SKILL.md", Id{Id::Skill{Scope::named("x"), "s"}}},
      // An asset names its skill; the scan does not read it.
      {"contexts/global/skills/s/ref/guide.md", Id{Id::Skill{Scope::global(), "s"}}},
      {"contexts/x/skills/s", std::nullopt},
      {"contexts/x/skills/s/.hidden", std::nullopt},
      {"contexts/x/memories/AGENTS.md", Id{Id::Memory{Scope::named("x"), ""}}},
      {"contexts/x/memories/a/b/AGENTS.md", Id{Id::Memory{Scope::named("x"), "a/b"}}},
      {"contexts/x/memories/CLAUDE.md", std::nullopt},
      {"contexts/x/memories/a/CLAUDE.md", std::nullopt},
      {"contexts/x/memories/agents.md", std::nullopt},
      {"contexts/x/agents/a.md", Id{Id::Agent{Scope::named("x"), "a"}}},
      {"contexts/x/agents/sub/a.md", std::nullopt},
      {"contexts/x/commands/c.md", Id{Id::Command{Scope::named("x"), "c"}}},
      {"contexts/global/commands/c.md", Id{Id::Command{Scope::global(), "c"}}},
      {"contexts/x/commands/sub/c.md", std::nullopt},
      {"contexts/x/notes/c.md", std::nullopt},
      {"contexts/x", std::nullopt},
      {"other/a.md", std::nullopt},
  };
  for (const auto& [path, id] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(classify_path(path), id);
  }
}

// Doubled slashes, an inner "." and a trailing slash fold away, but ".." is refused even where
// resolving it would give a valid path, as in "prompts/../prompts/a.md".
TEST(ClassifyPath, PathSyntax) {
  struct Case {
    std::string_view path;
    std::optional<ArtifactId> id;
  };
  // One identity serves all the rows whose spelling folds to prompts/a.md.
  const std::optional<ArtifactId> a = Id{Id::Prompt{"a"}};
  // The two byte-escape rows are not UTF-8: 0xff occurs in no UTF-8 text, and 0xc3 opens a
  // two-byte character that the following "/" cannot complete. Hidden names are refused at any
  // level shown: top folder, context or memory folder.
  const Case cases[] = {
      {"prompts//a.md", a},
      {"prompts/./a.md", a},
      {"./prompts/a.md", std::nullopt},  // a "." only folds away inside the path
      {"prompts/a.md/", a},
      {"/prompts/a.md", std::nullopt},
      {"//prompts/a.md", std::nullopt},
      {"../prompts/a.md", std::nullopt},
      {"prompts/../prompts/a.md", std::nullopt},
      {"contexts/x/memories/../AGENTS.md", std::nullopt},
      {"contexts/x/skills/s/../SKILL.md", std::nullopt},
      // Only "/" separates; a backslash is no part of a plain name.
      {"prompts\\a.md", std::nullopt},
      {"prompts/sub\\a.md", std::nullopt},
      {"C:/prompts/a.md", std::nullopt},
      {"prompts/\xff.md"sv, std::nullopt},
      {"contexts/\xc3/values.yaml"sv, std::nullopt},
      {".git/prompts/a.md", std::nullopt},
      {"contexts/.x/values.yaml", std::nullopt},
      {"contexts/x/memories/.a/AGENTS.md", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [path, id] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(classify_path(path), id);
  }
}

}  // namespace
}  // namespace veltrix::workspace
