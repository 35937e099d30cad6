// The mounted workspace lends a cycle its texts of the sources the cycle reads: only an
// artifact's own file at the workspace's root, and never under a lock the workspace
// mutex may not be taken under.
#include "app/sync/workspace_texts.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/workspace_state.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "core/model/artifact_id.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::workspace_texts {
namespace {

using veltrix::model::ArtifactId;
using veltrix::testing::write_file;
using Scope = veltrix::model::context_scope::Context;

class WorkspaceTexts : public veltrix_lib::sync::testing::SyncEventsTest {
 protected:
  void SetUp() override {
    write_file(data / "contexts/acme/skills/review/SKILL.md", "---\nname: review\ndescription: d\n---\nBody\n");
    write_file(data / "contexts/acme/skills/review/docs/guide.md", "# guide\n");
    write_file(data / "contexts/acme/commands/commit.md", "---\ndescription: d\n---\nBody\n");
    write_file(data / "contexts/acme/memories/AGENTS.md", "# rules\n");
    auto loaded = veltrix::workspace::Workspace::load(data.path());
    ASSERT_TRUE(loaded);
    workspace = app().manage(std::make_shared<commands::ManagedWorkspace>(std::move(*loaded)));
    manage_runtime();
  }

  // What `mounted` lends for `keys` of acme under `root`, each text's buffer or null.
  std::vector<const char*> lent(const std::filesystem::path& root, const std::vector<std::string>& keys) {
    std::vector<const std::string*> named;
    for (const std::string& key : keys) named.push_back(&key);
    std::vector<veltrix::SharedText> texts(keys.size());
    mounted(app())(root, "acme", named, texts);
    std::vector<const char*> buffers;
    for (const veltrix::SharedText& text : texts) buffers.push_back(text.empty() ? nullptr : text.data());
    return buffers;
  }
  const char* entry_buffer(const ArtifactId& id) {
    auto held = workspace->lock();
    return (*held)->get_entry(id)->text.data();
  }

  veltrix::testing::TempDir data;
  std::shared_ptr<commands::ManagedWorkspace> workspace;
};

TEST_F(WorkspaceTexts, LendsAnArtifactsOwnFileAtTheMountedRootOnly) {
  const std::vector<std::string> keys = {"skills/review/SKILL.md", "skills/review/docs/guide.md", "commands/commit.md",
                                         "memories/AGENTS.md", "agents/missing.md", "commands/../commands/commit.md"};
  const std::vector<const char*> expected = {entry_buffer(ArtifactId{ArtifactId::Skill{Scope::named("acme"), "review"}}),
                                             nullptr,
                                             entry_buffer(ArtifactId{ArtifactId::Command{Scope::named("acme"), "commit"}}),
                                             entry_buffer(ArtifactId{ArtifactId::Memory{Scope::named("acme"), ""}}),
                                             nullptr,
                                             nullptr};
  EXPECT_EQ(lent(data.path(), keys), expected);
  EXPECT_EQ(lent(dir.path(), keys), std::vector<const char*>(keys.size(), nullptr));
  // A thread holding the sync runtime mutex may not take the workspace's: it is lent nothing.
  auto held = app().state<ManagedSyncRuntime>()->lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(lent(data.path(), keys), std::vector<const char*>(keys.size(), nullptr));
}

TEST_F(WorkspaceTexts, NoneWithoutAWorkspace) {
  restart();
  EXPECT_FALSE(mounted(app()));
}

}  // namespace
}  // namespace veltrix_lib::sync::workspace_texts
