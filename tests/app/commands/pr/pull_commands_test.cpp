// The preview, the manual update check, the forced-resolution feed and the pull command
// through the command table, on fixture clones fetched through the fetch fixture's wrapper.
#include "app/commands/pr/pull.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/pull_preview.hpp"
#include "app/pr/pull_support.hpp"
#include "app/pr/write_gate.hpp"
#include "app/sync/runtime.hpp"
#include "support/fake_git.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr::pull {
namespace {

namespace fs = std::filesystem;
namespace self_writes = veltrix_lib::fs::self_writes;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::pr::polling::fixture::PollFixture;

// Sends the pull commands over real git clones and checks their JSON answers and the files they
// leave in the clone. A typical case pushes a first state to the bare origin, fast-forwards the
// clone to it, pushes a second state and then edits the clone, which gives each path a base, a
// main and a local version to compare. A recorder script placed first on the path logs git runs,
// so that fetches can be counted. The prompt builder makes a valid prompt file, and passing a
// title of two quotes makes it invalid for lack of a required field.
std::string prompt_text(std::string_view title, std::string_view extra = "") {
  return "---\nslug: p\ntitle: " + std::string(title) + "\ndescription: D\n" + std::string(extra) +
         "---\n\n<!-- block: rich_text -->\nHello\n<!-- /block -->\n";
}

// Adds the git recorder to the poll fixture. The constructor changes the path before a test calls
// `mount`, so the runs that follow find the recorder.
struct PullCommands : PollFixture {
  fs::path log;  // one line per git run: its arguments

  PullCommands() {
    log = fetch.repos().root() / "git-runs";
    // Records every run, then hands it to the fixture's wrapper.
    const fs::path recorder = veltrix::testing::write_fake_git(
        fetch.repos().root() / "recorder", "echo \"$*\" >> " + log.string() + "\nexec " + (fetch.bin() / "git").string() +
                                               " \"$@\"");
    // The recorder comes first, so a plain `git` resolves to it. It calls the fixture's wrapper by
    // its full path, which keeps it from calling itself, and `exec` passes the wrapper's output
    // and exit status through unchanged.
    env.set("PATH", recorder.string() + ":" + fetch.bin().string() + ":/usr/bin:/bin");
  }

  const fs::path& clone() const { return fetch.clone(); }
  // Sends an empty argument object; `pr_pull_main` needs a spec, so its tests call the table
  // directly.
  ipc::Answer send(std::string command) {
    return testing::call(app(), ipc::command_table(), std::move(command), "{}", test_app.current_headers());
  }
  // The log does not exist until the first recorded run, which counts as no fetch. Stepping `at`
  // past the start of a match keeps the search from finding the same one again. The pull in
  // `sync_clone` has other arguments and would not match.
  std::size_t fetches() const {
    if (!fs::exists(log)) return 0;
    const std::string runs = read_file(log);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = runs.find("fetch --prune origin", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // Maps the origin's address to the bare repository for this one command, leaving the clone's
  // configuration as it is. With `--ff-only` it fails if the clone has commits of its own, so
  // afterwards the clone stands exactly at main, and that commit is the base for later changes.
  void sync_clone() {
    fetch.repos().git(clone(), {"-c", "url.file://" + fetch.bare().string() + ".insteadOf=" +
                                          std::string(fetch.origin_url),
                                "pull", "--quiet", "--ff-only", "origin", "main"});
  }
  void reload() { mount(); }
};

TEST(PullPreview, SortsEachPathIntoItsBucket) {
  PullCommands f;
  const std::string kept = "contexts/global/skills/s/notes.txt";
  const std::string deleted = "contexts/global/skills/s/deleted.txt";   // only the user deleted it
  const std::string merged = "contexts/global/skills/s/merged.txt";     // main deleted it too
  const std::string reworked = "contexts/global/skills/s/reworked.txt"; // main changed what the user deleted
  // These contents become the common base once the clone is synced. `both.md` then goes from "b"
  // to "B main" on main and to "b mine" locally, which makes it a conflict, while `behind.md`
  // changes on main alone and counts as an update.
  f.fetch.advance_origin({{"both.md", "b\n"}, {"behind.md", "h\n"}, {"kept.md", "k\n"}, {kept, "n\n"}, {"gone.md", "g\n"},
                          {"crlf.md", "c\n"}, {deleted, "d\n"}, {merged, "m\n"}, {reworked, "r\n"}});
  f.sync_clone();
  // Pushed after the sync, so the clone does not have these changes until the preview fetches
  // them.
  f.fetch.advance_origin({{"both.md", "B main\n"}, {"behind.md", "H\n"}, {"added.md", "new\n"}, {reworked, "R\n"}});
  f.fetch.remove_from_origin({merged});
  write_file(f.clone() / "both.md", "b mine\n");
  write_file(f.clone() / "kept.md", "k mine\n");  // no artifact's and no side file: never published
  write_file(f.clone() / kept, "n mine\n");
  // Only the line ending differs from the base, which must not count as a change.
  write_file(f.clone() / "crlf.md", "c\r\n");
  // Four deletions with three results: `deleted` is listed as a kept change, `reworked` is a
  // conflict, and `merged` is in no bucket because both sides agree. `gone.md` is in no bucket
  // either, since it is a plain root file like `kept.md`.
  for (const std::string& path : {std::string("gone.md"), deleted, merged, reworked}) fs::remove(f.clone() / path);
  f.mount();

  const ipc::Answer answer = f.send("pr_pull_preview");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(answer.json, HasSubstr(R"("updated_from_main":[{"relative_path":"added.md","hard_invalid":false},)"
                                     R"({"relative_path":"behind.md","hard_invalid":false}])"));
  EXPECT_THAT(answer.json, HasSubstr(R"("your_changes_kept":[{"relative_path":")" + deleted +
                                     R"(","hard_invalid":false},{"relative_path":")" + kept + R"(","hard_invalid":false}])"));
  // The side file that is kept is called `notes.txt`, so this search cannot hit it by mistake.
  EXPECT_THAT(answer.json, Not(HasSubstr("kept.md")));
  EXPECT_THAT(answer.json, HasSubstr(R"("conflicts":[{"relative_path":"both.md","hard_invalid":false},)"
                                     R"({"relative_path":")" + reworked + R"(","hard_invalid":false}])"));
  EXPECT_THAT(answer.json, Not(HasSubstr("gone.md")));
  EXPECT_THAT(answer.json, Not(HasSubstr(merged)));
  EXPECT_THAT(answer.json, Not(HasSubstr("crlf.md")));
  // Read after the preview, because its fetch moves this ref. The first 40 characters are the hash
  // without git's trailing newline.
  const std::string tip = f.fetch.repos().git(f.clone(), {"rev-parse", "refs/remotes/origin/main"}).substr(0, 40);
  EXPECT_THAT(answer.json, HasSubstr(R"("origin_main_sha":")" + tip + "\""));
  EXPECT_THAT(answer.json, HasSubstr(R"("rewritten_remote":null)"));
}

TEST(PullPreview, AFetchYoungerThanThirtySecondsIsReused) {
  PullCommands f;
  f.mount();
  // Shared with the clock function, so adding to `*now` moves the runtime's time without any
  // waiting.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  f.runtime->lock().value()->clock = [now] { return *now; };
  ASSERT_TRUE(f.send("pr_pull_preview").ok);
  EXPECT_EQ(f.fetches(), 1u);
  *now += std::chrono::milliseconds(29'900);
  ASSERT_TRUE(f.send("pr_pull_preview").ok);
  EXPECT_EQ(f.fetches(), 1u);
  *now += std::chrono::milliseconds(100);
  // The fetch is now exactly 29.9 + 0.1 = 30 seconds old, and that is already too old. It also
  // shows that reuse does not renew the age: counted from the second preview, it would be only 0.1
  // seconds old.
  ASSERT_TRUE(f.send("pr_pull_preview").ok);
  EXPECT_EQ(f.fetches(), 2u);
}

TEST(PullPreview, ATwinGivesTheRewrittenRemoteAndItsCommitsOnly) {
  PullCommands f;
  f.mount();
  const auto& repos = f.fetch.repos();
  repos.commit(f.clone(), {{"b.md", "local\n"}}, "local");
  const fs::path rewriter = repos.clone(f.fetch.bare(), "rewriter");
  // An orphan branch shares no commit with the clone, so there is no common ancestor to compare
  // with. Its first commit carries the clone's `b.md` with the same text and acts as the twin;
  // only `c.md`, added after it, is an update.
  repos.git(rewriter, {"checkout", "--quiet", "--orphan", "fresh"});
  repos.commit(rewriter, {{"a.md", "a\n"}, {"b.md", "local\n"}}, "rewritten");
  // The control character in the subject checks that a commit's summary is not cut or split at it.
  repos.commit(rewriter, {{"c.md", "c\n"}}, std::string("subject\x1f") + "with a unit separator");
  repos.git(rewriter, {"push", "--quiet", "--force", "origin", "fresh:main"});

  const ipc::Answer answer = f.send("pr_pull_preview");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(answer.json, HasSubstr(R"("rewritten_remote":{"dropped_commits":2})"));
  EXPECT_THAT(answer.json, HasSubstr(R"("updated_from_main":[{"relative_path":"c.md","hard_invalid":false}])"));
  // `origin/main~1` is the twin, so the range from it to main holds one commit, the one that added
  // `c.md`.
  const auto commits = veltrix_lib::pr::pull_preview::incoming_commits(
                            veltrix_lib::git::GitRunner(f.fetch.environment()), f.clone(),
                            repos.git(f.clone(), {"rev-parse", "refs/remotes/origin/main~1"}).substr(0, 40))
                            .value();
  ASSERT_EQ(commits.size(), 1u);
  // The hex escape ends at "w", which is not a hex digit, so this is the same text as the two
  // joined parts above.
  EXPECT_EQ(commits[0].summary, "subject\x1fwith a unit separator");
  EXPECT_EQ(commits[0].author.empty(), false);
}

// The fixture is not mounted here; a workspace over a plain directory takes the clone's place. The
// answer is a success with empty lists and a null hash, not an error.
TEST(PullPreview, AFolderWithoutGitGivesAnEmptyPreview) {
  PollFixture f;
  veltrix::testing::TempDir plain;
  f.app().manage(std::make_shared<ManagedWorkspace>(veltrix::workspace::Workspace::load(plain.path()).value()));
  const ipc::Answer answer =
      testing::call(f.app(), ipc::command_table(), "pr_pull_preview", "{}", f.test_app.current_headers());
  EXPECT_EQ(answer, (ipc::Answer{true, R"({"updated_from_main":[],"your_changes_kept":[],"conflicts":[],"commits":[],)"
                                       R"("merged_prs":[],"rewritten_remote":null,"origin_main_sha":null,"stale":false})"}));
}

TEST(CheckForUpdates, AnswersTheFreshPairAndTheCachedOneWhileAPullHoldsTheGate) {
  PullCommands f;
  f.mount();
  f.fetch.advance_origin({{"b.md", "b\n"}, {"c.md", "c\n"}});
  EXPECT_EQ(f.send("pr_check_for_updates"), (ipc::Answer{true, R"({"file_count":2,"commit_count":1})"}));
  f.fetch.advance_origin({{"d.md", "d\n"}});
  // The handle is copied out in one statement, so the runtime's lock is free again before the
  // command needs it.
  auto gate = f.runtime->lock().value()->write_gate;
  auto hold = veltrix_lib::pr::try_hold_write(*gate);
  ASSERT_TRUE(hold.has_value());
  // A fresh fetch would give 3 files in 2 commits. The unchanged pair shows that the answer came
  // from the cache while `hold` was alive.
  EXPECT_EQ(f.send("pr_check_for_updates"), (ipc::Answer{true, R"({"file_count":2,"commit_count":1})"}));
}

TEST(DivergentInvalidFiles, ListsWhatMustBeResolvedAndNothingElse) {
  PullCommands f;
  f.fetch.advance_origin({{"prompts/bad.md", prompt_text("P")}, {"prompts/markers.md", prompt_text("P")},
                          {"prompts/soft.md", prompt_text("P")}, {"prompts/behind.md", prompt_text("P")}});
  f.sync_clone();
  // Only main breaks this prompt. The clone still has the valid text, so the file must not be
  // listed.
  f.fetch.advance_origin({{"prompts/behind.md", prompt_text("\"\"")}});
  // Updates the remote ref without touching the clone's files, so main's new state is known but
  // not merged.
  f.fetch.repos().git(f.clone(), {"-c", "url.file://" + f.fetch.bare().string() + ".insteadOf=" +
                                            std::string(f.fetch.origin_url),
                                  "fetch", "--quiet", "origin"});
  write_file(f.clone() / "prompts/bad.md", prompt_text("\"\""));
  // The front matter stays valid, so `hard_invalid` is false and there is no reason; the conflict
  // markers alone put the file on the list.
  write_file(f.clone() / "prompts/markers.md", prompt_text("P") + "<<<<<<< main\nx\n=======\ny\n>>>>>>> mine\n");
  // Changed by the user and not listed: an unknown context is not a hard error, and there are no
  // markers in the file.
  write_file(f.clone() / "prompts/soft.md", prompt_text("P", "context: nowhere\n"));
  write_file(f.clone() / "workflow-type-denylist.yaml", "blocked:\n- global\n");
  f.mount();

  const ipc::Answer answer = f.send("pr_list_divergent_invalid_files");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"([{"relative_path":"prompts/bad.md","hard_invalid":true,"main_changed":false,"you_changed":true,)"
            R"("invalid_reason":"MissingRequiredField"},)"
            R"({"relative_path":"prompts/markers.md","hard_invalid":false,"main_changed":false,"you_changed":true,)"
            R"("invalid_reason":null},)"
            R"({"relative_path":"workflow-type-denylist.yaml","hard_invalid":true,"main_changed":false,)"
            R"("you_changed":true,"invalid_reason":"ParseError"}])");

  // A poisoned workspace: the command refuses, and the rows lose their validation.
  testing::poison(*f.app().state<ManagedWorkspace>());
  EXPECT_EQ(f.send("pr_list_divergent_invalid_files"), (ipc::Answer{false, R"("workspace lock poisoned")"}));
  // Called directly because the command stops at the poisoned lock. `main_changed` comes from the
  // path set passed in, so it is still true for the first row, while the validity fields need the
  // workspace and stay empty.
  const auto rows = veltrix_lib::pr::pull_support::build_blocked_file_records(
      f.app(), f.clone(), {"prompts/bad.md", "workflow-type-denylist.yaml"}, {"prompts/bad.md"}, {});
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.relative_path);
    EXPECT_FALSE(row.hard_invalid);
    EXPECT_EQ(row.invalid_reason, std::nullopt);
  }
  EXPECT_TRUE(rows[0].main_changed);
}

TEST(DivergentInvalidFiles, KeepsWhatBothSidesChangedAndDropsWhatOnlyMainChanged) {
  PullCommands f;
  // `theirs.md` starts invalid and main repairs it. The clone keeps the invalid text but the user
  // never edited it, so it is left out. `both.md` is changed on both sides and has both flags set.
  f.fetch.advance_origin({{"prompts/both.md", prompt_text("P")}, {"prompts/theirs.md", prompt_text("\"\"")},
                          {"prompts/mine.md", prompt_text("P")}});
  f.sync_clone();
  f.fetch.advance_origin({{"prompts/both.md", prompt_text("Q")}, {"prompts/theirs.md", prompt_text("P")}});
  f.fetch.repos().git(f.clone(), {"-c", "url.file://" + f.fetch.bare().string() + ".insteadOf=" +
                                            std::string(f.fetch.origin_url),
                                  "fetch", "--quiet", "origin"});
  write_file(f.clone() / "prompts/both.md", prompt_text("\"\""));
  write_file(f.clone() / "prompts/mine.md", prompt_text("\"\""));
  f.mount();

  const ipc::Answer answer = f.send("pr_list_divergent_invalid_files");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"([{"relative_path":"prompts/both.md","hard_invalid":true,"main_changed":true,"you_changed":true,)"
            R"("invalid_reason":"MissingRequiredField"},)"
            R"({"relative_path":"prompts/mine.md","hard_invalid":true,"main_changed":false,"you_changed":true,)"
            R"("invalid_reason":"MissingRequiredField"}])");
}

TEST(PullMain, TheSyncWakeUpFollowsTheHoldsRelease) {
  PullCommands f;
  f.mount();
  f.app().manage(std::make_shared<self_writes::RecentSelfWrites>());
  auto sync_runtime = f.app().manage(std::make_shared<sync::ManagedSyncRuntime>());
  // Taken before the pull starts, so the waiter watches the same object that the command notifies.
  std::shared_ptr<lib::PollWake> wake = sync_runtime->lock().value()->poll_notify;
  auto gate = f.runtime->lock().value()->write_gate;
  f.fetch.advance_origin({{"c.md", "c\n"}});
  // The recording waiter: at its wake-up the pull's hold must be gone already.
  auto free_at_wake = std::async(std::launch::async, [&] {
    // The time limit turns a missing wake-up into an empty optional, which fails the check instead
    // of hanging the test.
    if (!wake->wait_for(std::chrono::seconds(20))) return std::optional<bool>();
    return std::optional<bool>(veltrix_lib::pr::try_hold_write(*gate).has_value());
  });
  const ipc::Answer answer = testing::call(f.app(), ipc::command_table(), "pr_pull_main",
                                           R"({"spec":{"decisions":[]}})", f.test_app.current_headers());
  EXPECT_EQ(answer, (ipc::Answer{true, R"({"kind":"synced","merged_prs":[]})"}));
  // False would mean that the wake-up came while the write was still held, and an empty value that
  // none came in 20 seconds.
  EXPECT_EQ(free_at_wake.get(), std::optional<bool>(true));
  EXPECT_EQ(read_file(f.clone() / "c.md"), "c\n");
}

TEST(PullMain, ThePullRequestPollerIsWokenOnceTheHoldIsFree) {
  PullCommands f;
  f.mount();
  f.app().manage(std::make_shared<self_writes::RecentSelfWrites>());
  std::shared_ptr<lib::PollWake> wake = f.runtime->lock().value()->poll_notify;
  auto gate = f.runtime->lock().value()->write_gate;
  f.fetch.advance_origin({{"c.md", "c\n"}});
  // A wake-up while the pull holds the write is one the poller cannot act on.
  auto woken_free = std::async(std::launch::async, [&] {
    // Earlier wake-ups may arrive while the pull still holds the write, so the loop goes on until
    // one finds the gate free. It gives up with false after 20 seconds without a wake-up.
    while (wake->wait_for(std::chrono::seconds(20))) {
      if (veltrix_lib::pr::try_hold_write(*gate).has_value()) return true;
    }
    return false;
  });
  const ipc::Answer answer = testing::call(f.app(), ipc::command_table(), "pr_pull_main",
                                           R"({"spec":{"decisions":[]}})", f.test_app.current_headers());
  EXPECT_EQ(answer, (ipc::Answer{true, R"({"kind":"synced","merged_prs":[]})"}));
  EXPECT_TRUE(woken_free.get());
}

TEST(PullMain, MergeConflictsListAMigratedMemoryByItsNewPath) {
  PullCommands f;
  const std::string legacy = "contexts/global/memories/team/CLAUDE.md";
  f.fetch.advance_origin({{legacy, "one\ntwo\n"}});
  f.sync_clone();
  f.mount();
  f.app().manage(std::make_shared<self_writes::RecentSelfWrites>());
  f.fetch.advance_origin({{legacy, "one\nMAIN\n"}});
  ASSERT_TRUE(f.send("pr_check_for_updates").ok);  // the fetch before the pull
  // Both sides replace the second line, "two", with different text, so the merge cannot settle it.
  // The edit is made under the old name, but the answer and the marked file use `AGENTS.md`.
  write_file(f.clone() / legacy, "one\nMINE\n");
  const ipc::Answer answer = testing::call(f.app(), ipc::command_table(), "pr_pull_main",
                                           R"({"spec":{"decisions":[]}})", f.test_app.current_headers());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(answer.json, HasSubstr(R"("kind":"merge_conflicts")"));
  EXPECT_THAT(answer.json, HasSubstr(R"("relative_path":"contexts/global/memories/team/AGENTS.md")"));
  EXPECT_THAT(read_file(f.clone() / "contexts/global/memories/team/AGENTS.md"), HasSubstr(">>>>>>> mine"));
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::pull
