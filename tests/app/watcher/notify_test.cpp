// The watcher's intake: the ignore rule, how one event becomes per-path changes, the
// target wake-up test; and, on the set-up's application with real files, the captured
// token, the poller's wake-ups from target folders and workflow-type files, and the
// extra roots following the target registry.
#include "app/watcher/notify.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "app/boot/setup.hpp"
#include "app/data/selection.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/repository_context.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/watch_roots.hpp"
#include "app/test_app.hpp"
#include "platform/fs_watch.hpp"
#include "platform/log.hpp"
#include "support/scoped_env.hpp"
#include "support/recorded_watches.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::watcher::notify {
namespace {

using namespace std::chrono_literals;
using event::ArtifactChangeKind;
using veltrix::platform::FsEvent;
using veltrix::testing::write_file;

// Tests the watcher's intake in three settings. The first tests call the path rules directly with
// hand-made FsEvents, without touching a disk. The WatcherOnTheApp tests run the real set-up on
// temporary folders, where the test itself consumes the poller's wake-ups and reads the sent
// events. The last ones compare a watcher planted while the workspace is scanned with one that
// walks the folder itself. On real files, an expected result is polled for up to ten seconds,
// while an expected silence is a fixed wait.
TEST(WatcherIgnoreRule, LitterTemporaryFilesAndBuildFolders) {
  struct Case {
    std::string path;
    bool ignored;
  };
  for (const Case& c : {
           Case{".git/index", true},
           Case{"contexts/a/.claude/x.md", true},
           Case{"prompts/.x.md", true},
           Case{"prompts/THUMBS.DB", true},
           Case{"prompts/Thumbs.db", true},
           Case{"prompts/~$a.docx", true},
           Case{"prompts/a.md.swp", true},
           Case{"prompts/a.md.vx-tmp-12-3", true},
           Case{"ui/node_modules/x/index.js", true},
           Case{"dist/a.md", true},
           Case{"contexts/a/target/x.md", true},
           Case{"Dist/a.md", false},
           Case{"Node_modules/a.md", false},
           Case{"prompts/a.md", false},
           Case{"prompts/thumbs.dbx", false},
           Case{"prompts/a.swp.md", false},
           Case{"prompts/\xff\xfe.md", false},
           Case{"\xff/.hidden", true},  // the next component is still tested
           Case{"prompts/../a.md", false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_ignored_path(c.path), c.ignored);
  }
}

TEST(WatcherIntake, EventsBecomeChangesBelowTheRoot) {
  const std::filesystem::path root = "/data";
  const auto at = coalesce::Clock::time_point() + 5s;
  struct Case {
    std::string name;
    FsEvent event;
    std::vector<std::pair<std::string, ArtifactChangeKind>> changes;
  };
  // Paths are judged one by one, so the creation keeps a.md and drops the one elsewhere. The
  // comparison with the root goes by whole components: "/data2" is not below "/data", "//" and
  // "/./" vanish, and the root itself has no relative path to report. A rename event that carries
  // one name does not tell which side it is and yields nothing.
  const Case cases[] = {
      {"creation", {FsEvent::Kind::created, {"/data/prompts/a.md", "/elsewhere/b.md"}},
       {{"prompts/a.md", ArtifactChangeKind::Created}}},
      {"removal", {FsEvent::Kind::removed, {"/data/prompts/a.md"}}, {{"prompts/a.md", ArtifactChangeKind::Deleted}}},
      {"data change", {FsEvent::Kind::modified, {"/data//prompts/./a.md"}},
       {{"prompts/a.md", ArtifactChangeKind::Modified}}},
      {"rename with both names", {FsEvent::Kind::renamed, {"/data/prompts/a.md", "/data/prompts/b.md"}},
       {{"prompts/a.md", ArtifactChangeKind::Deleted}, {"prompts/b.md", ArtifactChangeKind::Created}}},
      {"rename with one name", {FsEvent::Kind::renamed, {"/data/prompts/a.md"}}, {}},
      {"rename away", {FsEvent::Kind::renamed_from, {"/data/prompts/a.md"}},
       {{"prompts/a.md", ArtifactChangeKind::Deleted}}},
      {"rename in", {FsEvent::Kind::renamed_to, {"/data/prompts/a.md"}},
       {{"prompts/a.md", ArtifactChangeKind::Created}}},
      {"a sibling with a longer name", {FsEvent::Kind::modified, {"/data2/a.md"}}, {}},
      {"the root itself", {FsEvent::Kind::modified, {"/data"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, ArtifactChangeKind>> got;
    for (const ObservedChange& change : event_relative_paths(c.event, root, at)) {
      // Every change of an event carries the time that was passed in, which the coalescing step
      // counts its quiet from.
      EXPECT_EQ(change.at, at);
      got.emplace_back(change.relative, change.kind);
    }
    // The order counts too: a rename gives the old name's deletion before the new name's creation.
    EXPECT_EQ(got, c.changes);
  }
}

TEST(WatcherIntake, SelfWritesAndIgnoredPathsNeverBecomePending) {
  fs::self_writes::RecentSelfWrites self_writes;
  // The register holds absolute paths, while the pending set is keyed by paths relative to the
  // root.
  self_writes.record("/data/prompts/saved.md");
  coalesce::CoalesceState state;
  const auto at = coalesce::Clock::now();
  // One event with four paths: an own save, an ordinary file, one in a build folder and an
  // editor's swap file. Only the ordinary one may remain.
  event_data_paths({FsEvent::Kind::modified,
                    {"/data/prompts/saved.md", "/data/prompts/other.md", "/data/node_modules/x.md", "/data/a.swp"}},
                   state, "/data", &self_writes, at);
  // Fatal, because begin() is dereferenced next.
  ASSERT_EQ(state.pending.size(), 1u);
  EXPECT_EQ(state.pending.begin()->first, "prompts/other.md");
}

TEST(WatcherIntake, TheTargetWakeUpTest) {
  fs::self_writes::RecentSelfWrites self_writes;
  self_writes.record("/t/.claude/commands/deployed.md");
  // Two roots of a home folder and two of a target folder, so the table can show that the rule
  // differs between tool folders.
  const std::vector<std::filesystem::path> roots = {"/home/u/.claude", "/home/u/.gemini", "/t/.claude", "/t/.codex"};
  struct Case {
    std::string path;
    bool wakes;
  };
  // Below .claude and .codex the artifact folders sit directly under the root. Below .gemini,
  // skills sit under config, yet config itself and its settings do not wake. Names match by case,
  // so "Commands" is not "commands", and an own write stays silent even in a matching folder.
  for (const Case& c : {
           Case{"/t/.claude/commands/x.md", true},
           Case{"/home/u/.claude/CLAUDE.md", true},
           Case{"/home/u/.claude/skills/s/SKILL.md", true},
           Case{"/t/.claude/agents/a.md", true},
           Case{"/t/.claude/settings.json", false},
           Case{"/t/.codex/agents/a.toml", true},
           Case{"/home/u/.gemini/AGENTS.md", true},
           Case{"/home/u/.gemini/config/skills/s/SKILL.md", true},
           Case{"/home/u/.gemini/config/settings.json", false},
           Case{"/home/u/.gemini/config", false},
           Case{"/t/.claude/Commands/x.md", false},
           Case{"/t/.claude/commands/deployed.md", false},
           Case{"/t/other/commands/x.md", false},
           Case{"/data/commands/x.md", false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(touches_target_artifacts({FsEvent::Kind::modified, {c.path}}, "/data", roots, &self_writes), c.wakes);
  }
  // Without roots nothing can match, not even the file name that wakes under /home/u/.claude
  // above.
  EXPECT_FALSE(touches_target_artifacts({FsEvent::Kind::modified, {"/t/.claude/CLAUDE.md"}}, "/data", {}, nullptr));
}

// An outside change of a source wakes the sync poller; our own save, editor litter and
// the rest of the data folder do not.
TEST(WatcherIntake, TheDataSourceWakeUpTest) {
  fs::self_writes::RecentSelfWrites self_writes;
  self_writes.record("/data/contexts/acme/commands/saved.md");
  struct Case {
    FsEvent::Kind kind;
    std::string path;
    bool wakes;
  };
  // Any file inside a skill counts, even a script, and so does the removal of a whole context
  // folder, which takes all its sources with it. Prompts lie in the data folder but wake nothing
  // here.
  for (const Case& c : {
           Case{FsEvent::Kind::modified, "/data/contexts/acme/commands/x.md", true},
           Case{FsEvent::Kind::created, "/data/contexts/acme/skills/s/scripts/run.sh", true},
           Case{FsEvent::Kind::removed, "/data/contexts/acme/agents/a.md", true},
           Case{FsEvent::Kind::removed, "/data/contexts/acme", true},
           Case{FsEvent::Kind::modified, "/data/contexts/acme/commands/saved.md", false},
           Case{FsEvent::Kind::modified, "/data/contexts/acme/commands/.x.md.swp", false},
           Case{FsEvent::Kind::modified, "/data/.git/index", false},
           Case{FsEvent::Kind::modified, "/data/prompts/p.md", false},
           Case{FsEvent::Kind::modified, "/elsewhere/contexts/acme/commands/x.md", false},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(touches_data_sources({c.kind, {c.path}}, "/data", &self_writes), c.wakes);
  }
}

// A wake-up names the paths of the event that wake, so the poller passes only the
// contexts they concern; the event's other paths are left out.
TEST(WatcherIntake, TheWakeUpsNameOnlyThePathsThatWake) {
  fs::self_writes::RecentSelfWrites self_writes;
  self_writes.record("/t/.claude/commands/deployed.md");
  std::vector<std::filesystem::path> touched;
  // The own write alone would give false; the second path makes the call true and is the only one
  // named.
  EXPECT_TRUE(touches_target_artifacts({FsEvent::Kind::renamed, {"/t/.claude/commands/deployed.md", "/t/.claude/agents/a.md"}},
                                       "/data", {"/t/.claude"}, &self_writes, &touched));
  EXPECT_EQ(touched, (std::vector<std::filesystem::path>{"/t/.claude/agents/a.md"}));
  // Emptied so that the next comparison sees just the second call's paths.
  touched.clear();
  EXPECT_TRUE(touches_data_sources({FsEvent::Kind::renamed, {"/data/prompts/p.md", "/data/contexts/acme/agents/a.md"}},
                                   "/data", &self_writes, &touched));
  EXPECT_EQ(touched, (std::vector<std::filesystem::path>{"/data/contexts/acme/agents/a.md"}));
}

// The set-up's application on a selected data folder, with a recording event sink.
class WatcherOnTheApp : public ::testing::Test {
 protected:
  WatcherOnTheApp() {
    // Members are built before this body runs, so test_app already exists; the folders set here
    // take effect for the set-up that set_up() runs later.
    env.set("HOME", user.string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
    std::filesystem::create_directories(clone / "contexts" / "a");
    std::filesystem::create_directories(clone / "prompts");
    // An empty .git folder: the clone only has to look like a repository, as no test on this
    // fixture runs git.
    std::filesystem::create_directories(clone / ".git");
    std::filesystem::create_directories(target / ".claude" / "commands");
    std::filesystem::create_directories(profile());
  }

  // Starts the application. What the start should find, such as the target registry or a ~/.claude
  // folder, must be written before this call.
  void set_up() {
    EXPECT_TRUE(data_folder::selection::save_first_selection(profile() / "data-folder.json", clone));
    // The test waits on the poller's wake-up itself, so no poller may take it first.
    lib::call_record(app()).fail_with("start_sync_poller", "the test takes the wake-ups");
    std::atomic<bool> finished{false};
    ASSERT_TRUE(lib::setup_application(app(), lib::application_events(), finished));
    // Shares the runtime's own wake-up object, so waiting on it here takes the wake-ups that the
    // poller would have taken.
    wake = app().state<sync::ManagedSyncRuntime>()->lock().value()->poll_notify;
    (void)wake->try_take();  // set-up's own
  }

  // Replaces the whole registry file with one target, t1, of context "a". Before set_up() the
  // start reads it; afterwards the tests call refresh_watch_roots to apply it.
  void register_target(bool paused) {
    write_file(profile() / "sync-targets.json",
               R"({"_veltrix_store_version": 1, "targets": {"by_context": {"a": [{"id": "t1", "path": ")" +
                   target.string() + R"(", "added_at": "2026-01-01T00:00:00Z", "paused": )" +
                   (paused ? "true" : "false") + "}]}}}");
  }

  // Copies the roots while the slot is locked. An empty list means either that there is no watcher
  // or that it has no roots beyond the data folder.
  std::vector<std::filesystem::path> handle_roots() {
    auto slot = app().state<WatcherSlot>()->lock().value();
    return *slot ? (*slot)->roots() : std::vector<std::filesystem::path>{};
  }

  // Whether the poller is woken within `limit`.
  bool woken(std::chrono::milliseconds limit = 10s) { return wake->wait_for(limit); }
  // Waits until no wake-up came for a while: the watcher took everything so far.
  void settle() {
    // One write can cause several wake-ups, such as for the creation and the data change. Without
    // draining them, a later check for silence would catch a leftover.
    while (wake->wait_for(500ms)) {
    }
  }

  // Picks the watcher's channel out of everything the application sent.
  std::vector<testing::SentEvent> watcher_events() {
    std::vector<testing::SentEvent> found;
    for (auto& e : test_app.events()) {
      if (e.channel == "repository-watcher-event") found.push_back(e);
    }
    return found;
  }

  lib::App& app() { return test_app.app(); }
  std::filesystem::path profile() const { return home / "config" / "com.veltrix.app"; }

  veltrix::testing::TempDir home;
  veltrix::testing::ScopedEnv env;
  // Not created by the fixture, so ~/.claude exists just in the test that makes it.
  std::filesystem::path user = home / "user";
  std::filesystem::path clone = home / "clone";
  std::filesystem::path target = home / "target";
  std::shared_ptr<lib::PollWake> wake;
  // Declared last and therefore destroyed first, while the temporary folders and the changed
  // environment are still in place.
  testing::TestApp test_app;
};

TEST_F(WatcherOnTheApp, KeepsTheTokenOfItsStart) {
  set_up();
  const std::string started = repository_context::current_token(app());
  // Moves the application to a new token while the watcher runs on with the one it was started
  // with.
  repository_context::context(app())->advance();
  write_file(clone / "prompts" / "x.md", "hello");
  for (auto until = std::chrono::steady_clock::now() + 10s;
       watcher_events().empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  const auto events = watcher_events();
  // The new file is both created and written, and the two settle into one event of kind
  // "modified".
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].json, R"({"context":")" + started + R"(","payload":{"kind":"single","change":)" +
                                R"({"artifact":{"kind":"prompt","slug":"x"},"kind":"modified"}}})");
  // Shows that the token did change; otherwise the check above would pass without proving
  // anything.
  EXPECT_NE(started, repository_context::current_token(app()));
}

TEST_F(WatcherOnTheApp, TargetEditsWakeThePollerAndSendNothing) {
  register_target(false);
  set_up();
  EXPECT_EQ(handle_roots(), (std::vector<std::filesystem::path>{target / ".claude"}));  // no ~/.claude yet
  write_file(target / ".claude" / "commands" / "x.md", "x");
  EXPECT_TRUE(woken());
  // Drains what the first write may still cause, so the silence checked next belongs to
  // settings.json.
  settle();
  write_file(target / ".claude" / "settings.json", "{}");
  EXPECT_FALSE(woken(600ms));

  // A copy the sync engine deploys is recorded first and wakes nothing.
  auto self_writes = app().state<fs::self_writes::RecentSelfWrites>();
  // The record must precede the write, or the watcher could see the file before it counts as our
  // own.
  self_writes->record(target / ".claude" / "commands" / "deployed.md");
  write_file(target / ".claude" / "commands" / "deployed.md", "d");
  EXPECT_FALSE(woken(600ms));

  // A folder made below commands is watched at once.
  std::filesystem::create_directories(target / ".claude" / "commands" / "team");
  // Takes the wake-up of the new folder itself and leaves time for its watch, so the next wake-up
  // can come only from y.md.
  settle();
  write_file(target / ".claude" / "commands" / "team" / "y.md", "y");
  EXPECT_TRUE(woken());

  // Longer than the 100 ms a path needs to mature, so an event wrongly queued by a target edit
  // would have been sent by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(watcher_events().empty());
}

// The poller hears which files changed: an outside edit of a source and of a copy each
// wake it for that path alone.
TEST_F(WatcherOnTheApp, AWakeUpForAnOutsideEditNamesTheEditedFile) {
  register_target(false);
  set_up();
  std::mutex mutex;
  std::vector<std::vector<std::filesystem::path>> heard;  // a plain wake-up: empty
  // The listener can be called while the test thread reads the list, hence the mutex. A null
  // pointer stands for a wake-up without paths and is stored as an empty list.
  const std::uint64_t listening = wake->listen_to_changes([&](const std::vector<std::filesystem::path>* paths) {
    std::lock_guard lock(mutex);
    heard.push_back(paths != nullptr ? *paths : std::vector<std::filesystem::path>{});
  });
  // Waits until the wake-ups stop, then tells whether there was at least one and all of them named
  // just this file; it empties the list for the next edit.
  const auto heard_only = [&](const std::filesystem::path& file) {
    settle();
    std::lock_guard lock(mutex);
    const bool only = !heard.empty() && std::ranges::all_of(heard, [&](const auto& paths) {
      // The check for emptiness is needed because all_of is true for an empty list, which would
      // let a plain wake-up pass.
      return !paths.empty() && std::ranges::all_of(paths, [&](const auto& path) { return path == file; });
    });
    heard.clear();
    return only;
  };
  settle();
  {
    std::lock_guard lock(mutex);
    // Drops what the set-up caused, so the first check sees its own edit alone.
    heard.clear();
  }
  write_file(clone / "contexts" / "a" / "x.md", "x");
  EXPECT_TRUE(heard_only(clone / "contexts" / "a" / "x.md"));
  write_file(target / ".claude" / "commands" / "x.md", "x");
  EXPECT_TRUE(heard_only(target / ".claude" / "commands" / "x.md"));
  // The listener refers to locals of this test, while the wake object is shared with the
  // application and lives on, so it has to be removed before they go.
  wake->unlisten(listening);
}

TEST_F(WatcherOnTheApp, APausedTargetIsUnwatchedAndWatchedAgainWhenResumed) {
  // Must exist before the start, since a missing ~/.claude is not among the roots.
  std::filesystem::create_directories(user / ".claude");
  register_target(false);
  set_up();
  // The order is fixed: the home folder's root first, then the target's.
  EXPECT_EQ(handle_roots(), (std::vector<std::filesystem::path>{user / ".claude", target / ".claude"}));

  settle();
  register_target(true);
  refresh_watch_roots(app());
  // Pausing removes the target's root only; the one in the home folder stays watched.
  EXPECT_EQ(handle_roots(), (std::vector<std::filesystem::path>{user / ".claude"}));
  write_file(target / ".claude" / "commands" / "x.md", "x");
  EXPECT_FALSE(woken(600ms));

  register_target(false);
  refresh_watch_roots(app());
  EXPECT_EQ(handle_roots(), (std::vector<std::filesystem::path>{user / ".claude", target / ".claude"}));
  // The file exists from the paused phase, so this is a change of an existing file, seen again
  // because its folder is watched once more.
  write_file(target / ".claude" / "commands" / "x.md", "x2");
  EXPECT_TRUE(woken());
}

TEST_F(WatcherOnTheApp, AnOwnWorkflowTypeWriteWakesThePollerAndSendsNothing) {
  set_up();
  const std::filesystem::path file = clone / "contexts" / "a" / "workflow-type.json";
  // Recording the file hides it from the event stream, but the poller still has to hear of it: a
  // changed workflow type matters to the sync whoever wrote it.
  app().state<fs::self_writes::RecentSelfWrites>()->record(file);
  write_file(file, R"({"id":"a"})");
  EXPECT_TRUE(woken());
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(watcher_events().empty());
}

TEST_F(WatcherOnTheApp, ACommittedLinkToTheDiskTakesNoWatches) {
  std::filesystem::create_directories(clone / "contexts" / "a" / "skills");
  // A link to the root of the disk: following it would try to watch every folder there is.
  std::filesystem::create_directory_symlink("/", clone / "contexts" / "a" / "skills" / "x");
  std::filesystem::create_directories(clone / ".git" / "objects" / "ab");
  set_up();
  auto slot = app().state<WatcherSlot>()->lock().value();
  ASSERT_TRUE(slot->has_value());
  // The root and every real folder the set-up left, none of .git and nothing past the link.
  std::size_t folders = 1;
  // The iterator does not follow links to folders by default, so this count stays inside the clone
  // as the watcher should.
  for (auto it = std::filesystem::recursive_directory_iterator(clone); it != decltype(it)(); ++it) {
    if (it->path().filename() == ".git") {
      // Skips what is below .git; the folder itself is not counted either.
      it.disable_recursion_pending();
    } else if (it->is_directory() && !it->is_symlink()) {
      ++folders;
    }
  }
  // Bounds the count itself, so the equality below cannot pass with both walks having left the
  // clone.
  EXPECT_LT(folders, 20u);
  EXPECT_EQ((*slot)->watch_count(), folders);
}

// Dropped, or closed beside as a remount replaces it: either way no event comes after.
TEST_F(WatcherOnTheApp, DroppingTheHandleStopsItsThread) {
  set_up();
  {
    // The lock is held for this block only and is free again before the write below.
    auto slot = app().state<WatcherSlot>()->lock().value();
    ASSERT_TRUE(slot->has_value());
    (*slot)->close_beside();
    // A closed handle stays in the slot and can still be asked: it has no watches, and its changed
    // paths are nullopt instead of an empty list.
    EXPECT_EQ((*slot)->watch_count(), 0u);
    EXPECT_EQ((*slot)->take_changed_paths(), std::nullopt);
    (*slot)->close_beside();  // nothing left to close
  }
  write_file(clone / "prompts" / "x.md", "hello");
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(watcher_events().empty());

  {
    auto slot = app().state<WatcherSlot>()->lock().value();
    // Destroys a handle that was closed before, so the destructor has to cope with having nothing
    // left to stop.
    slot->reset();
  }
  write_file(clone / "prompts" / "x.md", "hello again");
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(watcher_events().empty());
}

// The watch limit: the start fails with its text; a folder that appears later and
// cannot be watched is a logged watch error, and the watcher goes on.
TEST(WatcherLimits, TheStartFailsAndARunLogs) {
  veltrix::testing::TempDir dir;
  const std::filesystem::path root = dir / "data";
  std::filesystem::create_directories(root / "prompts");
  // How many more watches may succeed; at 0 the root's own watch is already refused.
  int allowed = 0;
  // Stands in for inotify_add_watch and counts down through the reference, so the test can set a
  // new allowance between starts. With 2, the root and prompts get real watches and the third call
  // fails.
  auto limited = [&allowed](int fd, const char* path, std::uint32_t mask) {
    if (allowed-- <= 0) {
      // The errno that inotify gives at the user's watch limit; the expected message is built on
      // it.
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  };
  testing::TestApp test_app;
  auto refused = start_watcher(test_app.app(), root, nullptr, nullptr, "t/0", limited);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "watch " + root.string() + ": the inotify watch limit is reached (fs.inotify.max_user_watches)");

  // Logging must be set up before the watcher starts, as the warning is written while it runs.
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
  allowed = 2;
  {
    auto started = start_watcher(test_app.app(), root, nullptr, nullptr, "t/0", limited);
    ASSERT_TRUE(started) << started.error();
    // Needs a third watch, which is refused.
    std::filesystem::create_directories(root / "later");
    write_file(root / "prompts" / "x.md", "x");
    for (auto until = std::chrono::steady_clock::now() + 10s;
         test_app.events().empty() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
    // The event for x.md shows that the watcher still works after the refusal.
    EXPECT_EQ(test_app.events().size(), 1u);
  }
  // Closes the log before the file is read, after the block above has already destroyed the
  // watcher that writes to it.
  veltrix::platform::shutdown_log();
  const std::string log = veltrix::testing::read_file(dir / "logs" / "veltrix.log");
  EXPECT_NE(log.find("[warning] [veltrix_lib::watcher::notify] file watcher error: watch " + (root / "later").string() +
                     ": the inotify watch limit is reached (fs.inotify.max_user_watches) (1 folder left unwatched)\n"),
            std::string::npos)
      << log;
}

// An artifact the data folder's watch leaves out, alone or among thousands of others
// (whose check runs on several threads), or none.
TEST(WatcherIntake, AWorkspaceWithAnArtifactTheWatchMisses) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    bool missed;
  };
  // A valid prompt used as the text of nearly every file, whatever its kind; here the path decides
  // the outcome.
  const std::string prompt = "---\nslug: s\ntitle: T\ndescription: D\n---\n\nBody\n";
  // The missed files lie where the ignore rule looks away, such as a folder named target or dist,
  // although the workspace loads them as artifacts. One missed file makes the answer true, even
  // beside a prompt that is watched.
  const Case cases[] = {
      {"nothing left out", {"prompts/p.md", "contexts/a/values.yaml", "contexts/a/skills/s/SKILL.md"}, false},
      {"a context named target", {"prompts/p.md", "contexts/target/values.yaml"}, true},
      {"a skill named dist", {"contexts/a/skills/dist/SKILL.md"}, true},
      {"a memory below node_modules", {"contexts/a/memories/node_modules/AGENTS.md"}, true},
      {"a prompt named like editor litter", {"prompts/~$p.md"}, true},
      {"not UTF-8, in a context named target", {"contexts/target/agents/b.md"}, true},
  };
  // Each case runs alone and among 3000 watched prompts, so a single miss must also be found in a
  // large set.
  for (const std::size_t crowd : {std::size_t{0}, std::size_t{3000}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " among " + std::to_string(crowd));
      veltrix::testing::TempDir dir;
      for (std::size_t i = 0; i < crowd; ++i) write_file(dir / "prompts" / ("p" + std::to_string(i) + ".md"), prompt);
      for (const std::string& file : c.files) {
        // Bytes that are not valid UTF-8 send the one file ending in b.md to non_utf8() instead of
        // entries().
        write_file(dir / file, file.ends_with("b.md") ? std::string("\xff\xfe") : prompt);
      }
      auto loaded = veltrix::workspace::Workspace::load(dir.path());
      ASSERT_TRUE(loaded);
      // Makes sure that every file was loaded as an artifact, for example 3000 + 3 in the first
      // case with the crowd. Otherwise a false answer could merely mean that the file was never
      // read.
      ASSERT_EQ(loaded->entries().size() + loaded->non_utf8().size(), crowd + c.files.size());
      EXPECT_EQ(watch_misses_artifacts(*loaded), c.missed);
    }
  }
}

// A data folder with folders of every kind: ones the scan enters, ones it passes by that
// the watcher wants (an unknown top-level folder, a folder in a file-run folder, below
// agents and in an unknown area), ones the scan enters that the watcher leaves out (a
// context named "target", a build folder), dot-folders and a link.
class WatcherPlantedByTheScan : public ::testing::Test {
 protected:
  WatcherPlantedByTheScan() {
    // Parents are created along the way, so "contexts/a/agents/nested/more" also adds agents and
    // nested, and each of them counts as a folder to watch.
    for (const char* folder : {"prompts/sub/inner", "contents", "flows", "workflow-types/x/y",
                               "contexts/a/skills/s/assets/deep", "contexts/a/memories/m/sub",
                               "contexts/a/agents/nested/more", "contexts/a/commands", "contexts/a/other/z",
                               "contexts/target/skills/t", "contexts/a/skills/node_modules/x", "contexts/a/.hidden/h",
                               ".git/objects/ab"}) {
      std::filesystem::create_directories(root / folder);
    }
    // Neither the scan nor the watcher may go through this link.
    std::filesystem::create_directory_symlink("/", root / "contexts" / "a" / "skills" / "link");
    write_file(root / "prompts" / "p.md", kPrompt);
    write_file(root / "contexts" / "a" / "skills" / "s" / "SKILL.md", "---\nname: s\ndescription: D\n---\n");
    write_file(root / "contexts" / "a" / "memories" / "m" / "AGENTS.md", "m\n");
    write_file(root / "contexts" / "a" / "memories" / "n" / "AGENTS.md", "n\n");
  }

  // Kept as a constant because the last test appends to it to change the file.
  static constexpr const char* kPrompt = "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n";
  veltrix::testing::TempDir dir;
  std::filesystem::path root = dir / "data";
  veltrix::testing::RecordedWatches watches;
  testing::TestApp test_app;
};

TEST_F(WatcherPlantedByTheScan, WatchesWhatASeparateWalkWatches) {
  // A multiset keeps duplicates, so a folder watched twice would make the comparison below fail.
  std::multiset<std::filesystem::path> walked;
  auto separate = start_watcher(test_app.app(), root, nullptr, nullptr, "t/0", watches.add_watch(walked));
  ASSERT_TRUE(separate) << separate.error();

  std::multiset<std::filesystem::path> planted;
  auto planting = plant_watcher(test_app.app(), root, nullptr, nullptr, "t/0", watches.add_watch(planted));
  ASSERT_TRUE(planting) << planting.error();
  // The scan reports its folders to visits(), which plants their watches on the way. The order is
  // plant, load, start: start() then has the whole scan behind it.
  ASSERT_TRUE(veltrix::workspace::Workspace::load(root, &planting->visits()));
  auto started = planting->start();
  ASSERT_TRUE(started) << started.error();

  EXPECT_EQ(planted, walked);  // each folder once, none more
  EXPECT_EQ(started->watch_count(), separate->watch_count());
  // Watches are recorded under real paths, and the temporary folder may itself be reached through
  // a link.
  const std::filesystem::path real = std::filesystem::canonical(root);
  // Folders whose content the scan does not read; their watches come from its passing() reports.
  for (const char* passed : {"workflow-types/x/y", "prompts/sub/inner", "contexts/a/agents/nested/more",
                             "contexts/a/other/z"}) {
    EXPECT_EQ(planted.count(real / passed), 1u) << passed;
  }
  for (const char* left : {"contexts/target", "contexts/a/skills/node_modules", ".git", "contexts/a/.hidden"}) {
    EXPECT_EQ(planted.count(real / left), 0u) << left;
  }

  // A folder whose watch fails fails the start with the separate walk's text.
  for (const char* refused : {"contexts/a/skills/s/assets", "workflow-types/x", ""}) {
    SCOPED_TRACE(refused);
    // The empty name stands for the root itself.
    watches.refused = *refused ? real / refused : real;
    std::multiset<std::filesystem::path> ignored;
    auto alone = start_watcher(test_app.app(), root, nullptr, nullptr, "t/0", watches.add_watch(ignored));
    ASSERT_FALSE(alone);
    auto again = plant_watcher(test_app.app(), root, nullptr, nullptr, "t/0", watches.add_watch(ignored));
    // Planting and scanning both succeed even with a refused watch, also for the root. The failure
    // is kept and comes out of start(), with the text that start_watcher gives at once.
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(veltrix::workspace::Workspace::load(root, &again->visits()));
    auto failed = again->start();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), alone.error());
  }
}

// Passes the scan's visits on to the watcher's, and edits the memory folder listed first
// when the second is listed: that one's files are read by then (one thread walks a
// context), so only its watch can report the edit.
class Meddling final : public veltrix::workspace::FolderVisits {
 public:
  Meddling(veltrix::workspace::FolderVisits& planted, std::filesystem::path root)
      : planted_(planted), root_(std::move(root)) {}

  void listing(int folder, std::string_view relative) override {
    // Forwarded first, so the folder is watched before anything below can edit it.
    planted_.listing(folder, relative);
    // The scan may list folders on several threads, and the members below are shared between those
    // calls.
    std::lock_guard lock(mutex_);
    // Nothing of the folder was read yet: its listing starts at the beginning.
    if (::lseek(folder, 0, SEEK_CUR) != 0) read_before_watched.emplace_back(relative);
    if (relative != "contexts/a/memories/m" && relative != "contexts/a/memories/n") return;
    // The first of the two memories is just remembered; the edit waits for the second one, and
    // which comes first is up to the file system's listing.
    if (!first) {
      first = std::string(relative);
      return;
    }
    write_file(root_ / *first / "AGENTS.md", "edited while the scan walked\n");
  }
  // Must be forwarded as well, or folders the scan does not enter, such as workflow-types/x/y,
  // would go without a watch.
  void passing(int parent, std::string_view name, std::string_view relative) override {
    planted_.passing(parent, name, relative);
  }

  // The memory folder that was edited; empty until one of the two is listed.
  std::optional<std::string> first;
  // Folders whose listing had already moved on when they were reported; an entry here would mean
  // that changes could slip in before the watch.
  std::vector<std::string> read_before_watched;

 private:
  // Only a reference, so the planting it came from has to outlive this object.
  veltrix::workspace::FolderVisits& planted_;
  std::filesystem::path root_;
  std::mutex mutex_;
};

TEST_F(WatcherPlantedByTheScan, AnEditWhileTheScanWalksIsInTheFirstTake) {
  auto planting = plant_watcher(test_app.app(), root, nullptr, nullptr, "t/0");
  ASSERT_TRUE(planting) << planting.error();
  Meddling meddling(planting->visits(), root);
  auto loaded = veltrix::workspace::Workspace::load(root, &meddling);
  ASSERT_TRUE(loaded);
  // Fatal, since the name is dereferenced for all that follows.
  ASSERT_TRUE(meddling.first);
  EXPECT_EQ(meddling.read_before_watched, std::vector<std::string>{});
  const std::string edited = *meddling.first + "/AGENTS.md";
  const std::string memory = *meddling.first == "contexts/a/memories/m" ? "m" : "n";
  using veltrix::model::ArtifactId;
  const ArtifactId id{ArtifactId::Memory{veltrix::model::context_scope::Context::named("a"), memory}};
  ASSERT_NE(loaded->get_entry(id), nullptr);
  // Shows that the scan holds the old text, "m\n" or "n\n". The edit can therefore reach the
  // workspace only through the watcher's changed paths.
  ASSERT_EQ(loaded->get_entry(id)->text, memory + "\n");  // the scan read it before the edit

  // Between the scan and the start, in a folder it read and in one it passed by.
  write_file(root / "prompts" / "p.md", std::string(kPrompt) + "More\n");
  // A new file in a folder that the scan passed by, so its watch alone can report it.
  write_file(root / "workflow-types" / "x" / "y" / "f.json", "{}");
  auto started = planting->start();
  ASSERT_TRUE(started) << started.error();
  // Taken right after the start, without waiting: changes from the time of the scan must already
  // be in.
  auto changed = started->take_changed_paths();
  ASSERT_TRUE(changed);
  for (const std::string& path : {edited, std::string("prompts/p.md"), std::string("workflow-types/x/y/f.json")}) {
    // Looks for each path instead of comparing the whole list, which may hold others as well.
    EXPECT_NE(std::ranges::find(*changed, path), changed->end()) << path;
  }
  // The reported paths have to be enough to bring the loaded workspace level with the disk; the
  // fresh load below is the measure.
  ASSERT_TRUE(loaded->reload_paths(*changed));
  auto fresh = veltrix::workspace::Workspace::load(root);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(loaded->entries(), fresh->entries());
  EXPECT_EQ(loaded->get_entry(id)->text, "edited while the scan walked\n");
}

}  // namespace
}  // namespace veltrix_lib::watcher::notify
