// The commit messages a publication composes: every kind's label and every side file's
// rule, and a rename's arrow.
#include "app/pr/create/messages.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::pr::create {
namespace {

namespace scope = veltrix::model::context_scope;
using veltrix::model::ArtifactId;

// Verb 0 reads as Create, 1 as Update and 2 as Delete. With an id the text is built from its kind
// and name, and the path stays empty here; without one the path alone picks the text.
TEST(CommitMessages, EachKindAndEachSideFileHasItsText) {
  const auto named = scope::Context::named("docs");
  struct Case {
    int verb;
    std::optional<ArtifactId> id;
    std::string path;
    std::string message;
  };
  for (const auto& [verb, id, path, message] : {
           // A memory with an empty name is shown as AGENTS.md. A context's side file counts only
           // directly under one folder: contexts/docs/origins.yaml gives "origins: docs", while
           // contexts/a/b/origins.yaml has a folder too many and falls through to the categories
           // registry text.
           Case{0, ArtifactId{ArtifactId::Content{"intro"}}, "", "Create content: intro"},
           Case{1, ArtifactId{ArtifactId::Flow{"ship"}}, "", "Update flow: ship"},
           Case{2, ArtifactId{ArtifactId::Context{"docs"}}, "", "Delete context: docs"},
           Case{0, ArtifactId{ArtifactId::Skill{named, "review"}}, "", "Create skill: review"},
           Case{1, ArtifactId{ArtifactId::Command{named, "fix"}}, "", "Update command: fix"},
           Case{2, ArtifactId{ArtifactId::Agent{scope::Context::global(), "bot"}}, "", "Delete agent: bot"},
           Case{1, ArtifactId{ArtifactId::Memory{named, "team/notes"}}, "", "Update memory: team/notes"},
           Case{2, ArtifactId{ArtifactId::Memory{named, ""}}, "", "Delete memory: AGENTS.md"},
           Case{1, std::nullopt, "memory-meta.yaml", "Update memory metadata"},
           Case{0, std::nullopt, "workflow-type-denylist.yaml", "Create workflow-type denylist"},
           Case{1, std::nullopt, "contexts/docs/workflow-type.json", "Update workflow type: docs"},
           Case{2, std::nullopt, "contexts/docs/origins.yaml", "Delete origins: docs"},
           Case{1, std::nullopt, "categories.yaml", "Update categories registry"},
           Case{0, std::nullopt, "contexts/a/b/origins.yaml", "Create categories registry"},
       }) {
    // Each message is unique in the table, so it identifies the row that failed.
    SCOPED_TRACE(message);
    EXPECT_EQ(auto_message(verb, id, path), message);
  }
}

// Only one kind word is printed, followed by the old name, the arrow and the new name.
TEST(CommitMessages, ARenameNamesTheOldKindAndBothNames) {
  EXPECT_EQ(auto_rename_message(ArtifactId{ArtifactId::Prompt{"old-name"}}, ArtifactId{ArtifactId::Prompt{"new-name"}}),
            "Rename prompt: old-name \u2192 new-name");
  const auto global = scope::Context::global();
  EXPECT_EQ(auto_rename_message(ArtifactId{ArtifactId::Memory{global, ""}}, ArtifactId{ArtifactId::Memory{global, "a"}}),
            "Rename memory: AGENTS.md \u2192 a");
}

}  // namespace
}  // namespace veltrix_lib::pr::create
