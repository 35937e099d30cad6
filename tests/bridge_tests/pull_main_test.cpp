// The pull of main over HTTP on a mounted clone of a bare origin: the outcome, the
// events in order, and the files as the user left them or as the merge wrote them.
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_tests/mounted_clone.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

constexpr const char* kGlobal = "slug: global\nvalues: []\n";

// The kinds of the pull-request events the stream carried, in order.
std::vector<std::string> pr_kinds(const std::string& received) {
  const std::string marker = R"("channel":"repository-pr-event")";
  std::vector<std::string> kinds;
  std::size_t at = 0;
  while ((at = received.find("data: ", at)) != std::string::npos) {
    const std::size_t end = received.find('\n', at);
    const std::string line = received.substr(at, end - at);
    at = end;
    if (line.find(marker) == std::string::npos) continue;
    const std::size_t kind = line.find(R"("kind":")", line.find(R"("payload":)"));
    if (kind == std::string::npos) continue;
    const std::size_t start = kind + 8;
    kinds.push_back(line.substr(start, line.find('"', start) - start));
  }
  return kinds;
}

class PullMainOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal},
                                   {"prompts/a.md", "one\ntwo\nthree\n"},
                                   {"prompts/b.md", "b\n"}});
    colleague = repos.clone(repos.root() / "clone-origin.git", "colleague");
  }

  // `publish_scaffold`: what mounting added goes to main, so that main and the tree start
  // out equal; otherwise the clone is as fresh as a new machine's, main without it.
  // `extra`: more of the bridge's arguments.
  void start_bridge(bool publish_scaffold = true, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "--no-sync-poller");
    bridge.emplace(BridgeProcess::Options{.extra_arguments = std::move(extra)});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    if (!publish_scaffold) return;
    repos.git(clone, {"add", "--all"});
    repos.git(clone, {"commit", "--quiet", "--allow-empty", "-m", "scaffold"});
    repos.git(clone, {"push", "--quiet", "origin", "HEAD:main"});
    repos.git(colleague, {"pull", "--quiet", "--ff-only", "origin", "main"});
  }

  // The colleague's commit on main, fetched into the clone as a background fetch would.
  void upstream(const std::map<std::string, std::string>& files, const std::vector<std::string>& removed = {}) {
    for (const std::string& path : removed) repos.git(colleague, {"rm", "--quiet", path});
    repos.commit(colleague, files, "upstream");
    repos.git(colleague, {"push", "--quiet", "origin", "HEAD:main"});
    repos.git(clone, {"fetch", "--quiet", "origin"});
  }

  HttpReply pull(const std::string& spec = R"({"decisions":[]})") { return call("pr_pull_main", R"({"spec":)" + spec + "}"); }
  std::string origin_main() { return repos.git(clone, {"rev-parse", "refs/remotes/origin/main"}).substr(0, 40); }
  std::string head() { return repos.git(clone, {"rev-parse", "HEAD"}).substr(0, 40); }

  fs::path colleague;
};

TEST_F(PullMainOverTheBridge, ASyncedPullSendsItsEventsInOrder) {
  start_bridge();
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();
  upstream({{"prompts/c.md", "c\n"}});
  write_file(clone / "prompts/b.md", "my own b\n");  // main did not change it: kept

  const HttpReply reply = pull();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"kind":"synced","merged_prs":[]})");
  ASSERT_TRUE(stream.wait_for("pr_pull_completed")) << stream.received();
  EXPECT_EQ(pr_kinds(stream.received()),
            (std::vector<std::string>{"pr_pull_started", "pr_pull_head_advanced", "pr_pull_completed"}));
  EXPECT_EQ(read_file(clone / "prompts/c.md"), "c\n");
  EXPECT_EQ(read_file(clone / "prompts/b.md"), "my own b\n");
  EXPECT_EQ(head(), origin_main());
}

// A colleague's workflow types arrive by the pull: one whose default base git would read
// as an option, and one whose repository name leaves the workflow's folder. Both are
// shown as invalid with the reason and never reach the catalog; a sound one beside them
// does.
TEST_F(PullMainOverTheBridge, APulledWorkflowTypeThatBreaksARuleIsShownInvalidAndNotUsed) {
  start_bridge();
  auto type = [](const std::string& id, const std::string& repo, const std::string& base) {
    return R"({"id":")" + id + R"(","name":"N )" + id + R"(","suggested_repos":[{"name":")" + repo +
           R"(","origin_url":"https://github.com/team/)" + id + R"(","default_base":")" + base + R"("}]})";
  };
  upstream({{"contexts/opt/values.yaml", "slug: opt\nvalues: []\n"},
            {"contexts/opt/workflow-type.json", type("opt", "shop", "-rf")},
            {"contexts/out/values.yaml", "slug: out\nvalues: []\n"},
            {"contexts/out/workflow-type.json", type("out", "../../outside", "main")},
            {"contexts/fine/values.yaml", "slug: fine\nvalues: []\n"},
            {"contexts/fine/workflow-type.json", type("fine", "shop", "release/2")}});
  ASSERT_EQ(pull().status, 200);

  const std::string catalog = read_file(bridge->config_folder() / "workflow-types.json");
  EXPECT_THAT(catalog, HasSubstr(R"("id": "fine")"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"opt", "Repo #1 has a default base that is not a plain branch name."},
      {"out", "Repo #1 name \\\"../../outside\\\" has a component beginning with"}};
  for (const auto& [slug, reason] : refused) {
    SCOPED_TRACE(slug);
    EXPECT_THAT(call("workflow_type_status", R"({"context":")" + slug + R"("})").body,
                HasSubstr(R"("exists":true,"valid":false,"id":null)"));
    const HttpReply read = call("read_workflow_type", R"({"context":")" + slug + R"("})");
    EXPECT_EQ(read.status, 400);
    EXPECT_THAT(read.body, HasSubstr("is not a valid workflow-type file: " + reason));
    EXPECT_THAT(catalog, Not(HasSubstr(R"("id": ")" + slug + R"(")")));
  }
  EXPECT_THAT(catalog, Not(HasSubstr("-rf")));
}

TEST_F(PullMainOverTheBridge, EditsBothSidesChangedAreMergedWithPlainMarkersOrRecreated) {
  repos.git(clone, {"config", "merge.conflictStyle", "diff3"});
  start_bridge();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}}, {"prompts/b.md"});
  write_file(clone / "prompts/a.md", "one\nMINE\nthree\n");
  write_file(clone / "prompts/b.md", "my b\n");

  const HttpReply reply = pull();
  EXPECT_EQ(reply.status, 200);
  EXPECT_THAT(reply.body, HasSubstr(R"("kind":"merge_conflicts")"));
  EXPECT_THAT(reply.body, HasSubstr(R"("relative_path":"prompts/a.md")"));
  EXPECT_THAT(reply.body, HasSubstr(R"("relative_path":"prompts/b.md")"));
  const std::string merged = read_file(clone / "prompts/a.md");
  EXPECT_THAT(merged, HasSubstr("<<<<<<< main\nMAIN\n=======\nMINE\n>>>>>>> mine\n"));
  EXPECT_THAT(merged, Not(HasSubstr("|||||||")));
  EXPECT_EQ(read_file(clone / "prompts/b.md"), "my b\n");
  EXPECT_EQ(head(), origin_main());
}

TEST_F(PullMainOverTheBridge, TakeMainEndsAtMainsVersion) {
  start_bridge();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}});
  write_file(clone / "prompts/a.md", "one\nMINE\nthree\n");
  const HttpReply reply = pull(R"({"decisions":[{"relative_path":"prompts/a.md","decision":"take_main"}]})");
  EXPECT_EQ(reply.body, R"({"kind":"synced","merged_prs":[]})");
  EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\nMAIN\nthree\n");
}

// A file the user deleted and main changed is a conflict of the preview: kept, the
// deletion outlives the fast-forward that brings main's version back; taken from main,
// main's version stays.
TEST_F(PullMainOverTheBridge, ALocalDeletionOfAFileMainChangedIsKeptOrGivenUpAsDecided) {
  start_bridge();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}});
  fs::remove(clone / "prompts/a.md");
  const HttpReply preview = call("pr_pull_preview", "{}");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_THAT(preview.body, HasSubstr(R"("conflicts":[{"relative_path":"prompts/a.md")"));

  struct Case {
    std::string decisions;
    bool exists;
  };
  for (const Case& decided : {Case{"[]", false}, Case{R"([{"relative_path":"prompts/a.md","decision":"take_main"}])", true}}) {
    SCOPED_TRACE(decided.decisions);
    if (decided.exists) {
      // Back to before the pull: the file deleted again over the previous main.
      repos.git(clone, {"reset", "--quiet", "--hard", "HEAD~1"});
      fs::remove(clone / "prompts/a.md");
    }
    const HttpReply reply = pull(R"({"decisions":)" + decided.decisions + "}");
    EXPECT_EQ(reply.body, R"({"kind":"synced","merged_prs":[]})");
    EXPECT_EQ(head(), origin_main());
    EXPECT_EQ(fs::exists(clone / "prompts/a.md"), decided.exists);
    if (decided.exists) EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\nMAIN\nthree\n");
    else EXPECT_EQ(repos.git(clone, {"status", "--porcelain", "--", "prompts"}), " D prompts/a.md\n");
  }
}

TEST_F(PullMainOverTheBridge, AMovedMainOrLocalCommitsChangeNoFile) {
  start_bridge();
  const std::string before = origin_main();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}});
  write_file(clone / "prompts/a.md", "one\nMINE\nthree\n");
  std::string upper = origin_main();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& expected : {before, upper}) {
    SCOPED_TRACE(expected);
    const HttpReply reply = pull(R"({"decisions":[],"expected_origin_main":")" + expected + R"("})");
    EXPECT_EQ(reply.body, R"({"kind":"main_advanced_during_pull"})");
    EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\nMINE\nthree\n");
  }
  repos.commit(clone, {{"prompts/local.md", "l\n"}}, "local");
  const HttpReply reply = pull();
  EXPECT_EQ(reply.body, R"({"kind":"local_commits_blocked","ahead_count":1})");
  EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\nMINE\nthree\n");
}

TEST_F(PullMainOverTheBridge, ASecondPullMeanwhileIsAlreadyRunningAndSendsNothing) {
  veltrix::testing::ScopedEnv env;
  veltrix::testing::TempDir bin;
  // git pull waits for the test's go before it runs.
  const fs::path go = bin / "go";
  veltrix::testing::write_fake_git(
      bin.path(), "for a in \"$@\"; do [ \"$a\" = pull ] && { n=0; while [ ! -e " + go.string() +
                      " ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done; break; }; done\nexec /usr/bin/git \"$@\"");
  env.set("PATH", bin.path().string() + ":/usr/bin:/bin");
  start_bridge();
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();
  upstream({{"prompts/c.md", "c\n"}});

  auto first = std::async(std::launch::async, [&] { return pull(); });
  ASSERT_TRUE(stream.wait_for("pr_pull_started")) << stream.received();
  const HttpReply second = pull();
  EXPECT_EQ(second.body, R"({"kind":"already_running"})");
  write_file(go, "");
  EXPECT_EQ(first.get().body, R"({"kind":"synced","merged_prs":[]})");
  ASSERT_TRUE(stream.wait_for("pr_pull_completed")) << stream.received();
  EXPECT_EQ(pr_kinds(stream.received()),
            (std::vector<std::string>{"pr_pull_started", "pr_pull_head_advanced", "pr_pull_completed"}));
}

// A watcher that reads a pull's events late (a large pull, a busy machine) sends nothing
// for them: neither main's files nor the user's edits merged back onto them are files
// "updated externally".
TEST_F(PullMainOverTheBridge, APullReadLateByTheWatcherIsNoOutsideChange) {
  const std::vector<std::string> files{"prompts/p1.md", "prompts/p2.md", "prompts/p3.md", "prompts/p4.md"};
  const auto prompt = [](std::string_view first, std::string_view last) {
    return "---\nslug: p\ntitle: P\ndescription: D\n---\n\n" + std::string(first) + "\ntwo\nthree\n" + std::string(last) + "\n";
  };
  for (const std::string& file : files) write_file(clone / file, prompt("one", "four"));
  veltrix::testing::TempDir hold_folder;
  const fs::path hold = hold_folder / "hold";
  start_bridge(true, {"--hold-watcher", hold.string()});
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();
  std::map<std::string, std::string> theirs{{"prompts/c.md", "c\n"}};
  for (const std::string& file : files) {
    const std::string slug = fs::path(file).stem().string();
    ASSERT_NO_FATAL_FAILURE(save(R"({"kind":"prompt","slug":")" + slug + "\"}", prompt("MINE", "four")));
    theirs[file] = prompt("one", "MAIN");
  }
  upstream(theirs);

  write_file(hold, "");
  EXPECT_EQ(pull().body, R"({"kind":"synced","merged_prs":[]})");
  for (const std::string& file : files) EXPECT_EQ(read_file(clone / file), prompt("MINE", "MAIN"));
  // Time is the fault itself: the watcher reads the pull's events only once a record of
  // them would have expired (two seconds).
  std::this_thread::sleep_for(2500ms);
  fs::remove(hold);
  write_file(clone / "prompts/b.md", "sentinel\n");
  // Alone, or in a bulk with the pull's files should the watcher take them for outside changes.
  ASSERT_TRUE(stream.wait_for(R"({"kind":"prompt","slug":"b"})")) << stream.received();
  std::this_thread::sleep_for(700ms);  // strays
  const std::string received = stream.received();
  std::size_t watcher_events = 0;
  for (std::size_t at = 0; (at = received.find(R"("channel":"repository-watcher-event")", at)) != std::string::npos; ++at) {
    ++watcher_events;
  }
  EXPECT_EQ(watcher_events, 1u) << received;
  EXPECT_THAT(received, HasSubstr(R"({"kind":"single","change":{"artifact":{"kind":"prompt","slug":"b"},"kind":"modified"}})"));
}

TEST_F(PullMainOverTheBridge, AMergeThatCannotStartPutsTheEditsBackAfterHeadAdvanced) {
  start_bridge();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}});
  write_file(clone / "prompts/a.md", "one\nMINE\nthree\n");
  // A file where the profile's temporary folder belongs: the merge cannot start.
  write_file(bridge->home() / "state/com.veltrix.app/tmp", "x");
  const HttpReply reply = pull();
  EXPECT_EQ(reply.body, R"({"kind":"partial_merge_failed","files":["prompts/a.md"]})");
  EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\nMINE\nthree\n");
  EXPECT_EQ(head(), origin_main());
  // The log says which step failed: here the merge's temporary files, nothing spawned.
  const std::string log = read_file(bridge->home() / "state/com.veltrix.app/logs/veltrix.log");
  EXPECT_THAT(log, HasSubstr("the edit of prompts/a.md could not be put back onto main: merge base temp: ")) << log;
  EXPECT_THAT(log, Not(HasSubstr("failed to spawn"))) << log;
}

// The bridge killed while git pulls, with the user's edit off the disk; the pull's git
// goes on to the end as an orphan. After the restart the kept edit is named, and the way
// back merges it onto the main that came in instead of copying it over main's change.
TEST_F(PullMainOverTheBridge, APullKilledMidwayIsNamedAtStartAndMergedOntoTheNewMain) {
  veltrix::testing::ScopedEnv env;
  veltrix::testing::TempDir bin;
  const fs::path go = bin / "go";
  const fs::path pulling = bin / "pulling";
  veltrix::testing::write_fake_git(
      bin.path(), "for a in \"$@\"; do [ \"$a\" = pull ] && { : > " + pulling.string() + "; n=0; while [ ! -e " +
                      go.string() + " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; break; }; done\n"
                      "exec /usr/bin/git \"$@\"");
  env.set("PATH", bin.path().string() + ":/usr/bin:/bin");
  start_bridge();
  upstream({{"prompts/a.md", "ONE\ntwo\nthree\n"}});
  write_file(clone / "prompts/a.md", "one\ntwo\nTHREE\n");

  auto cut_short = std::async(std::launch::async, [&] { return pull(); });
  for (int n = 0; n < 600 && !fs::exists(pulling); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(pulling));
  EXPECT_EQ(read_file(clone / "prompts/a.md"), "one\ntwo\nthree\n");  // reverted for the pull
  bridge->crash();
  (void)cut_short.get();
  write_file(go, "");
  for (int n = 0; n < 600 && head() != origin_main(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(head(), origin_main());
  ASSERT_EQ(read_file(clone / "prompts/a.md"), "ONE\ntwo\nthree\n");

  bridge->restart();
  context = bridge->context();
  HttpReply reply = call("pr_unfinished_pull");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_THAT(reply.body, HasSubstr(R"("files":["prompts/a.md"],"restorable":true)"));
  reply = pull();
  EXPECT_THAT(reply.body, HasSubstr(R"("kind":"edits_kept")"));
  reply = call("pr_restore_kept_edits");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"restored":["prompts/a.md"],"conflicts":[]})");
  EXPECT_EQ(read_file(clone / "prompts/a.md"), "ONE\ntwo\nTHREE\n");
  EXPECT_EQ(call("pr_unfinished_pull").body, "null");
}

// Edits an earlier pull kept and could not put back: every pull is refused with their
// folder before it starts, and nothing on disk moves.
TEST_F(PullMainOverTheBridge, KeptEditsRefuseThePullWithTheirFolderBeforeItStarts) {
  start_bridge();
  EventStreamReader stream(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(stream.wait_for(": ready")) << stream.received();
  const fs::path kept = bridge->home() / "state" / "com.veltrix.app" / "pull-kept" / "20260101T000000Z";
  write_file(kept / "prompts/b.md", "kept b\n");
  upstream({{"prompts/c.md", "c\n"}});
  const std::string before = head();

  const HttpReply reply = pull();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"kind":"edits_kept","kept":{"folder":")" + kept.string() +
                            R"(","files":["prompts/b.md"],"restorable":false}})");
  EXPECT_EQ(head(), before);
  EXPECT_FALSE(fs::exists(clone / "prompts/c.md"));
  EXPECT_FALSE(stream.wait_for("pr_pull_started", std::chrono::seconds(1)));
}

// The scaffold's READMEs and ".gitattributes" that mounting wrote are not the user's
// changes: the composer never publishes them, and the preview does not list them as kept.
TEST_F(PullMainOverTheBridge, ThePreviewKeepsOnlyWhatTheComposerWouldPublish) {
  start_bridge(false);
  ASSERT_TRUE(fs::exists(clone / ".gitattributes"));
  upstream({{"prompts/c.md", "c\n"}});
  write_file(clone / "prompts/b.md", "my own b\n");
  write_file(clone / "categories.yaml", "categories: []\n");
  const HttpReply reply = call("pr_pull_preview");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::size_t from = reply.body.find(R"("your_changes_kept":[)");
  ASSERT_NE(from, std::string::npos) << reply.body;
  const std::string kept = reply.body.substr(from, reply.body.find(']', from) - from);
  std::vector<std::string> paths;
  const std::regex path(R"re("relative_path":"([^"]*)")re");
  for (std::sregex_iterator it(kept.begin(), kept.end(), path), end; it != end; ++it) paths.push_back((*it)[1]);
  EXPECT_EQ(paths, (std::vector<std::string>{"categories.yaml", "prompts/b.md"}));
  EXPECT_THAT(reply.body, Not(HasSubstr("README.md")));
  EXPECT_THAT(reply.body, Not(HasSubstr(".gitattributes")));
}

TEST_F(PullMainOverTheBridge, ThePreviewTheUpdateCheckAndTheForcedResolutionFeed) {
  start_bridge();
  upstream({{"prompts/a.md", "one\nMAIN\nthree\n"}, {"prompts/c.md", "c\n"}});
  write_file(clone / "prompts/a.md", "one\nMINE\nthree\n");
  write_file(clone / "prompts/b.md", "---\nslug: b\ntitle: \"\"\ndescription: D\n---\n\n<!-- block: rich_text -->\nB\n<!-- /block -->\n");

  HttpReply reply = call("pr_check_for_updates");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"file_count":2,"commit_count":1})");
  reply = call("pr_pull_preview");
  EXPECT_EQ(reply.status, 200);
  EXPECT_THAT(reply.body, HasSubstr(R"("updated_from_main":[{"relative_path":"prompts/c.md","hard_invalid":false}])"));
  EXPECT_THAT(reply.body, HasSubstr(R"("your_changes_kept":[{"relative_path":"prompts/b.md","hard_invalid":true}])"));
  // Not a prompt any more: both sides' lines without its front matter.
  EXPECT_THAT(reply.body, HasSubstr(R"("conflicts":[{"relative_path":"prompts/a.md","hard_invalid":true}])"));
  EXPECT_THAT(reply.body, HasSubstr(R"("origin_main_sha":")" + origin_main() + "\""));
  reply = call("pr_list_divergent_invalid_files");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"([{"relative_path":"prompts/a.md","hard_invalid":true,"main_changed":true,)"
                        R"("you_changed":true,"invalid_reason":"ParseError"},)"
                        R"({"relative_path":"prompts/b.md","hard_invalid":true,"main_changed":false,)"
                        R"("you_changed":true,"invalid_reason":"MissingRequiredField"}])");
}

}  // namespace
}  // namespace veltrix_bridge::testing
