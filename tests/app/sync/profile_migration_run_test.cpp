// Runs of the profile migration and of the placement of unreached copies in one
// application, on a real clone folder and real profile files: the unfinished flag, what
// is logged and reported, and the placement's lock and generation rules.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/fs/identity.hpp"
#include "app/sync/legacy_copies_records.hpp"
#include "app/sync/profile_migration.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "platform/log.hpp"
#include "support/answer_texts.hpp"

namespace veltrix_lib::sync::profile_migration {
namespace {

namespace fs = std::filesystem;
namespace selection = data_folder::selection;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Searched for as plain text, so the order of its members and the missing spaces have to match the
// sent event exactly.
const std::string kKeptEvent = R"({"kind":"profile_record_kept","file":"sync-owned-copies.json"})";
// Holds a snapshot without a parent. The tests can therefore tell from the parent alone whether a
// copy was placed on it.
const std::string kStateWithCopy =
    R"({"_veltrix_store_version": 1, "state": {"schema_version": 4, "contexts": {"alpha": {"targets": {"t1":
      {"files": {"prompts/a.md": {"last_synced_at": "s", "data_mtime": "m", "data_hash": "d", "target_mtime": "tm",
      "target_hash": "t"}}}}}}}})";

// Set-up registers one target but mounts no clone. Tests that need a mounted clone call `mount()`
// themselves, which leaves room for the case without one.
class ProfileMigrationRun : public ::testing::Test, public sync::testing::SyncWorld {
 protected:
  void SetUp() override {
    fs::create_directories(clone / ".git");
    fs::create_directories(target);
    runtime = &manage_runtime(std::nullopt);
    write_file(dir / "sync-targets.json", R"({"_veltrix_store_version": 1, "targets": {"by_context": {"alpha": [
      {"id": "t1", "path": )" + veltrix::testing::json_text(target.string()) + R"(, "added_at": "x"}]}}})");
  }

  // Identifies the clone folder, so the owner written into the legacy copies and the mounted clone
  // are the same.
  void mount() {
    app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
  }
  fs::path state_file() const { return dir / "sync-state.json"; }
  selection::CloneIdentity mounted_identity() const { return selection::inspect_clone(clone).value(); }

  // Legacy owned copies of the mounted clone: one copy into t1 with a parent.
  void write_owned_copy() {
    // The root identity is read from the real target folder, so this has to run while the folder
    // is in place. The owner is read from the clone folder, which must exist too.
    Copy owned{mounted_identity(), "alpha", "prompts/a.md", "claude",
               veltrix_lib::fs::identity::directory_identity(target).value(), parent};
    write_file(dir / "sync-owned-copies.json", R"({"_veltrix_store_version": 1, "owned_copies": {"version": 1,
      "copies": {"k": )" + veltrix::record::to_json_text(owned) + "}}}");
  }

  // The log is shut down before it is read, so that everything written during the work has reached
  // the file. A run that logged nothing may leave no file, which gives an empty text.
  std::string warnings_of(const std::function<void()>& work) {
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    work();
    veltrix::platform::shutdown_log();
    return fs::exists(dir / "logs" / "veltrix.log") ? read_file(dir / "logs" / "veltrix.log") : std::string();
  }

  bool unfinished() { return runtime->lock().value()->clone.migration_unfinished; }
  std::vector<Copy> runtime_unreached() { return runtime->lock().value()->clone.unreached_copies; }
  // Counts over the whole test and not per run. An unchanged count after a second run therefore
  // means that nothing was reported twice.
  std::size_t kept_events() {
    std::size_t n = 0;
    for (const std::string& sent_event : sent()) n += sent_event.find(kKeptEvent) != std::string::npos;
    return n;
  }

  fs::path clone = dir / "clone";
  fs::path target = dir / "target";
  // An invented identity that no real folder has to match: the tests merely check that it reaches
  // the snapshot unchanged.
  veltrix::sync::CopyParent parent{veltrix::platform::FilesystemIdentity{4, {5}, 6}, std::nullopt};
  ManagedSyncRuntime* runtime = nullptr;
};

TEST_F(ProfileMigrationRun, TheUnfinishedFlagLastsUntilARunFinishes) {
  mount();
  const fs::path batch = dir / "sync-resolution-batch.json";
  // A folder stands where a legacy file would be, so its deletion fails. This makes the migration
  // stop halfway in a repeatable manner.
  fs::create_directories(batch);
  write_file(dir / "sync-repository-handoffs.json", "{}");
  const std::string log = warnings_of([&] { EXPECT_FALSE(migrate_profile_copies(app())); });
  EXPECT_NE(log.find("[warning] [veltrix_lib::sync::profile_migration] profile migration did not finish: Could not "
                     "delete " + batch.string() + "\n"),
            std::string::npos)
      << log;
  // The flag is what makes a later attempt possible, so it has to stay set after a run that
  // stopped halfway.
  EXPECT_TRUE(unfinished());
  // The state was written before the deletions; the later legacy file waits.
  EXPECT_TRUE(storage::load_sync_state(state_file()));
  EXPECT_TRUE(fs::exists(dir / "sync-repository-handoffs.json"));

  fs::remove(batch);
  // The second run starts from a state file that the first one already wrote. It must accept that
  // state and carry on with the remaining deletions.
  EXPECT_TRUE(migrate_profile_copies(app()));
  EXPECT_FALSE(unfinished());
  EXPECT_FALSE(fs::exists(dir / "sync-repository-handoffs.json"));
}

// The answer is the same as for a failed run, but without a warning. Neither the state file nor
// the legacy file may be touched, so the owned copies remain for a later run.
TEST_F(ProfileMigrationRun, APoisonedRuntimeAnswersFalseAndLogsNothing) {
  mount();
  write_owned_copy();
  veltrix_lib::testing::poison(*runtime);
  const std::string log = warnings_of([&] { EXPECT_FALSE(migrate_profile_copies(app())); });
  EXPECT_EQ(log.find("[warning]"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(state_file()));
  EXPECT_TRUE(fs::exists(dir / "sync-owned-copies.json"));
}

// Reporting does not depend on the migration itself: the run fails for lack of a clone, yet the
// record already marked as kept is sent, logged and then marked as reported.
TEST_F(ProfileMigrationRun, WithoutAMountedCloneKeptRecordsAreStillReported) {
  app().manage(std::make_shared<selection::MountedClone>());
  write_file(state_file(), R"({"_veltrix_store_version": 1, "state": {"schema_version": 5, "contexts": {}},
    "kept_profile_records": {"sync-owned-copies.json": false}})");
  const std::string log = warnings_of([&] { EXPECT_FALSE(migrate_profile_copies(app())); });
  EXPECT_NE(log.find("profile migration did not finish: no data clone is selected\n"), std::string::npos) << log;
  EXPECT_TRUE(unfinished());
  EXPECT_EQ(kept_events(), 1u);
  EXPECT_EQ(logged(), std::vector<std::string>{
                          R"({"context":null,"event":{"file":"sync-owned-copies.json","kind":"profile_record_kept"}})"});
  auto store = saved_state::read_saved_state_object(state_file());
  ASSERT_TRUE(store && *store);
  // The value has gone from false to true, which is what keeps the next run from sending the event
  // again.
  EXPECT_EQ(decode_kept_profile_records(*store), (KeptProfileRecords{{"sync-owned-copies.json", true}}));
}

TEST_F(ProfileMigrationRun, KeptFilesWithoutAStateFileLeaveOneTheNextLoadAccepts) {
  mount();
  // Version 2 is not one this migration can read. It must keep the file and report it, and the run
  // still counts as finished.
  write_file(dir / "sync-owned-copies.json", R"({"_veltrix_store_version": 1, "owned_copies": {"version": 2,
    "copies": {}}})");
  EXPECT_TRUE(migrate_profile_copies(app()));
  EXPECT_EQ(kept_events(), 1u);
  // There was no state file before. The record of the kept file must not create one that lacks a
  // readable state.
  EXPECT_TRUE(storage::load_sync_state(state_file()));
  auto store = saved_state::read_saved_state_object(state_file());
  ASSERT_TRUE(store && *store);
  EXPECT_EQ(decode_kept_profile_records(*store), (KeptProfileRecords{{"sync-owned-copies.json", true}}));

  // The second run has nothing new to say: no second event, and the state file keeps its exact
  // bytes.
  const std::string before = read_file(state_file());
  EXPECT_TRUE(migrate_profile_copies(app()));
  EXPECT_EQ(kept_events(), 1u);
  EXPECT_EQ(read_file(state_file()), before);
  EXPECT_TRUE(fs::exists(dir / "sync-owned-copies.json"));
}

TEST_F(ProfileMigrationRun, ARootThatBecomesReadablePlacesItsCopies) {
  mount();
  write_file(state_file(), kStateWithCopy);
  write_owned_copy();
  const fs::path away = dir / "target-away";
  // Moving the folder away makes the root unreadable without destroying it. It keeps its identity,
  // so it matches the copy again once it is moved back.
  fs::rename(target, away);
  EXPECT_TRUE(migrate_profile_copies(app()));
  // The copy waits in two places, in the runtime and in the state file, and both must be cleared
  // once it is placed.
  ASSERT_EQ(runtime_unreached().size(), 1u);
  ASSERT_TRUE(read_unreached_copies(state_file()));

  // Still unreadable: nothing changes.
  const std::string kept = read_file(state_file());
  place_target_copies(*runtime);
  EXPECT_EQ(read_file(state_file()), kept);
  EXPECT_EQ(runtime_unreached().size(), 1u);

  fs::rename(away, target);
  place_target_copies(*runtime);
  auto state = storage::load_sync_state(state_file());
  ASSERT_TRUE(state) << state.error();
  // The snapshot was stored without a parent, so this value can only have come from the copy that
  // was waiting.
  EXPECT_EQ(state->file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md")->parent, parent);
  EXPECT_EQ(read_file(state_file()).find("unreached_copies"), std::string::npos);
  EXPECT_TRUE(runtime_unreached().empty());
}

TEST_F(ProfileMigrationRun, APlacementDropsItsWorkWhenTheTargetsChangeMeanwhile) {
  mount();
  write_file(state_file(), kStateWithCopy);
  write_owned_copy();
  const fs::path away = dir / "target-away";
  fs::rename(target, away);
  ASSERT_TRUE(migrate_profile_copies(app()));
  // The root is readable again, so the placement would succeed if the generation did not change in
  // between.
  fs::rename(away, target);
  const std::string kept = read_file(state_file());
  // Stands for a registry change between the reading of the roots and the write. The hook takes
  // the runtime lock, so it has to run at a point where the placement does not hold it.
  testing::after_root_reads = [&] { runtime->lock().value()->bump_config_generation(); };
  place_target_copies(*runtime);
  testing::after_root_reads = nullptr;
  EXPECT_EQ(read_file(state_file()), kept);
  // The copy is still waiting, so a later placement can try again with the new targets.
  EXPECT_EQ(runtime_unreached().size(), 1u);
}

TEST_F(ProfileMigrationRun, AnEmptyListReadsNoRegistry) {
  // The broken registry is a tripwire: reading it produces a warning, so a silent run shows that
  // it was not opened.
  write_file(dir / "sync-targets.json", "{");
  std::string log = warnings_of([&] { place_target_copies(*runtime); });
  EXPECT_EQ(log.find("[warning]"), std::string::npos) << log;

  // One copy is enough to need the registry, whatever the copy contains. The same call now has to
  // hit the broken file and warn.
  runtime->lock().value()->clone.unreached_copies = {Copy{}};
  log = warnings_of([&] { place_target_copies(*runtime); });
  EXPECT_NE(log.find("could not place the copies of a target: " + std::string(saved_state::kInvalid)),
            std::string::npos)
      << log;
  // A failed placement must not lose what it could not place.
  EXPECT_EQ(runtime_unreached().size(), 1u);
}

}  // namespace
}  // namespace veltrix_lib::sync::profile_migration
