// The companion tool's two inboxes on real folders: which names a pass deletes, keeps or
// answers by their ages (set with utimensat against the injected clock), the register,
// unregister and release handlers on the real registry, the answers byte for byte,
// entries that are no request, and the watchers' wake-ups.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/registry.hpp"
#include "app/lib/call_record.hpp"
#include "app/sync/inbox.hpp"
#include "app/sync/release.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/sync/target_requests.hpp"
#include "support/as_nobody.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::sync {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The injected clock returns this instant, 2026-01-02 00:00 plus 3 hours. kNowText is the same
// instant as the answers print it, so the two have to change together.
const std::chrono::system_clock::time_point kNow = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + 3h;
constexpr std::string_view kNowText = "2026-01-02T03:00:00Z";

// Sets both timestamps of the file to kNow minus the age, so a negative age puts the file in the
// future. Ages are relative to the injected clock and not to the real one.
void set_age(const fs::path& file, std::chrono::nanoseconds age) {
  const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>((kNow - age).time_since_epoch());
  timespec times[2];
  for (timespec& t : times) {
    t.tv_sec = static_cast<time_t>(at.count() / 1'000'000'000);
    // Whole seconds and the remaining nanoseconds are split so that a single nanosecond survives.
    // An age of 300s + 1ns gives a tv_sec one below that of 300s and a tv_nsec of 999,999,999.
    t.tv_nsec = static_cast<long>(at.count() % 1'000'000'000);
  }
  // Without AT_SYMLINK_NOFOLLOW a call on a link would change the times of the file it points to.
  // The staging link in EntriesThatAreNoRequestAreLeftAlone needs its own time set.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// The parts are pasted in without escaping, so callers pass text that is already valid inside a
// JSON string. `extra` has to begin with a comma, because it follows the last member directly.
std::string target_request(std::string_view id, std::string_view kind, std::string_view context,
                           std::string_view path, std::string_view extra = {}, int version = 1) {
  return "{\"version\":" + std::to_string(version) + ",\"id\":\"" + std::string(id) + "\",\"kind\":\"" +
         std::string(kind) + "\",\"context\":\"" + std::string(context) + "\",\"path\":\"" + std::string(path) +
         "\",\"requested_at\":\"x\"" + std::string(extra) + "}";
}

// Same pasting rule as target_request. The request names `someone` as its requester, which
// ReleaseAnswersAndRemoves contrasts with the requester in the emitted event.
std::string release_request(std::string_view id, std::string_view path, int version = 1) {
  return "{\"version\":" + std::to_string(version) + ",\"id\":\"" + std::string(id) + "\",\"worktree_path\":\"" +
         std::string(path) + "\",\"requested_by\":\"someone\",\"requested_at\":\"x\"}";
}

class CompanionInbox : public testing::SyncEventsTest {
 protected:
  // Only alpha and beta exist as context folders, so a register for gamma is answered with
  // unknown_context. The workspace is left unmounted here, because one test needs a pass that runs
  // before mount().
  void SetUp() override {
    inbox::testing::clock = [] { return kNow; };
    fs::create_directories(dir / "home");
    fs::create_directories(data() / "contexts" / "alpha");
    fs::create_directories(data() / "contexts" / "beta");
    manage_runtime(dir / "home");
  }
  // The clock hook lives outside the fixture, so leaving it set would carry kNow into later tests
  // of the same process.
  void TearDown() override { inbox::testing::clock = nullptr; }

  // Gives the app its data folder. Until this has run, a pass leaves register requests waiting and
  // writes no answer. A failed load throws from value() and ends the test.
  void mount() {
    app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(data()).value()));
  }
  fs::path data() const { return dir / "data"; }
  fs::path targets_file() const { return dir / "sync-targets.json"; }
  fs::path requests() const { return dir / "target-requests"; }
  fs::path releases() const { return dir / "release-requests"; }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / "w" / name);
    return dir / "w" / name;
  }
  // The age is set after the write, because writing the file would move its modification time back
  // to the real clock.
  void put(const fs::path& file, std::string_view text, std::chrono::nanoseconds age = 0s) {
    fs::create_directories(file.parent_path());
    write_file(file, text);
    set_age(file, age);
  }
  // Registers through the command's inner function and not through the inbox, so a test can have a
  // target in place without leaving request or answer files behind. Returns the new target's id.
  std::string add(const std::string& context, const fs::path& path) {
    auto added = commands::target::add_target_inner(app(), targets_file(), {}, dir / "home" / ".claude", context,
                                                    path.string(), std::nullopt, std::nullopt, {});
    EXPECT_TRUE(added) << added.error();
    return std::get<commands::target::AddedTarget>(*added).target.id;
  }
  std::vector<std::string> ids_at(const fs::path& path) {
    return target_requests::target_ids_at_path(targets_file(), path);
  }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a list.
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The limit is 300 seconds and inclusive: a file aged exactly 300s stays and one aged 300s + 1ns
// goes. It applies to names ending in .json, .done.json or .tmp, while other names stay at any age
// tried here.
TEST_F(CompanionInbox, NamesAndAgesDecideWhatEachPassKeeps) {
  mount();
  struct Case {
    std::string name;
    std::string text;
    std::chrono::nanoseconds age;
    bool kept;
  };
  // Well formed but of version 2, so it is neither carried out nor answered, and only its age
  // decides. That makes it fit to probe both sides of the limit.
  const std::string v2 = target_request("r1", "register_target", "alpha", "/nowhere", {}, 2);
  // Version 1, so it would be carried out if fresh. Aged one nanosecond past the limit as
  // old.json, it is deleted without being answered. As R1.JSON it stays even at 1000s, because the
  // suffix is matched with its letter case.
  const std::string v1 = target_request("old", "unregister_target", "alpha", "/nowhere");
  const std::vector<Case> cases{
      {"r1.json", v2, 300s, true},
      {"r1.json", v2, 300s + 1ns, false},
      {"r1.json", v2, -10s, true},  // a future time is fresh
      {"old.json", v1, 300s + 1ns, false},
      {"x.done.json", "{}", 300s, true},
      {"x.done.json", "{}", 301s, false},
      {"y.tmp", "", 1s, true},
      {"y.tmp", "", 301s, false},
      {"z.json.tmp", "", 1s, true},
      {"z.json.tmp", "", 301s, false},
      {"z.done.json.tmp", "", 1s, true},
      {"z.done.json.tmp", "", 301s, false},
      {"notes.txt", "", 1000s, true},
      {"R1.JSON", v1, 1000s, true},
      {".json", "not json", 1s, true},
      {".json", "not json", 301s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " aged " + std::to_string(c.age.count()));
    // Each case starts from an empty inbox, so the count of names below speaks of this case's file
    // alone. put() creates the folder again.
    fs::remove_all(requests());
    put(requests() / c.name, c.text, c.age);
    target_requests::process_target_requests(app());
    EXPECT_EQ(fs::exists(requests() / c.name), c.kept);
    EXPECT_EQ(names(requests()).size(), c.kept ? 1u : 0u);  // no answer to any of them
  }
  // No case reached the registry, since a registration would have created this file.
  EXPECT_FALSE(fs::exists(targets_file()));
}

TEST_F(CompanionInbox, RegisterAnswersByteForByte) {
  mount();
  const fs::path w = folder("wf");
  // The app derives the inbox folder by itself. If it differed from the fixture's path, requests
  // would be put where no pass looks.
  ASSERT_EQ(target_requests::inbox_dir(app()), requests());
  // Of the seven worktree names only `wt1` and `wt2/` are accepted, the latter without its slash.
  // Names with an inner separator, `.claude`, `..` and the empty name are dropped, and the request
  // still succeeds. The last entry decodes to `x\y`.
  put(requests() / "a.json",
      target_request("a", "register_target", "alpha", w.string(),
                     ",\"label\":\"L\",\"source\":\"workflow_root\",\"worktree_dirs\":[\"wt1\",\"a/b\",\".claude\","
                     "\"..\",\"wt2/\",\"\",\"x\\\\y\"]"));
  target_requests::process_target_requests(app());
  EXPECT_FALSE(fs::exists(requests() / "a.json"));
  const auto ids = ids_at(w);
  // Asserted and not just expected, because ids[0] is used in the comparison below.
  ASSERT_EQ(ids.size(), 1u);
  // Member order, two-space indent, the explicit null message and the absent final newline are all
  // pinned. The target id is read back from the registry, since it is not known beforehand.
  EXPECT_EQ(read_file(requests() / "a.done.json"),
            "{\n  \"version\": 1,\n  \"id\": \"a\",\n  \"status\": \"registered\",\n  \"target_id\": \"" + ids[0] +
                "\",\n  \"context\": \"alpha\",\n  \"message\": null,\n  \"completed_at\": \"" +
                std::string(kNowText) + "\"\n}");
  auto targets = storage::load_targets(targets_file());
  ASSERT_THAT(targets, Succeeds());
  EXPECT_EQ(targets->by_context.at("alpha").at(0).worktree_dirs, (std::vector<std::string>{"wt1", "wt2"}));
  ASSERT_FALSE(sent().empty());
  EXPECT_NE(sent().back().find("target_registered"), std::string::npos);
  // The inbox was there before the pass ran, and it still has to end up open to its owner alone.
  // The answer file is held to the same rule with mode 0600.
  struct stat status {};
  ASSERT_EQ(::stat(requests().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((requests() / "a.done.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(CompanionInbox, RegisterRefusalsAndDeferrals) {
  const fs::path w = folder("wf");
  // No data folder: no answer, the request waits.
  put(requests() / "n.json", target_request("n", "register_target", "alpha", w.string()));
  target_requests::process_target_requests(app());
  EXPECT_EQ(names(requests()), std::vector<std::string>{"n.json"});
  // Left in place, the waiting request would be carried out by the first pass after mount(), next
  // to the requests of the table.
  fs::remove(requests() / "n.json");
  mount();
  struct Case {
    std::string context;
    std::string path;
    std::string kind;
    std::string status;
    std::string message;
  };
  // The request holds the JSON escape, so the decoded path is the folder's path, a NUL and an x.
  // Code that cut it at the NUL would act on the folder itself, which is registered under beta
  // below.
  const std::string nul_json = w.string() + "\\u0000x";  // a NUL once decoded
  // An empty message means that the message is not checked. The context written `..\\\\x` is
  // `..\\x` in the JSON and `..\x` once decoded. An unregister with a relative or NUL path is
  // answered not_a_target, while a register with the same path is an error.
  const std::vector<Case> cases{
      {"auto", w.string(), "register_target", "unknown_context", "auto context did not resolve"},
      {"..\\\\x", w.string(), "register_target", "unknown_context", "context does not exist"},
      {"a/b", w.string(), "register_target", "unknown_context", "context does not exist"},
      {"gamma", w.string(), "register_target", "unknown_context", "context does not exist"},
      {"alpha", "w/wf", "register_target", "error", "target path is unreachable: not an absolute path"},
      {"alpha", w.string(), "pause_target", "error", "unsupported kind `pause_target`"},
      {"alpha", "w/wf", "unregister_target", "not_a_target", ""},
      {"alpha", nul_json, "register_target", "error", "target path is unreachable: "},
      {"alpha", nul_json, "unregister_target", "not_a_target", ""},
      {"alpha", data().string(), "register_target", "error",
       "the data folder and the folders inside it cannot be sync targets"},
      {"alpha", (data() / "contexts/alpha").string(), "register_target", "error",
       "the data folder and the folders inside it cannot be sync targets"},
      {"alpha", dir.path().string(), "register_target", "error",
       "a folder that holds the data folder cannot be a sync target"},
      {"alpha", "/", "register_target", "error", "the root folder `/` cannot be a sync target"},
  };
  add("beta", w);  // so that a relative or NUL path acting on it would show
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context + " " + c.path + " " + c.kind);
    // The id is the same in each round, so each answer replaces the r.done.json of the round
    // before.
    put(requests() / "r.json", target_request("r", c.kind, c.context, c.path));
    target_requests::process_target_requests(app());
    EXPECT_FALSE(fs::exists(requests() / "r.json"));
    const std::string answer = read_file(requests() / "r.done.json");
    EXPECT_NE(answer.find("\"status\": \"" + c.status + "\""), std::string::npos) << answer;
    if (!c.message.empty()) {
      // The expected text has an opening quote but no closing one, so it is matched as a prefix.
      // `target path is unreachable: ` therefore accepts whatever detail follows it.
      EXPECT_NE(answer.find("\"message\": \"" + c.message), std::string::npos) << answer;
    }
  }
  // The explicit length of 2 keeps the NUL. Built from the bare literal, the string would be empty
  // and the lookup would find beta's target.
  EXPECT_TRUE(ids_at(w.string() + std::string("\0x", 2)).empty());
  EXPECT_EQ(ids_at(w).size(), 1u);
}

TEST_F(CompanionInbox, ARegisterOfAnotherContextsFolderKeepsItsOwnerAndSetsTheNames) {
  mount();
  const fs::path w = folder("wf");
  const std::string id = add("beta", w);
  // The second target is paused to show that saving worktree names for the first one leaves its
  // neighbour's state alone.
  const std::string other = add("beta", folder("other"));
  ASSERT_TRUE(commands::target::set_paused(app(), *app().state<ManagedSyncRuntime>(), other, true));
  // The path ends in a slash and still has to match the folder as it was registered.
  put(requests() / "r.json",
      target_request("r", "register_target", "alpha", w.string() + "/", ",\"worktree_dirs\":[\"wt1\"]"));
  target_requests::process_target_requests(app());
  const std::string answer = read_file(requests() / "r.done.json");
  // The answer mixes two sources: the target id is that of beta's existing target, while the
  // context is the one the request asked for.
  EXPECT_NE(answer.find("\"status\": \"already_registered\",\n  \"target_id\": \"" + id + "\",\n  \"context\": \"alpha\""),
            std::string::npos)
      << answer;
  auto targets = storage::load_targets(targets_file());
  ASSERT_THAT(targets, Succeeds());
  ASSERT_EQ(targets->by_context.at("beta").size(), 2u);
  EXPECT_EQ(targets->by_context.at("beta")[0].worktree_dirs, std::vector<std::string>{"wt1"});
  EXPECT_TRUE(targets->by_context.at("beta")[1].paused);
  // Not even an empty entry for alpha may appear, because the folder stays with beta.
  EXPECT_FALSE(targets->by_context.contains("alpha"));
}

TEST_F(CompanionInbox, APauseArrivingWhileARegisterSavesTheNamesSurvives) {
  mount();
  const fs::path w = folder("wf");
  const std::string id = add("beta", w);
  // The hook runs inside the register handler, after the read of the worktree names and before the
  // save. If the handler wrote back the state it had read earlier, the pause made here would be
  // lost.
  testing::between_worktree_read_and_save = [&] {
    ASSERT_TRUE(commands::target::set_paused(app(), *app().state<ManagedSyncRuntime>(), id, true));
  };
  put(requests() / "r.json", target_request("r", "register_target", "beta", w.string(), ",\"worktree_dirs\":[\"wt1\"]"));
  target_requests::process_target_requests(app());
  // The lambda holds references to this test's locals, so a register in a later test must not find
  // it still set.
  testing::between_worktree_read_and_save = nullptr;
  EXPECT_NE(read_file(requests() / "r.done.json").find("\"status\": \"already_registered\""), std::string::npos);
  auto targets = storage::load_targets(targets_file());
  ASSERT_TRUE(targets);
  ASSERT_EQ(targets->by_context.at("beta").size(), 1u);
  EXPECT_TRUE(targets->by_context.at("beta")[0].paused);
  EXPECT_EQ(targets->by_context.at("beta")[0].worktree_dirs, std::vector<std::string>{"wt1"});
}

TEST_F(CompanionInbox, AnUnregisterRemovesTheFolderInEveryContext) {
  mount();
  const fs::path w = folder("wf");
  const std::string a = add("alpha", w);
  // The registry never adds a second target at one folder; an older file may hold one.
  ASSERT_TRUE(storage::update_targets(targets_file(), [&](SyncTargetsBlob& blob) {
    // Written straight into the stored file, because add() could not produce this state.
    blob.by_context["beta"].push_back(PersistedTarget{.id = "b1", .path = w.string(), .added_at = {}});
    return std::expected<void, std::string>();
  }));
  EXPECT_EQ(ids_at(w), (std::vector<std::string>{a, "b1"}));
  // The context `x` does not exist, which an unregister does not mind: it goes by the path alone.
  // The answer names the first removed target, alpha's, and not the requested context.
  put(requests() / "u.json", target_request("u", "unregister_target", "x", w.string()));
  target_requests::process_target_requests(app());
  const std::string answer = read_file(requests() / "u.done.json");
  EXPECT_NE(answer.find("\"status\": \"unregistered\",\n  \"target_id\": \"" + a + "\",\n  \"context\": \"alpha\""),
            std::string::npos)
      << answer;
  EXPECT_TRUE(ids_at(w).empty());
  std::size_t unregistered = 0;
  // Each event adds 0 or 1, so the sum counts events. One is expected per removed target, although
  // the answer names only one of them.
  for (const std::string& event : sent()) unregistered += event.find("target_unregistered") != std::string::npos;
  EXPECT_EQ(unregistered, 2u);
  auto dismissed = storage::load_dismissed(targets_file());
  ASSERT_THAT(dismissed, Succeeds());
  // Removal by request must not enter the folder in the dismissed list.
  EXPECT_TRUE(dismissed->by_context.empty());
}

TEST_F(CompanionInbox, ReleaseAnswersAndRemoves) {
  mount();
  const fs::path w = folder("wt");
  const std::string a = add("alpha", w);
  // The doubled trailing slash still has to match the registered folder.
  put(releases() / "q.json", release_request("q", w.string() + "//"));
  put(releases() / "none.json", release_request("none", folder("else").string()));
  // Names the same folder as q.json, but with an unsupported version. Being fresh, it has to stay
  // in the inbox.
  put(releases() / "v2.json", release_request("v2", w.string(), 2));
  release::process_release_requests(app());
  EXPECT_EQ(read_file(releases() / "q.done.json"),
            "{\n  \"version\": 1,\n  \"id\": \"q\",\n  \"status\": \"released\",\n  \"removed_targets\": [\n    {\n"
            "      \"target_id\": \"" + a + "\",\n      \"context\": \"alpha\"\n    }\n  ],\n  \"message\": null,\n"
            "  \"completed_at\": \"" + std::string(kNowText) + "\"\n}");
  // A folder that is no target still gets an answer, with the empty list printed as [] on one
  // line.
  EXPECT_EQ(read_file(releases() / "none.done.json"),
            "{\n  \"version\": 1,\n  \"id\": \"none\",\n  \"status\": \"not_a_target\",\n  \"removed_targets\": [],\n"
            "  \"message\": null,\n  \"completed_at\": \"" + std::string(kNowText) + "\"\n}");
  EXPECT_TRUE(fs::exists(releases() / "v2.json"));
  EXPECT_TRUE(ids_at(w).empty());
  ASSERT_FALSE(sent().empty());
  EXPECT_NE(sent().back().find("\"requested_by\":\"corvane\""), std::string::npos) << sent().back();

  const std::string b = add("beta", w);
  // One known id and one unknown: a single removal is enough for `released`, and the message is
  // set because of the other id. With two unknown ids the status is `error` and the list of
  // removed targets stays empty.
  auto mixed = release::release_targets(app(), targets_file(), dir / "sync-state.json", "m", {b, "gone"});
  EXPECT_EQ(mixed.status, "released");
  EXPECT_EQ(mixed.removed_targets, (std::vector<release::RemovedTarget>{{b, "beta"}}));
  EXPECT_TRUE(mixed.message);
  auto failed = release::release_targets(app(), targets_file(), dir / "sync-state.json", "f", {"gone", "lost"});
  EXPECT_EQ(failed.status, "error");
  EXPECT_TRUE(failed.removed_targets.empty());
  EXPECT_TRUE(failed.message);
}

TEST_F(CompanionInbox, EntriesThatAreNoRequestAreLeftAlone) {
  mount();
  const fs::path w = folder("wt");
  add("alpha", w);
  fs::create_directories(releases());
  // A link at the staging name is replaced, never written through.
  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", releases() / "s.done.json.tmp");
  // A recent age keeps the link from being swept as a stale .tmp file, so it is still there when
  // the answer to s.json is staged under that name.
  set_age(releases() / "s.done.json.tmp", 1s);
  put(releases() / "s.json", release_request("s", "/nowhere"));
  // A FIFO, a link, a folder, another user's file and a 2 MiB file.
  ASSERT_EQ(::mkfifo((releases() / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink(dir / "w", releases() / "link.json");
  fs::create_directories(releases() / "dir.json");
  // A valid request for the registered folder. If it were carried out despite its owner, the
  // target count at the end would drop to 0.
  put(releases() / "theirs.json", release_request("theirs", w.string()));
  // Giving a file to another user needs privileges, so this test has to run as root or with the
  // matching capability.
  ASSERT_EQ(::chown((releases() / "theirs.json").c_str(), veltrix::testing::kNobody, veltrix::testing::kNobody), 0);
  // Blanks after the object are allowed, so the JSON stays valid and the size alone sets this file
  // apart.
  put(releases() / "big.json", release_request("big", w.string()) + std::string(2 * 1024 * 1024, ' '));
  release::process_release_requests(app());
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  EXPECT_TRUE(fs::exists(releases() / "s.done.json"));
  // Renaming the link into place would have made the answer itself a link.
  EXPECT_FALSE(fs::is_symlink(releases() / "s.done.json"));
  for (const char* name : {"fifo.json", "link.json", "dir.json", "theirs.json", "big.json"}) {
    // symlink_status looks at the entry itself, so the link counts on its own and not through its
    // target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(releases() / name))) << name;
  }
  EXPECT_EQ(ids_at(w).size(), 1u);
}

TEST_F(CompanionInbox, WatchersWakeThePollerForRequestsOnly) {
  // The pointer is copied out under the runtime lock, which is released at the end of the
  // statement. The waits below must not hold it.
  std::shared_ptr<lib::PollWake> wake = (*app().state<ManagedSyncRuntime>()->lock())->poll_notify;
  release::start_release_watcher(app());
  target_requests::start_target_requests_watcher(app());
  // Taken here so that it is not mistaken for a wake-up caused by a file.
  EXPECT_TRUE(wake->try_take());  // the starts' wake-up
  // A second start has to do nothing, so the call record still holds one entry.
  release::start_release_watcher(app());
  EXPECT_EQ(lib::call_record(app()).details("start_release_watcher").size(), 1u);
  // Polls up to 40 times at 25 ms, about one second, and consumes the wake-up it finds. Each
  // expected false therefore costs the full second.
  const auto woken = [&] {
    for (int i = 0; i < 40; ++i) {
      if (wake->try_take()) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  };
  // Each wake-up counted: one arrival wakes the pass once, not at its creation and
  // again when its writer closes it.
  std::atomic<int> wakes{0};
  // The listener refers to the local counter, so it has to be removed with unlisten before the
  // test returns.
  const std::uint64_t listening = wake->listen([&wakes] { ++wakes; });
  // Waits 200 ms so that a late second wake-up is still counted, drains what is pending, then
  // returns the count and resets it to 0 for the next step.
  const auto settle = [&] {
    std::this_thread::sleep_for(200ms);
    while (wake->try_take()) {
    }
    return wakes.exchange(0);
  };
  for (const fs::path& inbox : {releases(), requests()}) {
    SCOPED_TRACE(inbox.filename().string());
    // Answers and staging files are written into the same folders, so waking for them would let a
    // pass trigger the next one.
    write_file(inbox / "r2.done.json", "{}");
    write_file(inbox / "r2.tmp", "{}");
    EXPECT_FALSE(woken());
    EXPECT_EQ(settle(), 0);
    write_file(inbox / "r2.json", "{}");
    EXPECT_TRUE(woken());
    EXPECT_EQ(settle(), 1);
    // The file is written outside the inbox and moved in whole, so no write is ever closed inside
    // the folder. The rename alone has to wake the poller, and just once.
    write_file(dir / "moved.json", "{}");
    fs::rename(dir / "moved.json", inbox / "m.json");
    EXPECT_TRUE(woken());
    EXPECT_EQ(settle(), 1);
    // A pass deletes the requests it has answered, so a removal must not count as an arrival.
    fs::remove(inbox / "m.json");
    EXPECT_FALSE(woken());
  }
  wake->unlisten(listening);
}

}  // namespace
}  // namespace veltrix_lib::sync
