// The set-up without the window: the state it places from the XDG folders, what it
// keeps, how it fails, and that every command of the table then finds its state.
#include "app/boot/setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "app/boot/plugins.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data/selection.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/integration.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/sync/runtime.hpp"
#include "app/outside_changes.hpp"
#include "app/test_app.hpp"
#include "app/watcher/notify.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"
#include "support/killed_child.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::lib {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The set-up as the application runs it; the finished flag is set exactly on success.
std::expected<void, std::string> set_up(App& app) {
  std::atomic<bool> finished{false};
  auto result = setup_application(app, application_events(), finished);
  // EXPECT is needed here: an ASSERT returns nothing from the enclosing function, and this one has
  // to return the result.
  EXPECT_EQ(finished.load(), result.has_value());
  return result;
}

// Members are built before the constructor body runs, so the TestApp exists before the three
// variables are set, and set-up reads them only when a test calls it. The reverse order on
// destruction takes the app down first, then the environment, then the temporary folder, so the
// app goes while its folders still exist.
class Setup : public ::testing::Test {
 protected:
  // Only paths are set here and no folder is made, so a test can watch set-up create the profile
  // folder or put a plain file in its way.
  Setup() {
    env.set("HOME", (home / "user").string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
  }

  App& app() { return test_app.app(); }
  std::filesystem::path profile() const { return home / "config" / "com.veltrix.app"; }

  veltrix::testing::TempDir home;
  veltrix::testing::ScopedEnv env;
  testing::TestApp test_app;
};

TEST_F(Setup, PlacesTheStateFromTheProfileFolders) {
  write_file(profile() / "integration-flags.json", R"({"corvane_integration": false})");
  ASSERT_TRUE(set_up(app()));

  EXPECT_TRUE(app().state<events::ManagedEventRegistry>());
  auto recovery = app().state<data_folder::boot::BootRecovery>();
  ASSERT_TRUE(recovery);
  EXPECT_FALSE(recovery->is_set());
  auto mounted = app().state<data_folder::selection::MountedClone>();
  ASSERT_TRUE(mounted);
  // No selection was saved, so nothing is mounted, and that must still count as `same` and not as
  // a changed clone.
  EXPECT_EQ(mounted->check(), data_folder::selection::CloneCheck::same);

  auto runtime = app().state<sync::ManagedSyncRuntime>();
  ASSERT_TRUE(runtime);
  // `held` keeps the runtime locked until the test ends: the first `*` opens the lock's result,
  // and the arrow after it reaches the runtime.
  auto held = runtime->lock();
  ASSERT_THAT(held, Succeeds());
  EXPECT_EQ((*held)->home, home / "user");
  EXPECT_EQ((*held)->targets_path, profile() / "sync-targets.json");
  EXPECT_EQ((*held)->state_path, profile() / "sync-state.json");
  EXPECT_EQ((*held)->log_path, profile() / "sync-log.json");

  auto flags = app().state<integration::ManagedFlags>();
  ASSERT_TRUE(flags);
  auto read = flags->lock();
  ASSERT_THAT(read, Succeeds());
  // The file names only the integration, so the other two fields fall back to false and 0.
  EXPECT_EQ(**read, (integration::IntegrationFlags{false, false, 0}));
}

TEST_F(Setup, CreatesTheProfileFolderAndKeepsStatePlacedBefore) {
  // Without a selection a set-up ends with this flag unset, so finding it still set afterwards
  // shows that set-up kept the object managed here and did not replace it.
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  ASSERT_TRUE(set_up(app()));
  EXPECT_TRUE(std::filesystem::is_directory(profile()));
  EXPECT_TRUE(app().state<data_folder::boot::BootRecovery>()->is_set());
  // The logs follow XDG_STATE_HOME, not the profile folder under XDG_CONFIG_HOME.
  EXPECT_EQ(log_folder(), home / "state" / "com.veltrix.app" / "logs");
}

TEST_F(Setup, FailsWithoutAUsableProfileFolder) {
  {
    // A second, inner environment covers the fixture's for this block only. The part after the
    // block relies on the fixture's values being back, because its expected message names
    // `profile()`.
    veltrix::testing::ScopedEnv unset;
    unset.set("XDG_CONFIG_HOME", std::nullopt);
    // A relative folder counts as no folder. With HOME gone too, nothing absolute is left for the
    // logs, so `log_folder()` must be empty below.
    unset.set("XDG_STATE_HOME", "relative");
    unset.set("HOME", std::nullopt);
    auto result = set_up(app());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "the user's configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME names an absolute folder");
    EXPECT_FALSE(log_folder());
  }
  // A plain file now sits where the parent of the profile folder should be, so creating the
  // profile folder fails. Only the start of the message is compared, as the rest is the reason the
  // failure gave.
  write_file(home / "config", "a file where the folder should be");
  auto result = set_up(app());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("create " + profile().string() + ": ")) << result.error();
}

TEST_F(Setup, EveryCommandFindsItsState) {
  // `open_url` needs a program to start; with one listed as installed, its turn in the loop has
  // something to launch.
  test_app.launches->installed = {"xdg-open"};
  ASSERT_TRUE(set_up(app()));
  // The commands run one after another on the same app, so what one leaves behind is there for the
  // next. The table itself drives the loop, which brings a newly added command under this test
  // without a change here.
  for (const ipc::CommandEntry& entry : ipc::command_table().entries) {
    SCOPED_TRACE(entry.name);
    // These two get arguments they can accept, so they run past the reading of their body and into
    // the state they use. The rest are sent an empty object.
    const std::string body = entry.name == "set_corvane_integration" ? R"({"enabled":true})"
                             : entry.name == "open_url"               ? R"({"url":"https://example.com"})"
                                                                      : "{}";
    const ipc::Answer answer =
        testing::call(app(), ipc::command_table(), std::string(entry.name), body, test_app.current_headers());
    // Commands with arguments refuse the empty body; none may miss its state. Without a
    // pending change, recovering one is refused as "changed".
    EXPECT_EQ(answer.json.find("state not managed"), std::string::npos) << answer.json;
    if (entry.name == "recover_repository_change") {
      EXPECT_EQ(answer.json, R"("changed")");
    } else if (entry.name == "detect_origin") {
      EXPECT_EQ(answer.json, R"({"kind":"not_git_repo"})");  // no data folder is mounted
    } else if (entry.name == "peek_pat_status" || entry.name == "resume_repository_session") {
      EXPECT_EQ(answer.json, R"("Select a data repository first")");  // no origin is bound
    } else if (entry.name == "pr_attribution_choices") {
      EXPECT_EQ(answer.json, R"("The Veltrix session is signed out")");  // no session yet
    } else if (entry.argument_count == 0) {
      // Only commands without arguments must succeed. One that takes arguments may refuse the
      // body, and for it the search for "state not managed" above is the whole check.
      EXPECT_TRUE(answer.ok) << answer.json;
    }
  }
}

// The data-folder steps: which selection is mounted, what the boot flag and the
// mounted-clone slot start with, and the warning of a selection that cannot be loaded.
class SetupMounts : public Setup {
 protected:
  // `contexts` and `.git` are the least a folder needs here to be mounted as a clone. The log is
  // configured before set-up runs and read from this same folder afterwards, so the tests also
  // depend on set-up leaving a log that is already running where it is.
  SetupMounts() {
    std::filesystem::create_directories(clone / "contexts");
    std::filesystem::create_directories(clone / ".git");
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = home / "logs"}));
  }
  // `log_text()` may have shut the log down already, so in some tests this is the second shutdown.
  ~SetupMounts() override { veltrix::platform::shutdown_log(); }

  std::filesystem::path selection_file() const { return profile() / "data-folder.json"; }
  // An ASSERT in a helper leaves only the helper: if the save fails, the test is marked as failed
  // but carries on.
  void select() { ASSERT_TRUE(data_folder::selection::save_first_selection(selection_file(), clone)); }
  // Closes the log before reading it, so call this last: what is logged later no longer reaches
  // the file. A missing file reads as an empty log.
  std::string log_text() {
    veltrix::platform::shutdown_log();
    return std::filesystem::exists(home / "logs" / "veltrix.log") ? read_file(home / "logs" / "veltrix.log") : "";
  }
  // An empty path means that nothing is mounted. A lock that cannot be taken gives the path
  // "poisoned" instead, which equals neither the clone nor the empty path and so fails the
  // comparison in the test.
  std::filesystem::path mounted_root() {
    auto held = app().state<commands::ManagedWorkspace>()->lock();
    return held ? (*held)->root() : std::filesystem::path("poisoned");
  }
  // Folds two cases into one: a clone that could not be verified and a slot without a clone both
  // give nullopt. Tests that must tell them apart call `verified_clone().value()`, which throws on
  // the first.
  std::optional<data_folder::selection::BoundClone> mounted_clone() {
    auto verified = app().state<data_folder::selection::MountedClone>()->verified_clone();
    return verified ? *verified : std::nullopt;
  }
  bool recovery() { return app().state<data_folder::boot::BootRecovery>()->is_set(); }

  // Built from the base class's `home`, which is ready by then, and before the constructor body
  // that creates folders in it.
  std::filesystem::path clone = home / "clone";
};

TEST_F(SetupMounts, AFirstRunMountsNothing) {
  ASSERT_TRUE(set_up(app()));
  EXPECT_FALSE(recovery());
  EXPECT_EQ(mounted_root(), std::filesystem::path());
  EXPECT_EQ(mounted_clone(), std::nullopt);
  EXPECT_EQ(log_text().find("saved data folder selection"), std::string::npos);
}

TEST_F(SetupMounts, ASelectedCloneIsScaffoldedAndMounted) {
  select();
  // Written after the selection is saved but before set-up, so it is the boot's own scan that has
  // to find it.
  write_file(clone / "prompts" / "p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n");
  ASSERT_TRUE(set_up(app()));
  EXPECT_FALSE(recovery());
  EXPECT_EQ(mounted_root(), clone);
  EXPECT_EQ(mounted_clone(), data_folder::selection::identify_clone(clone).value());
  // The fixture never writes this file, so its presence shows that the clone was scaffolded.
  EXPECT_TRUE(std::filesystem::exists(clone / ".gitattributes"));
  // Just the prompt is counted: the files that scaffolding adds must not turn up as entries.
  EXPECT_EQ(app().state<commands::ManagedWorkspace>()->lock().value()->entries().size(), 1u);
}

// The temporaries a write cut short by a crash left in the data folder go once the load is
// done, in the background; a temporary whose writer still runs stays.
TEST_F(SetupMounts, TheTemporariesOfAGoneWriterAreSweptAfterTheLoad) {
  select();
  write_file(clone / "prompts" / "p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n");
  // The id belonged to a real process that has ended, which is what marks its temporaries as left
  // behind.
  const pid_t gone = veltrix::testing::ended_child_pid();
  ASSERT_GT(gone, 0);
  // The name is the target file, the marker, the writer's process id and a number: for process
  // 4321 it reads `p.md.vx-tmp-4321-1`.
  const std::filesystem::path torn = clone / "prompts" / ("p.md.vx-tmp-" + std::to_string(gone) + "-1");
  // Two folders down, so the sweep has to descend into subfolders and not just look at the top
  // ones.
  const std::filesystem::path deep = clone / "contexts" / "web" / ("notes.md.vx-tmp-" + std::to_string(gone) + "-2");
  // The parent process is still running and is not the test itself, so this file stands for
  // another program's write in progress.
  const std::filesystem::path live = clone / "prompts" / ("q.md.vx-tmp-" + std::to_string(::getppid()) + "-3");
  for (const auto& path : {torn, deep, live}) write_file(path, "half");
  ASSERT_TRUE(set_up(app()));
  // One entry, although three temporaries lie in the clone: half-written files must not be listed,
  // whether or not the sweep has reached them yet.
  EXPECT_EQ(app().state<commands::ManagedWorkspace>()->lock().value()->entries().size(), 1u);
  // Set-up does not wait for the sweep, so the test looks every 10 ms, at most 500 times, which is
  // about five seconds. It stops as soon as both files are gone.
  for (int waited = 0; waited < 500 && (std::filesystem::exists(torn) || std::filesystem::exists(deep)); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(torn));
  EXPECT_FALSE(std::filesystem::exists(deep));
  EXPECT_TRUE(std::filesystem::exists(live));
}

TEST_F(SetupMounts, AnEditBeforeTheWatchesArePlacedIsInTheFirstList) {
  select();
  const std::string before = "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n";
  const std::string after = "---\nslug: p\ntitle: Edited\ndescription: D\n---\n\nBody\n";
  write_file(clone / "prompts" / "p.md", before);
  // Between the scan and the watcher's start: no event will ever report it.
  lib::call_record(app()).on_enter("start_notify_watcher", [&] {
    write_file(clone / "prompts" / "p.md", after);
    write_file(clone / "prompts" / "q.md", before);
  });
  ASSERT_TRUE(set_up(app()));
  // `entry` below points into the locked workspace, so `held` has to live for as long as the
  // pointer is used.
  auto held = app().state<commands::ManagedWorkspace>()->lock().value();
  const auto* entry = held->get_entry(veltrix::model::ArtifactId{veltrix::model::ArtifactId::Prompt{"p"}});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text, after);
  // Both files carry `slug: p`, yet they are two entries, and asking for `p` gave the text of
  // `p.md`. The slug in the header is therefore not what tells entries apart.
  EXPECT_EQ(held->entries().size(), 2u);
  // The text and the parsed corpus are checked separately: an update that refreshed only the text
  // would leave the old title here.
  ASSERT_NE(held->corpus().prompt("p"), nullptr);
  EXPECT_EQ(held->corpus().prompt("p")->title, "Edited");
}

TEST_F(SetupMounts, AnEditTheScanDidNotSeeIsInTheFirstList) {
  select();
  const std::string before = "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n";
  const std::string after = "---\nslug: p\ntitle: Edited\ndescription: D\n---\n\nBody\n";
  write_file(clone / "prompts" / "p.md", before);
  write_file(clone / "prompts" / "gone.md", before);
  // After the scan, before set-up ends: only the watcher can report these.
  lib::call_record(app()).on_enter("collect_workflow_types", [&] {
    write_file(clone / "prompts" / "p.md", after);
    write_file(clone / "prompts" / "q.md", before);
    std::filesystem::remove(clone / "prompts" / "gone.md");
  });
  ASSERT_TRUE(set_up(app()));
  auto held = app().state<commands::ManagedWorkspace>()->lock().value();
  veltrix_lib::testing::expect_outside_changes_seen(*held, clone, after);
}

TEST_F(SetupMounts, ALegacySelectionIsGivenItsIdentityAndMounted) {
  // The older form holds a version and a path but no identity, so the identity found at the end
  // can only have been added during set-up.
  write_file(selection_file(), R"({"_veltrix_store_version":1,"path":")" + clone.string() + R"("})");
  ASSERT_TRUE(set_up(app()));
  EXPECT_FALSE(recovery());
  EXPECT_EQ(mounted_root(), clone);
  auto saved = data_folder::selection::read_saved_selection(selection_file(), false);
  // Two questions in one: the file could be read, and it held a selection.
  ASSERT_TRUE(saved && *saved);
  EXPECT_TRUE((*saved)->identity);
}

TEST_F(SetupMounts, ASelectionThatCannotBeLoadedIsWarnedAbout) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string text;
  };
  // "deleted" must save its selection before removing the clone, because the saved identity is
  // taken from the folder. The other two write the file by hand: `{` is not complete JSON, and
  // version 2 is above the 1 that the legacy test loads.
  const Case cases[] = {
      {"deleted", [&] { select(); std::filesystem::remove_all(clone); }, "Could not verify the physical data clone"},
      {"invalid", [&] { write_file(selection_file(), "{"); }, "Saved state is invalid; its original file was preserved"},
      {"newer", [&] { write_file(selection_file(), R"({"_veltrix_store_version":2})"); },
       "Saved state requires a different Veltrix version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own app, because state placed by one set-up is kept by the next and a set
    // recovery flag would carry over.
    testing::TestApp fresh;
    // Clears the selection of the case before. The two folders below are made again because
    // "deleted" removed the whole clone.
    std::filesystem::remove_all(profile());
    std::filesystem::create_directories(clone / "contexts");
    std::filesystem::create_directories(clone / ".git");
    // A log folder per case, so that a warning from one case cannot satisfy the search of another.
    ASSERT_TRUE(veltrix::platform::configure_log({.folder = home / "logs" / c.name}));
    c.arrange();
    // A selection that cannot be loaded is no reason to fail: set-up succeeds with nothing mounted
    // and leaves the rest to recovery.
    ASSERT_TRUE(set_up(fresh.app()));
    veltrix::platform::shutdown_log();
    EXPECT_NE(read_file(home / "logs" / c.name / "veltrix.log")
                  .find("[warning] [veltrix_lib] saved data folder selection could not be loaded: " + c.text + "\n"),
              std::string::npos)
        << read_file(home / "logs" / c.name / "veltrix.log");
    EXPECT_TRUE(fresh.app().state<data_folder::boot::BootRecovery>()->is_set());
    EXPECT_EQ(fresh.app().state<data_folder::selection::MountedClone>()->verified_clone().value(), std::nullopt);
    EXPECT_EQ(fresh.app().state<commands::ManagedWorkspace>()->lock().value()->root(), std::filesystem::path());
  }
}

TEST_F(SetupMounts, ADroppedFolderStillFillsTheMountedSlot) {
  select();
  // Taken while the clone is still whole, to compare with what the slot holds after each case has
  // damaged it.
  const auto bound = data_folder::selection::identify_clone(clone).value();
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  // Both cases leave `.git` in place, so the clone can still be identified although its contents
  // can no longer be mounted. That is why the slot is filled while the workspace root stays empty.
  const Case cases[] = {
      {"no contexts", [&] { std::filesystem::remove_all(clone / "contexts"); }},
      {"a file where a folder belongs", [&] { write_file(clone / "contents", "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp fresh;
    c.arrange();
    ASSERT_TRUE(set_up(fresh.app()));
    EXPECT_TRUE(fresh.app().state<data_folder::boot::BootRecovery>()->is_set());
    EXPECT_EQ(fresh.app().state<commands::ManagedWorkspace>()->lock().value()->root(), std::filesystem::path());
    EXPECT_EQ(fresh.app().state<data_folder::selection::MountedClone>()->verified_clone().value(), bound);
    // Undoes either case: the first needs `contexts` back, the second needs the file gone.
    // Removing a file that is not there does nothing, so both lines can run every time.
    std::filesystem::create_directories(clone / "contexts");
    std::filesystem::remove(clone / "contents");
  }
  // The selection itself did load in both cases, so the warning about an unloadable selection
  // would be wrong here.
  EXPECT_EQ(log_text().find("saved data folder selection"), std::string::npos);
}

// What set-up starts, in which order, for each kind of boot: the call record of the
// services not built yet, the recovery flag, what is mounted and what the log says.
TEST_F(SetupMounts, StartsTheBackgroundWorkOfEachBoot) {
  // The whole list is compared with `==`, so the order counts as much as the names. Cases that
  // stop early expect a leading part of it.
  const std::vector<std::string> started = {
      "start_notify_watcher",  "collect_workflow_types",        "write_workflow_types_json",
      "start_sync_poller",     "refresh_watch_roots",           "start_release_watcher",
      "start_target_requests_watcher", "start_pr_polling"};
  struct Case {
    std::string name;
    // The app is passed in because some cases act on it before set-up: they take its lease or
    // plant a failure in its call record.
    std::function<void(App&)> arrange;
    std::vector<std::string> calls;
    bool recovery;
    bool mounted;  // the workspace is the clone's, and its watcher sits in the slot
    std::vector<std::string> log_lines;
  };
  // Lives outside the cases so that the lease outlasts the `arrange` that takes it and is still
  // held during set-up. The loop lets it go afterwards, while the app it came from still exists.
  std::optional<repository_access::ExclusiveRepositoryLease> held_gate;
  // "integration off" drops three of the eight calls: the two for the catalog and the watcher for
  // target requests. A failure that only gets logged, as with the release watcher, leaves the list
  // whole and recovery unset; a failed activation ends the list there and sets recovery.
  const Case cases[] = {
      {"first run", [](App&) {}, {}, false, false, {}},
      {"selected clone", [&](App&) { select(); }, started, false, true, {}},
      {"integration off",
       [&](App&) {
         select();
         write_file(profile() / "integration-flags.json", R"({"corvane_integration": false})");
       },
       {"start_notify_watcher", "start_sync_poller", "refresh_watch_roots",
        "start_release_watcher", "start_pr_polling"},
       false,
       true,
       {}},
      {"deleted clone",
       [&](App&) {
         select();
         std::filesystem::remove_all(clone);
       },
       {},
       true,
       false,
       {"[warning] [veltrix_lib] saved data folder selection could not be loaded: Could not verify the physical "
        "data clone"}},
      {"gate held",
       [&](App& app) {
         select();
         held_gate.emplace(std::move(repository_access::try_exclusive_lease(app).value()));
       },
       {"start_notify_watcher"},
       true,
       true,
       {"[warning] [veltrix_lib] Corvane catalog activation needs recovery"}},
      {"withdrawal fails",
       [&](App&) {
         select();
         // A catalog that cannot be deleted: a folder with something in it.
         write_file(profile() / "workflow-types.json" / "kept", "x");
       },
       {"start_notify_watcher"},
       true,
       true,
       {"[warning] [veltrix_lib] Corvane catalog activation needs recovery"}},
      {"publication fails",
       [&](App& app) {
         select();
         // A planted failure is still recorded as a call, so the step that fails is the last name
         // in the expected list.
         call_record(app).fail_with("write_workflow_types_json", "catalog not written");
       },
       {"start_notify_watcher", "collect_workflow_types", "write_workflow_types_json"},
       true,
       true,
       {"[warning] [veltrix_lib] Corvane catalog activation needs recovery"}},
      {"services that log their failures",
       [&](App& app) {
         select();
         // A legacy file that cannot be deleted: a folder at its name.
         std::filesystem::create_directories(profile() / "sync-resolution-batch.json");
         call_record(app).fail_with("start_release_watcher", "no inotify instance");
       },
       started,
       false,
       true,
       {"[warning] [veltrix_lib::sync::profile_migration] profile migration did not finish: Could not delete " +
            (profile() / "sync-resolution-batch.json").string(),
        "[warning] [veltrix_lib::sync::release] release: failed to create watcher: no inotify instance"}},
      {"watcher fails",
       [&](App& app) {
         select();
         // Here the folder is not kept mounted without its watcher: root and slot are both
         // expected empty, unlike the failed activations, which keep the clone and its watcher.
         call_record(app).fail_with("start_notify_watcher", "inotify watch limit reached");
       },
       {"start_notify_watcher"},
       true,
       false,
       {"[warning] [veltrix_lib] file watcher could not start: inotify watch limit reached"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp fresh;
    std::filesystem::remove_all(profile());
    std::filesystem::create_directories(clone / "contexts");
    std::filesystem::create_directories(clone / ".git");
    const std::filesystem::path logs = home / "logs" / c.name;
    ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs}));
    c.arrange(fresh.app());
    // The profile migration runs before the poller starts and writes the first state.
    std::optional<bool> migrated_before_poller;
    // The optional has three outcomes: nullopt when the poller never started, false when it
    // started before the state file existed, true when the file was already there.
    call_record(fresh.app()).on_enter("start_sync_poller",
                                      [&] { migrated_before_poller = std::filesystem::exists(profile() / "sync-state.json"); });
    ASSERT_TRUE(set_up(fresh.app()));
    veltrix::platform::shutdown_log();
    held_gate.reset();
    App& app = fresh.app();

    EXPECT_EQ(call_record(app).calls(), c.calls);
    EXPECT_EQ(app.state<data_folder::boot::BootRecovery>()->is_set(), c.recovery);
    EXPECT_EQ(app.state<commands::ManagedWorkspace>()->lock().value()->root(),
              c.mounted ? clone : std::filesystem::path());
    auto slot = app.state<watcher::notify::WatcherSlot>()->lock().value();
    EXPECT_EQ(slot->has_value(), c.mounted);
    if (*slot) {
      EXPECT_EQ((*slot)->root(), clone);
    }
    // The last call of a complete boot stands for all of the pollers. For "gate held" it is
    // absent, so both `poller_started` flags must be false and the migration check must have
    // stayed nullopt.
    const bool pollers = std::ranges::find(c.calls, "start_pr_polling") != c.calls.end();
    EXPECT_EQ(app.state<sync::ManagedSyncRuntime>()->lock().value()->poller_started, pollers);
    EXPECT_EQ(migrated_before_poller, pollers ? std::optional(true) : std::nullopt);
    EXPECT_EQ(static_cast<bool>(app.state<pr::ManagedPrRuntime>()->lock().value()->poller_started), pollers);
    if (c.name == "watcher fails") {
      // The selection stays recorded, so recovery can offer the same clone again.
      EXPECT_EQ(app.state<data_folder::selection::MountedClone>()->verified_clone().value(),
                data_folder::selection::identify_clone(clone).value());
    }

    const std::string log = read_file(logs / "veltrix.log");
    // Only the first line is looked at, and only its end, so whatever precedes the level is left
    // open.
    EXPECT_TRUE(log.substr(0, log.find('\n')).ends_with("] [info] [veltrix_lib] Veltrix 2.1.0 started")) << log;
    for (const std::string& line : c.log_lines) EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
    // A case that names no lines must be silent: any warning at all fails it, not just a known
    // one.
    if (c.log_lines.empty()) {
      EXPECT_EQ(log.find("[warning]"), std::string::npos) << log;
    }
  }
}

TEST_F(Setup, RegistersThePlugInsAndPlacesThePullRequestRuntime) {
  ASSERT_TRUE(set_up(app()));
  // The comparison includes the order of registration.
  EXPECT_EQ(app().state<ManagedPlugins>()->lock().value()->names(),
            (std::vector<std::string>{"store", "dialog", "shell", "updater", "process"}));

  auto runtime = app().state<pr::ManagedPrRuntime>()->lock().value();
  EXPECT_EQ(runtime->state_path, profile() / "pr-state.json");
  EXPECT_EQ(runtime->log_path, profile() / "pr-log.json");
  EXPECT_EQ(runtime->ledger_path, profile() / "rename-ledger.json");
  EXPECT_EQ(runtime->session_path, profile() / "repository-session.json");
  // With no repository selected, the scope's state and ledger paths start out the same as the
  // general ones above.
  EXPECT_EQ(runtime->scope_state_path, profile() / "pr-state.json");
  EXPECT_EQ(runtime->scope_ledger_path, profile() / "rename-ledger.json");
  EXPECT_TRUE(runtime->rename_ledger.entries.empty());
  // Placing the runtime does not read the session file; it only records where that file lies.
  EXPECT_FALSE(runtime->session_loaded);
  EXPECT_FALSE(runtime->poller_started);
  // The wake-up keeps one raise for the poller's next wait, and only one.
  runtime->poll_notify->notify();
  runtime->poll_notify->notify();
  EXPECT_TRUE(runtime->poll_notify->try_take());
  EXPECT_FALSE(runtime->poll_notify->try_take());
}

}  // namespace
}  // namespace veltrix_lib::lib
