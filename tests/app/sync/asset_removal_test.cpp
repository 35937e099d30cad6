// The removal of a deleted skill asset's copies from every active target of its
// context at once, with a temporary home folder as the global auto-target.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/integration.hpp"
#include "app/sync/removal.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "core/content_hash.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::write_file;

// The same asset is named in two ways: kKey is its path inside the context folder, kCopy its path
// below a target's root. remove() passes only "docs/a.md" with the skill "s", so the removal has
// to arrive at both by itself.
constexpr std::string_view kKey = "skills/s/docs/a.md";
const fs::path kCopy = ".claude/skills/s/docs/a.md";

class AssetRemoval : public testing::SyncEventsTest {
 protected:
  void SetUp() override {
    manage_runtime(home);
    app().manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{}));
    // Only SKILL.md is written to the data folder. The skill still exists there while docs/a.md is
    // already gone, which is the situation after an asset has been deleted.
    write_file(data / "contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: d\n---\nBody\n");
    fs::create_directories(second);
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      // "at-home" points to the same folder as the auto-target, so three ids share two folders.
      // This duplicate lets the tests check that a folder is handled once, under the id
      // "global-auto".
      for (const auto& [id, path] : {std::pair{"second", second}, std::pair{"at-home", home}}) {
        PersistedTarget target;
        target.id = id;
        target.path = path.string();
        blob.by_context["global"].push_back(std::move(target));
      }
      return std::expected<void, std::string>();
    }));
    veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
    for (const auto& [id, root] : {std::pair{"global-auto", home}, std::pair{"second", second},
                                   std::pair{"at-home", home}}) {
      // Each recorded hash is taken from the same bytes that are written here, so every copy
      // matches its record. The home copy is written twice with equal content.
      write_file(root / kCopy, "asset\n");
      veltrix::sync::FileSyncSnapshot snapshot;
      snapshot.target_hash = veltrix::file_hash_for_sync("asset\n");
      state.put_file_snapshot("global", id, std::nullopt, kKey, snapshot);
    }
    ASSERT_TRUE(storage::commit_sync_state(dir / "sync-state.json", state));
  }
  // The hook is global and the last test's lambda uses this fixture's members. Left set, it would
  // run in a later test against a destroyed fixture; the destructor clears it even when an
  // assertion ends the test early.
  ~AssetRemoval() override { target_writer::target_file::testing::on_step = nullptr; }

  void accept_notice() { (*app().state<integration::ManagedFlags>()->lock())->ownership_notice_seen = true; }
  SyncRuntime& held() { return **app().state<ManagedSyncRuntime>()->lock(); }

  std::expected<void, std::string> remove() {
    const veltrix::model::ArtifactId skill{veltrix::model::ArtifactId::Skill{veltrix::model::context_scope::Context::global(), "s"}};
    return delete_asset_from_targets(app(), *app().state<ManagedSyncRuntime>(), data, skill, "docs/a.md");
  }

  // Joining the envelopes lets one search cover all events, and the text doubles as the failure
  // message.
  std::string all_sent() {
    std::string joined;
    for (const std::string& envelope : sent()) joined += envelope + "\n";
    return joined;
  }

  fs::path home = dir / "home";
  fs::path second = dir / "second";
  fs::path data = dir / "data";
};

TEST_F(AssetRemoval, TheNativeCopyLeavesEveryActiveTargetOnce) {
  accept_notice();
  ASSERT_TRUE(remove());
  // The whole skills folder must be gone and not just a.md, so the parent folders emptied by the
  // removal go too.
  EXPECT_FALSE(fs::exists(home / ".claude/skills"));
  EXPECT_FALSE(fs::exists(second / ".claude/skills"));
  // The tool's own folder stays, emptied or not.
  EXPECT_TRUE(fs::is_directory(second / ".claude"));
  EXPECT_TRUE(fs::is_directory(home / ".claude"));
  const std::string events = all_sent();
  EXPECT_NE(events.find(R"({"kind":"output_removed","target_id":"global-auto")"), std::string::npos) << events;
  EXPECT_NE(events.find(R"({"kind":"output_removed","target_id":"second")"), std::string::npos) << events;
  EXPECT_EQ(events.find("at-home"), std::string::npos) << events;
  EXPECT_EQ(events.find(R"("provider":")"), std::string::npos) << events;
  // The approval is stored per context and key rather than per target: three target ids still
  // leave one entry.
  ASSERT_EQ(held().clone.delete_approvals.size(), 1u);
  EXPECT_EQ(held().clone.delete_approvals[0].context, "global");
  EXPECT_EQ(held().clone.delete_approvals[0].prefix, kKey);
}

TEST_F(AssetRemoval, NothingHappensBeforeTheOwnershipNotice) {
  // The call succeeds although it does nothing, so its result alone does not tell whether copies
  // were removed.
  ASSERT_TRUE(remove());
  EXPECT_TRUE(fs::exists(second / kCopy));
  EXPECT_TRUE(held().clone.delete_approvals.empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(AssetRemoval, PausingKeepsTheCopiesButNotTheApproval) {
  accept_notice();
  held().paused_all = true;
  ASSERT_TRUE(remove());
  EXPECT_TRUE(fs::exists(second / kCopy));
  EXPECT_EQ(held().clone.delete_approvals.size(), 1u);
  EXPECT_TRUE(sent().empty());

  held().paused_all = false;
  // Pausing one target spares only that target: "second" keeps its copy while the home copy goes
  // in the same call.
  ASSERT_TRUE(storage::set_target_paused(dir / "sync-targets.json", "second", true));
  ASSERT_TRUE(remove());
  EXPECT_TRUE(fs::exists(second / kCopy));
  EXPECT_FALSE(fs::exists(home / kCopy));
}

TEST_F(AssetRemoval, AnUnloadableStateIsAFailurePerTarget) {
  accept_notice();
  write_file(dir / "sync-state.json", "not json");
  ASSERT_TRUE(remove());
  EXPECT_TRUE(fs::exists(second / kCopy));
  const std::vector<std::string> events = sent();
  // Two failures for three ids, because "at-home" shares its folder with "global-auto". They
  // arrive as events, while the call itself still succeeds.
  ASSERT_EQ(events.size(), 2u);
  for (const std::string& event : events) EXPECT_NE(event.find("push_failed"), std::string::npos) << event;
}

TEST_F(AssetRemoval, AFailedCommitTurnsTheRemovalsIntoFailures) {
  accept_notice();
  target_writer::target_file::testing::on_step = [&](const std::string& step) {
    // Breaking the state file at the unlink step lets the earlier load succeed and makes the later
    // commit fail. Breaking it before the call would test the load failure instead.
    if (step.starts_with("unlink ")) write_file(dir / "sync-state.json", "not json");
  };
  ASSERT_TRUE(remove());
  const std::string events = all_sent();
  EXPECT_NE(events.find("Could not record distribution: "), std::string::npos) << events;
  // A removal is announced only once it is recorded, so the failed commit must leave no
  // output_removed event.
  EXPECT_EQ(events.find("output_removed"), std::string::npos) << events;
}

}  // namespace
}  // namespace veltrix_lib::sync::apply
