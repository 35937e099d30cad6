// The pull of main on fixture clones with real git: fetched and pulled through the
// fetch fixture's wrapper, the kept folder in a temporary folder. No edit may be lost
// unless the user chose take_main.
#include "app/pr/pull.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "app/fs/self_writes.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/pull_kept.hpp"
#include "app/pr/pull_support.hpp"
#include "support/as_nobody.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/fake_git.hpp"
#include "support/killed_child.hpp"

namespace veltrix_lib::pr::pull {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ipc::dto::pr::PrPullDecisionDto;
using ipc::dto::pr::PrPullFileDecisionDto;
using ipc::dto::pr::PrPullOutcomeDto;
using veltrix::testing::read_file;
using veltrix::testing::Succeeds;
using veltrix::testing::write_file;

// The copies under `folder`, relative, in byte order, each set's record of its pull left
// out; none for a missing folder.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> found;
  // Iterating over a missing folder would throw, so that case is answered first.
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The relative path starts with the name of the set, as in "<set>/a.md". The record folder is
    // therefore preceded by a slash, which the search text relies on.
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_regular_file() && relative.find("/.veltrix-pull/") == std::string::npos) found.push_back(relative);
  }
  // The order of directory iteration is unspecified. Tests read kept[0] as a.md and kept[1] as
  // b.md, which holds only after sorting.
  std::ranges::sort(found);
  return found;
}

// One clone with its origin, an app and separate temporary folders for kept edits and scratch
// files. A test moves origin's main with upstream(), edits files in the clone, calls pull(), and
// then looks at the answer, the files, HEAD and the kept folder.
struct PullWorld : polling::fixture::PollFixture {
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
  veltrix::testing::TempDir kept;
  veltrix::testing::TempDir tmp;
  std::vector<fs::path> extra_path;  // folders put before the fixture's wrapper
  git::GitLimits limits;

  PullWorld() {
    mount();
    // The merge needs a temporary folder under this path. Tests that want the merge unable to
    // start point the variable at a plain file instead.
    env.set("XDG_STATE_HOME", tmp.path().string());
    // A base every test edits: three lines, so that edits of different lines merge.
    publish({{"a.md", "one\ntwo\nthree\n"}, {"b.md", "b\n"}});
  }

  const fs::path& clone() const { return fetch.clone(); }
  fs::path file(const std::string& path) const { return clone() / path; }

  // Commits `files` on origin's main and brings the clone up to it, as an earlier pull.
  void publish(const std::map<std::string, std::string>& files) {
    // Unlike upstream(), this also fast-forwards the clone, so the new content becomes the common
    // base of later edits and not a change still to be pulled.
    fetch.advance_origin(files);
    fetch.repos().git(clone(), {"-c", mapping(), "pull", "--quiet", "--ff-only", "origin", "main"});
  }
  // origin's main moves and the clone fetches it, as the preview before a pull does.
  void upstream(const std::map<std::string, std::string>& files) {
    fetch.advance_origin(files);
    fetch_origin();
  }
  std::string mapping() const {
    // Git's url.<base>.insteadOf replaces the origin address with the local bare repository, so
    // plain git commands in the tests reach it without a network.
    return "url.file://" + fetch.bare().string() + ".insteadOf=" + std::string(fetch.origin_url);
  }

  // A colleague's clone of origin, to delete files, add links or rewrite history.
  fs::path colleague() const { return fetch.repos().clone(fetch.bare(), "colleague"); }

  // A new runner is built on every call, so changes that a test makes to `extra_path` or `limits`
  // apply to its next pull.
  git::GitRunner git() const {
    auto environment = fetch.environment();
    std::string path;
    // The first folder in PATH that has a git wins: a test's fake comes before the fixture's
    // wrapper, and the system folders come last.
    for (const fs::path& folder : extra_path) path += folder.string() + ":";
    environment.set("PATH", path + fetch.bin().string() + ":/usr/bin:/bin");
    return git::GitRunner(environment, limits);
  }

  std::expected<PrPullOutcomeDto, std::string> pull(std::vector<PrPullDecisionDto> decisions = {},
                                                    std::optional<std::string> expected = std::nullopt) {
    return run_pull_main(app(), git(), clone(), self_writes, decisions, expected, PullOptions{kept.path()});
  }

  // rev-parse prints 40 hex digits and a newline; the cut drops the newline so that hashes compare
  // equal.
  std::string head() const { return fetch.repos().git(clone(), {"rev-parse", "HEAD"}).substr(0, 40); }
  std::string origin_main() const {
    return fetch.repos().git(clone(), {"rev-parse", "refs/remotes/origin/main"}).substr(0, 40);
  }
  void fetch_origin() const { fetch.repos().git(clone(), {"-c", mapping(), "fetch", "--quiet", "origin"}); }
  std::vector<std::string> kept_files() const { return files_under(kept.path()); }
  // A git whose pull waits `seconds`, then fails; everything else is the fixture's git.
  fs::path git_hanging_on_pull(int seconds) const {
    // The loop looks at every argument because options may come before "pull". Any other command
    // replaces the script through exec with its arguments intact, so its output and exit code are
    // those of the fixture's git.
    return veltrix::testing::write_fake_git(tmp / "hang", "for a in \"$@\"; do [ \"$a\" = pull ] && { sleep " +
                                                              std::to_string(seconds) + "; exit 1; }; done\nexec " +
                                                              (fetch.bin() / "git").string() + " \"$@\"");
  }
};

// The answer as the interface would read it, for failure messages.
std::string shown(const std::expected<PrPullOutcomeDto, std::string>& result) {
  return result ? veltrix::record::to_json_text(*result) : "error: " + result.error();
}

template <class Kind>
const Kind* as(const std::expected<PrPullOutcomeDto, std::string>& result) {
  // nullptr stands both for an error and for an outcome of another kind, which is why the callers
  // print shown(result) on failure. The pointer refers into `result`, so `result` has to outlive
  // it.
  return result ? std::get_if<Kind>(&result->value) : nullptr;
}

std::vector<std::string> row_paths(const std::vector<ipc::dto::pr::PrPullBlockedFileDto>& rows) {
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.relative_path);
  return paths;
}

TEST(RunPullMain, AFastForwardWithoutLocalEditsIsSyncedAndKeepsNothing) {
  PullWorld w;
  w.upstream({{"c.md", "c\n"}});
  const auto result = w.pull();
  ASSERT_THAT(result, Succeeds()) << result.error();
  ASSERT_NE(as<PrPullOutcomeDto::Synced>(result), nullptr);
  EXPECT_EQ(read_file(w.file("c.md")), "c\n");
  EXPECT_EQ(w.head(), w.origin_main());
  EXPECT_TRUE(w.kept_files().empty());
  // This asks for more than the line above: kept_files() skips the record of a pull, while an
  // empty folder shows that the set itself was removed too.
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, EditsOfOtherLinesMergeCleanlyAndTheFolderGoes) {
  PullWorld w;
  w.upstream({{"a.md", "ONE\ntwo\nthree\n"}});
  // The edits touch lines one and three with the unchanged "two" between them. Merging over the
  // common base therefore takes ONE from main and THREE from the user without a conflict.
  write_file(w.file("a.md"), "one\ntwo\nTHREE\n");
  const auto result = w.pull();
  ASSERT_NE(as<PrPullOutcomeDto::Synced>(result), nullptr) << shown(result);
  EXPECT_EQ(read_file(w.file("a.md")), "ONE\ntwo\nTHREE\n");
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, OneLineChangedBothWaysLeavesPlainMarkersThoughTheCloneAsksForDiff3) {
  PullWorld w;
  // With diff3 git would add a "|||||||" section holding the base. The merge must override the
  // clone's setting, because the file is expected to have exactly the two sides.
  w.fetch.repos().git(w.clone(), {"config", "merge.conflictStyle", "diff3"});
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  const auto result = w.pull();
  const auto* conflicts = as<PrPullOutcomeDto::MergeConflicts>(result);
  ASSERT_NE(conflicts, nullptr) << shown(result);
  EXPECT_THAT(row_paths(conflicts->files), ElementsAre("a.md"));
  const std::string merged = read_file(w.file("a.md"));
  // Main's side comes first and the user's second, with the fixed labels "main" and "mine".
  EXPECT_THAT(merged, HasSubstr("<<<<<<< main\nMAIN\n=======\nMINE\n>>>>>>> mine\n"));
  EXPECT_THAT(merged, Not(HasSubstr("|||||||")));
  EXPECT_EQ(w.head(), w.origin_main());
  // The user's text now lives in the marked file, so a conflict leaves no copy behind in the kept
  // folder.
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, TakeMainEndsAtMainsVersionAndTheLastDecisionWins) {
  PullWorld w;
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}, {"b.md", "B\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  write_file(w.file("b.md"), "mine b\n");
  // a.md is decided twice and the later TakeMain wins, so it is neither merged nor reported. The
  // decision for a file that was not changed has no effect, and b.md, which has none, is merged
  // and ends in a conflict.
  const auto result = w.pull({{"a.md", PrPullFileDecisionDto::Merge},
                              {"a.md", PrPullFileDecisionDto::TakeMain},
                              {"elsewhere.md", PrPullFileDecisionDto::TakeMain}});
  const auto* conflicts = as<PrPullOutcomeDto::MergeConflicts>(result);
  ASSERT_NE(conflicts, nullptr) << shown(result);
  EXPECT_THAT(row_paths(conflicts->files), ElementsAre("b.md"));
  EXPECT_EQ(read_file(w.file("a.md")), "one\nMAIN\nthree\n");
  EXPECT_THAT(read_file(w.file("b.md")), HasSubstr(">>>>>>> mine"));
}

TEST(RunPullMain, AConflictFileMainDeletedComesBackWithTheUsersBytes) {
  PullWorld w;
  const fs::path other = w.colleague();
  w.fetch.repos().git(other, {"rm", "--quiet", "b.md"});
  w.fetch.repos().git(other, {"commit", "--quiet", "-m", "drop b"});
  w.fetch.repos().git(other, {"push", "--quiet", "origin", "main"});
  w.fetch_origin();
  // Main has no version of b.md to merge with. The file is reported as a conflict, but it holds
  // the user's text without markers, while HEAD still moves to the commit that deleted it.
  write_file(w.file("b.md"), "my b\n");
  const auto result = w.pull();
  const auto* conflicts = as<PrPullOutcomeDto::MergeConflicts>(result);
  ASSERT_NE(conflicts, nullptr) << shown(result);
  EXPECT_THAT(row_paths(conflicts->files), ElementsAre("b.md"));
  EXPECT_EQ(read_file(w.file("b.md")), "my b\n");
  EXPECT_EQ(w.head(), w.origin_main());
}

TEST(RunPullMain, AStaleOrDifferentlyCasedExpectedMainChangesNothing) {
  PullWorld w;
  // This is main before the upstream commit, so it later stands for what a preview showed before
  // main moved on.
  const std::string before = w.origin_main();
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
  w.fetch_origin();
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  std::string upper = w.origin_main();
  // The capitals name the same commit as origin's main, yet the pull refuses them: the expected
  // hash is compared as text, not resolved by git.
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  for (const std::string& expected : {before, upper}) {
    SCOPED_TRACE(expected);
    const auto result = w.pull({}, expected);
    EXPECT_NE(as<PrPullOutcomeDto::MainAdvancedDuringPull>(result), nullptr);
    EXPECT_EQ(read_file(w.file("a.md")), "one\nMINE\nthree\n");
    // HEAD still differs from main, so the refusal came before any pull and not after one.
    EXPECT_NE(w.head(), w.origin_main());
  }
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, LocalCommitsWithoutATwinAreCountedAndNothingIsWritten) {
  PullWorld w;
  // The commit exists only in the clone and main holds no commit with the same content, so a
  // fast-forward is impossible. The user's edit must not be taken off the disk for a pull that
  // cannot happen.
  w.fetch.repos().commit(w.clone(), {{"local.md", "l\n"}}, "local");
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  w.fetch_origin();
  const auto result = w.pull();
  const auto* blocked = as<PrPullOutcomeDto::LocalCommitsBlocked>(result);
  ASSERT_NE(blocked, nullptr) << shown(result);
  EXPECT_EQ(blocked->ahead_count, 1u);
  EXPECT_EQ(read_file(w.file("a.md")), "one\nMINE\nthree\n");
}

TEST(RunPullMain, LocalCommitsGitCannotCountAreItsFailureNotZeroCommits) {
  PullWorld w;
  w.fetch.repos().commit(w.clone(), {{"local.md", "l\n"}}, "local");
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  // The arguments are padded with spaces so that " rev-list " matches as a whole word. Only that
  // command fails; everything else reaches the fixture's git, which ties the error to the
  // counting.
  w.extra_path.push_back(veltrix::testing::write_fake_git(
      w.tmp.path() / "no-count",
      "case \" $* \" in *\" rev-list \"*) echo 'fatal: not today' >&2; exit 128;; esac\n"
      "exec " + (w.fetch.bin() / "git").string() + " \"$@\""));
  const auto result = w.pull();
  ASSERT_FALSE(result) << shown(result);
  // The command and its exit code are passed on. Treating the failure as a count would have
  // answered LocalCommitsBlocked with a number that git did not give.
  EXPECT_EQ(result.error(), "git rev-list --count origin/main..HEAD exited exit code: 128");
  EXPECT_EQ(read_file(w.file("a.md")), "one\nMINE\nthree\n");
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

// Without the merge base at HEAD the merge would run on an empty base and mark every
// line as a conflict: the pull stops before it touches anything.
TEST(RunPullMain, ABaseGitCannotReadStopsThePullWithoutMarkers) {
  PullWorld w;
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  const std::string before = w.head();
  // The first batch of HEAD's blobs tells which files the user changed; the next one,
  // the merge base, fails. Every other batch is read as git does.
  const fs::path asked_head = w.tmp.path() / "asked-head";
  // The script has to read the list of blobs from standard input to see what is asked for, so it
  // prints the list again for the real git. $(cat) strips the final newline and printf puts it
  // back. The marker file carries the memory of the first batch over to the next process.
  w.extra_path.push_back(veltrix::testing::write_fake_git(
      w.tmp.path() / "no-base",
      "case \" $* \" in *\" cat-file \"*)\n"
      "  asked=$(cat)\n"
      "  case \"$asked\" in HEAD:*)\n"
      "    if [ -e " + asked_head.string() + " ]; then echo 'fatal: not today' >&2; exit 128; fi\n"
      "    : > " + asked_head.string() + ";;\n"
      "  esac\n"
      "  printf '%s\\n' \"$asked\" | exec " + (w.fetch.bin() / "git").string() + " \"$@\";;\n"
      "esac\n"
      "exec " + (w.fetch.bin() / "git").string() + " \"$@\""));
  const auto result = w.pull();
  ASSERT_FALSE(result) << shown(result);
  EXPECT_THAT(result.error(), HasSubstr("read the merge base at HEAD"));
  EXPECT_EQ(read_file(w.file("a.md")), "one\nMINE\nthree\n");
  // Neither HEAD nor the edit changed, so the base is read before the files are reverted and
  // before git pull runs.
  EXPECT_EQ(w.head(), before);
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, AForcePushedTwinIsRealignedOntoAndLogged) {
  PullWorld w;
  w.fetch.repos().commit(w.clone(), {{"local.md", "l\n"}}, "local");
  const fs::path rewriter = w.colleague();
  // An orphan branch shares no history with the clone, so no fast-forward can lead from the local
  // HEAD to the new main.
  w.fetch.repos().git(rewriter, {"checkout", "--quiet", "--orphan", "fresh"});
  // This commit holds the same files with the same content as the clone's HEAD, local.md included.
  // That makes it the twin: moving onto it loses none of the local commit's content.
  w.fetch.repos().commit(rewriter, {{"a.md", "one\ntwo\nthree\n"}, {"b.md", "b\n"}, {"local.md", "l\n"}}, "squashed");
  w.fetch.repos().git(rewriter, {"push", "--quiet", "--force", "origin", "fresh:main"});
  // One more commit follows the twin, so c.md in the clone shows that the pull went on to the tip
  // of main after the realignment.
  w.fetch.repos().commit(rewriter, {{"c.md", "c\n"}}, "after");
  w.fetch.repos().git(rewriter, {"push", "--quiet", "origin", "fresh:main"});
  w.fetch_origin();
  const auto result = w.pull();
  ASSERT_NE(as<PrPullOutcomeDto::Synced>(result), nullptr) << shown(result);
  EXPECT_EQ(w.head(), w.origin_main());
  EXPECT_EQ(read_file(w.file("c.md")), "c\n");
  EXPECT_EQ(w.count("pr_pull_realigned"), 1u);
}

TEST(RunPullMain, AMergeThatCannotStartPutsEveryEditBack) {
  struct Case {
    const char* label;
    std::function<void(PullWorld&)> arrange;
  };
  for (const Case& c : {
           Case{"the temporary folder cannot be made",
                [](PullWorld& w) {
                  // A plain file stands where the state folder should be, so no folder can be
                  // created below it.
                  write_file(w.tmp / "file", "x");
                  w.env.set("XDG_STATE_HOME", (w.tmp / "file").string());
                }},
           // git 2.39 answers 255 for a binary file and writes nothing.
           Case{"a binary file", [](PullWorld& w) {
                  // The length is passed because the text contains a zero byte, at which a plain C
                  // string would end: three letters, the zero, "two" and a newline make 8. This
                  // version is published first so that the merge has a binary base.
                  w.publish({{"a.md", std::string("one\0two\n", 8)}});
                  w.upstream({{"a.md", std::string("one\0MAIN\n", 9)}});
                }}}) {
    SCOPED_TRACE(c.label);
    PullWorld w;
    c.arrange(w);
    // The binary case has already moved main inside its arrange step; the other one needs its
    // upstream change here.
    if (std::string_view(c.label) != "a binary file") w.upstream({{"a.md", "one\nMAIN\nthree\n"}});
    const std::string mine = std::string_view(c.label) == "a binary file" ? std::string("one\0MINE\n", 9) : "one\nMINE\nthree\n";
    write_file(w.file("a.md"), mine);
    const auto result = w.pull();
    const auto* failed = as<PrPullOutcomeDto::PartialMergeFailed>(result);
    ASSERT_NE(failed, nullptr) << shown(result);
    // The whole edit is put back over main's version, and the outcome names the file so that the
    // user knows it was not merged.
    EXPECT_THAT(failed->files, ElementsAre("a.md"));
    EXPECT_EQ(read_file(w.file("a.md")), mine);
    // The pull itself succeeded and only the merge after it failed, so HEAD stands on main and
    // stays there.
    EXPECT_EQ(w.head(), w.origin_main());
    EXPECT_TRUE(fs::is_empty(w.kept.path()));
  }
}

TEST(RunPullMain, ARestoreThatFailsLeavesThatEditInTheKeptFolderAndTheOthersRestored) {
  PullWorld w;
  write_file(w.tmp / "file", "x");
  // As in the test above, no merge can start, which sends both edits to the restore step.
  w.env.set("XDG_STATE_HOME", (w.tmp / "file").string());
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}, {"b.md", "B\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  write_file(w.file("b.md"), "my b\n");
  // The hook makes the restore fail for a.md alone. It is global, so it is reset right after the
  // pull and before the first ASSERT, which could leave the test early and let the hook reach
  // later tests.
  testing::fail_restore = [](std::string_view path) { return path == "a.md"; };
  const auto result = w.pull();
  testing::fail_restore = nullptr;
  ASSERT_NE(as<PrPullOutcomeDto::PartialMergeFailed>(result), nullptr) << shown(result);
  EXPECT_EQ(read_file(w.file("b.md")), "my b\n");
  // Copies go one by one: the copy of b.md was removed once the file was restored, and the one of
  // a.md remains because it is the last place that has the edit.
  const auto kept = w.kept_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_THAT(kept[0], ::testing::EndsWith("/a.md"));
  EXPECT_EQ(read_file(w.kept / kept[0]), "one\nMINE\nthree\n");
}

TEST(RunPullMain, MainReplacingAnEditedFilesFolderByALinkWritesNothingOutside) {
  PullWorld w;
  w.publish({{"dir/x.md", "x\n"}});
  veltrix::testing::TempDir outside;
  const fs::path other = w.colleague();
  w.fetch.repos().git(other, {"rm", "--quiet", "-r", "dir"});
  // Main turns "dir" into a link to a folder outside the clone. After the pull, a plain write to
  // dir/x.md would follow the link and land in `outside`.
  fs::create_symlink(outside.path(), other / "dir");
  w.fetch.repos().git(other, {"add", "dir"});
  w.fetch.repos().git(other, {"commit", "--quiet", "-m", "dir is a link"});
  w.fetch.repos().git(other, {"push", "--quiet", "origin", "main"});
  w.fetch_origin();
  write_file(w.file("dir/x.md"), "my x\n");
  const auto result = w.pull();
  ASSERT_NE(as<PrPullOutcomeDto::PartialMergeFailed>(result), nullptr) << shown(result);
  // The edit is not written through the link. It stays in the kept folder instead, so it is
  // neither lost nor put outside the clone.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  const auto kept = w.kept_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(w.kept / kept[0]), "my x\n");
}

TEST(RunPullMain, AThrowAfterTheRevertsRestoresEveryEdit) {
  PullWorld w;
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}, {"b.md", "B\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  write_file(w.file("b.md"), "my b\n");
  // The throw comes while the user's edits are off the disk and before the merge, which is when
  // they exist in the kept folder alone.
  testing::after_reverts = [] { throw std::runtime_error("fault after the reverts"); };
  // b.md was given up for main's version, but the pull was not completed, so it comes back as
  // well. The exception still reaches the caller after the rollback.
  EXPECT_THROW((void)w.pull({{"b.md", PrPullFileDecisionDto::TakeMain}}), std::runtime_error);
  testing::after_reverts = nullptr;
  EXPECT_EQ(read_file(w.file("a.md")), "one\nMINE\nthree\n");
  EXPECT_EQ(read_file(w.file("b.md")), "my b\n");
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, AChildKilledDuringGitPullLeavesEveryEditInTheKeptFolder) {
  PullWorld w;
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}, {"b.md", "B\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  write_file(w.file("b.md"), "my b\n");
  // Git waits 10 seconds and the child is killed after 3, so the kill lands inside git pull, after
  // the copies were made and the files reverted.
  const fs::path hang = w.git_hanging_on_pull(10);
  w.extra_path = {hang};
  // The pull runs in a child process because a killed process runs no destructors and no rollback.
  // What is found afterwards is what was already on disk before git was started.
  const bool killed = veltrix::testing::run_until_killed(
      [&](unsigned) {
        (void)w.pull();
        return false;
      },
      std::chrono::seconds(3));
  ASSERT_TRUE(killed);
  const auto kept = w.kept_files();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(read_file(w.kept / kept[0]), "one\nMINE\nthree\n");
  EXPECT_EQ(read_file(w.kept / kept[1]), "my b\n");

  // No second pull runs over the kept set until it was brought back by hand.
  const fs::path set = w.kept.path() / *fs::path(kept[0]).begin();
  // The first part of a kept path is the folder of its set. Exactly this one set may be left over,
  // and it is what blocks the next pull.
  EXPECT_EQ(leftover_kept_sets(w.kept.path()), std::vector<fs::path>{set});
  w.extra_path = {};
  const auto again = w.pull();
  ASSERT_TRUE(again.has_value()) << shown(again);
  // The second pull answers with the set and its files instead of an error, and does not touch the
  // copies. The last field is true for this set left by a real pull, and false for the set made by
  // hand in the next test.
  EXPECT_EQ(*again, (PrPullOutcomeDto{PrPullOutcomeDto::EditsKept{{set.string(), {"a.md", "b.md"}, true}}}));
  EXPECT_EQ(read_file(w.kept / kept[0]), "one\nMINE\nthree\n");
}

// Edits a pull kept where they cannot be listed are no "none left": the next pull stops
// with the folder's name, whether the kept folder or a folder in a set is unreadable.
TEST(RunPullMain, KeptEditsThatCannotBeListedStopTheNextPull) {
  for (const bool in_set : {false, true}) {
    SCOPED_TRACE(in_set);
    veltrix::testing::TempDir base;
    const fs::path set = base.path() / "20260101T000000Z-1";
    write_file(set / "prompts/a.md", "mine\n");
    // The base and the set are opened to other users first, so that the folder locked below is the
    // one obstacle in each round.
    std::filesystem::permissions(base.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(set, std::filesystem::perms(0755));
    const fs::path locked = in_set ? set / "prompts" : base.path();
    std::filesystem::permissions(locked, std::filesystem::perms(0700));
    // The owner could still read a folder with mode 0700, so the check runs under another user.
    // The child reports through its exit code, with 0 for the expected error.
    EXPECT_EQ(veltrix::testing::exit_code_as_nobody([&] {
                auto left = unfinished_pull(base.path());
                // The message has to begin with "read " and the folder, hence the comparison with
                // position 0. For a locked folder inside a set, the set is named and not the inner
                // folder.
                if (left || left.error().find("read " + (in_set ? set : base.path()).string()) != 0) return 1;
                return 0;
              }),
              0);
    // With the permissions restored the same call finds the edit, so the error came from the lock
    // and not from the content of the set.
    std::filesystem::permissions(locked, std::filesystem::perms(0755));
    const auto left = unfinished_pull(base.path());
    // Both layers are checked: the reading succeeded, and there is an unfinished pull to report.
    ASSERT_TRUE(left && *left);
    EXPECT_EQ(**left, (PrPullOutcomeDto{PrPullOutcomeDto::EditsKept{{set.string(), {"prompts/a.md"}, false}}}));
  }
}

// A pull killed during git pull, its edits brought back afterwards: while HEAD stayed
// they are written back as they were; once a pull moved HEAD the merged one is merged
// onto the new main and the one given up for main's version stays main's.
TEST(RunPullMain, KeptEditsOfAKilledPullComeBackOntoWhateverHeadHoldsNow) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    PullWorld w;
    // a.md can be merged, since the two sides change different lines. b.md conflicts in its one
    // line, but it is given up for main's version.
    w.upstream({{"a.md", "ONE\ntwo\nthree\n"}, {"b.md", "B\n"}});
    write_file(w.file("a.md"), "one\ntwo\nTHREE\n");
    write_file(w.file("b.md"), "my b\n");
    w.extra_path = {w.git_hanging_on_pull(10)};
    const bool killed = veltrix::testing::run_until_killed(
        [&](unsigned) {
          (void)w.pull({{"b.md", PrPullFileDecisionDto::TakeMain}});
          return false;
        },
        std::chrono::seconds(3));
    ASSERT_TRUE(killed);
    w.extra_path = {};
    // The disk shows the base version and not the user's edit, which confirms that the kill came
    // after the files were reverted.
    EXPECT_EQ(read_file(w.file("a.md")), "one\ntwo\nthree\n");
    // The pull by hand can fast-forward because the reverted files equal HEAD and do not stand in
    // its way.
    if (moved) w.fetch.repos().git(w.clone(), {"-c", w.mapping(), "pull", "--quiet", "--ff-only", "origin", "main"});
    const auto kept = unfinished_kept_edits(w.kept.path());
    ASSERT_TRUE(kept && *kept);
    // b.md is in the set although its decision was TakeMain: every changed file is copied before
    // it is reverted, whatever was decided for it.
    EXPECT_EQ((*kept)->files, (std::vector<std::string>{"a.md", "b.md"}));

    const auto restored = restore_kept_edits(w.git(), w.clone(), w.self_writes, (*kept)->folder);
    ASSERT_THAT(restored, Succeeds()) << restored.error();
    EXPECT_TRUE(restored->conflicts.empty());
    // With HEAD still on the base the copy is written back as it was. With HEAD on main, ONE from
    // main and THREE from the user are merged.
    EXPECT_EQ(read_file(w.file("a.md")), moved ? "ONE\ntwo\nTHREE\n" : "one\ntwo\nTHREE\n");
    // The decision is kept with the set. TakeMain applies only once main's version has arrived;
    // until then the user's text comes back.
    EXPECT_EQ(read_file(w.file("b.md")), moved ? "B\n" : "my b\n");
    // After the restore the set no longer counts as unfinished, so it does not block the next
    // pull.
    EXPECT_EQ(unfinished_kept_edits(w.kept.path()), std::nullopt);
  }
}

TEST(RunPullMain, AnErrorWhileAnEditIsOffTheDiskSaysWhereItIsKept) {
  PullWorld w;
  w.upstream({{"a.md", "one\nMAIN\nthree\n"}, {"b.md", "B\n"}});
  write_file(w.file("a.md"), "one\nMINE\nthree\n");
  write_file(w.file("b.md"), "my b\n");
  // Git would wait 5 seconds but is cut off after 500 milliseconds, so the pull ends with an error
  // while the edits are off the disk. The short grace period keeps the test from waiting long for
  // the process to end.
  w.extra_path = {w.git_hanging_on_pull(5)};
  w.limits.pull = std::chrono::milliseconds(500);
  w.limits.kill_grace = std::chrono::milliseconds(100);
  // With the restore of a.md failing as well, its copy in the kept folder is the last one, and the
  // error has to say where it is.
  testing::fail_restore = [](std::string_view path) { return path == "a.md"; };
  const auto result = w.pull();
  testing::fail_restore = nullptr;
  ASSERT_FALSE(result.has_value()) << shown(result);
  EXPECT_THAT(result.error(), HasSubstr("rollback write " + w.file("a.md").string()));
  // The text names the kept folder and then a slash, after which the name of the set follows; that
  // name differs from run to run and is not compared.
  EXPECT_THAT(result.error(), HasSubstr(" (edits kept in " + w.kept.path().string() + "/"));
  EXPECT_EQ(read_file(w.file("b.md")), "my b\n");
  const auto kept = w.kept_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(w.kept / kept[0]), "one\nMINE\nthree\n");
}

TEST(RunPullMain, ALineEndingOnlyBlockerEqualToMainIsHealed) {
  PullWorld w;
  w.upstream({{"b.md", "new\n"}});
  // The local text differs from HEAD's "b\n" in its content, but from main's "new\n" only in the
  // line ending. It is replaced by main's bytes and needs neither a merge nor a kept copy.
  write_file(w.file("b.md"), "new\r\n");
  const auto result = w.pull();
  ASSERT_NE(as<PrPullOutcomeDto::Synced>(result), nullptr) << shown(result);
  EXPECT_EQ(read_file(w.file("b.md")), "new\n");
  EXPECT_EQ(w.head(), w.origin_main());
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, AnUnequalBlockerGivesWorkingTreeBlockedWithTheHealBackupsBack) {
  PullWorld w;
  // Both files stand in the way of the pull. a.md has HEAD's text with CRLF while main has other
  // text, so it cannot be replaced as equal to main; b.md can.
  w.upstream({{"a.md", "new a\n"}, {"b.md", "new\n"}});
  write_file(w.file("a.md"), "one\r\ntwo\r\nthree\r\n");  // not equal to main: blocks
  write_file(w.file("b.md"), "new\r\n");                  // equal to main: healed
  const auto result = w.pull();
  const auto* blocked = as<PrPullOutcomeDto::WorkingTreeBlocked>(result);
  ASSERT_NE(blocked, nullptr) << shown(result);
  EXPECT_THAT(row_paths(blocked->files), ElementsAre("a.md"));
  // b.md had been set to main's bytes to clear the way. As a.md still blocks the pull, that is
  // undone, and the user's CRLF version returns exactly.
  EXPECT_EQ(read_file(w.file("b.md")), "new\r\n");
  EXPECT_EQ(read_file(w.file("a.md")), "one\r\ntwo\r\nthree\r\n");
  EXPECT_NE(w.head(), w.origin_main());
  EXPECT_TRUE(fs::is_empty(w.kept.path()));
}

TEST(RunPullMain, ARefusalNaming403IsASuspicionOnlyWithCredentialEntries) {
  for (bool with_token : {true, false}) {
    SCOPED_TRACE(with_token);
    PullWorld w;
    // Taking the cached token away leaves the run without credentials, which is the only
    // difference between the two rounds.
    if (!with_token) w.runtime->lock().value()->cached_token.reset();
    w.upstream({{"c.md", "c\n"}});
    // The fake git refuses every pull with a message that names 403 and passes all other commands
    // on, so the checks before the pull work as usual.
    const fs::path refuse = veltrix::testing::write_fake_git(
        w.tmp / "refuse",
        "for a in \"$@\"; do [ \"$a\" = pull ] && { echo 'fatal: The requested URL returned error: 403' >&2; exit 1; }; "
        "done\nexec " + (w.fetch.bin() / "git").string() + " \"$@\"");
    w.extra_path = {refuse};
    const auto result = w.pull();
    EXPECT_EQ(result, (std::expected<PrPullOutcomeDto, std::string>(std::unexpected("git pull origin main failed"))));
    // The answer is the same in both rounds. A refusal casts doubt on the credentials only if
    // there were some, so the suspicion is set in the first round and stays empty in the second.
    EXPECT_EQ(w.runtime->lock().value()->auth_suspect.has_value(), with_token);
  }
}

TEST(RunPullMain, TheMergedCohortIsClearedAfterASavedCopy) {
  PullWorld w;
  w.bind();
  w.attribute("a.md", 5);
  w.attribute("b.md", 6);
  {
    // The inner block releases the lock before w.pull() needs the runtime.
    auto held = w.runtime->lock().value();
    // a.md belongs to 5, which is merged and waits for a pull, and b.md to 6, which is still open.
    // The pull may clear the first and has to leave the second.
    held->last_classified = {{5, ipc::dto::pr::PrStateDto::MergedPendingPull}, {6, ipc::dto::pr::PrStateDto::Open}};
    held->behind_main = {3, 1};
  }
  w.upstream({{"c.md", "c\n"}});
  const auto result = w.pull();
  const auto* synced = as<PrPullOutcomeDto::Synced>(result);
  ASSERT_NE(synced, nullptr) << shown(result);
  EXPECT_THAT(synced->merged_prs, ElementsAre(5u));
  auto held = w.runtime->lock().value();
  EXPECT_FALSE(held->files.contains("a.md"));
  EXPECT_TRUE(held->files.contains("b.md"));
  EXPECT_FALSE(held->last_classified.contains(5));
  // The counts started at 3 and 1. After the sync nothing is behind main, so both are reset
  // without waiting for the next poll.
  EXPECT_EQ(held->behind_main, (ipc::dto::pr::PrBehindMainDto{0, 0}));
  // The file on disk is read as well, since clearing the entry only in memory would bring it back
  // with the next load.
  EXPECT_THAT(read_file(held->state_path), Not(HasSubstr("\"a.md\"")));
}

TEST(RunPullMain, AFailingStateSaveAnswersSyncedAndLeavesTheCohort) {
  PullWorld w;
  w.bind();
  w.attribute("a.md", 5);
  fs::path state;
  {
    auto held = w.runtime->lock().value();
    held->last_classified = {{5, ipc::dto::pr::PrStateDto::MergedPendingPull}};
    state = held->state_path;
  }
  // A folder where the state file's replacement must go refuses the save.
  fs::remove(state);
  // The folder inside makes the target non-empty, so a file cannot be renamed over it.
  fs::create_directories(state / "blocker");
  w.upstream({{"c.md", "c\n"}});
  const auto result = w.pull();
  const auto* synced = as<PrPullOutcomeDto::Synced>(result);
  ASSERT_NE(synced, nullptr) << shown(result);
  // The pull itself worked, so the answer stays Synced, but it names no merged numbers. Memory is
  // changed only after the save succeeds, which leaves the entry and its classification for a
  // later pull.
  EXPECT_TRUE(synced->merged_prs.empty());
  auto held = w.runtime->lock().value();
  EXPECT_TRUE(held->files.contains("a.md"));
  EXPECT_TRUE(held->last_classified.contains(5));
}

TEST(RunPullMain, PreconditionsFailBeforeAnything) {
  PullWorld w;
  // An empty path means that no data folder is mounted, and the second call passes an existing
  // folder that is not a repository. Both are refused with their own message.
  EXPECT_EQ(run_pull_main(w.app(), w.git(), {}, w.self_writes, {}, std::nullopt),
            (std::expected<PrPullOutcomeDto, std::string>(
                std::unexpected("No data folder is mounted. Complete the first-run wizard."))));
  EXPECT_EQ(run_pull_main(w.app(), w.git(), w.tmp.path(), w.self_writes, {}, std::nullopt),
            (std::expected<PrPullOutcomeDto, std::string>(std::unexpected("Data folder is not a git clone."))));
}

TEST(PullSupport, YouChangedIgnoresLineEndingsAndDeletionsAndCountsNewFiles) {
  PullWorld w;
  // Each file covers one rule: a.md has HEAD's text with other line endings, b.md is deleted, and
  // new.md is unknown to HEAD. Only the last one counts as changed by the user.
  write_file(w.file("a.md"), "one\r\ntwo\r\nthree\r\n");
  fs::remove(w.file("b.md"));
  write_file(w.file("new.md"), "n\n");
  EXPECT_THAT(pull_support::you_changed(w.git(), w.clone(), {"a.md", "b.md", "new.md"}),
              veltrix::testing::SucceedsWith(std::set<std::string>{"new.md"}));
}

}  // namespace
}  // namespace veltrix_lib::pr::pull
