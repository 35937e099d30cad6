// The target repository guard against real repositories: the lines each target gets in
// its repository's exclude block, worktrees sharing one file, no git outside a
// repository or through a repository's configuration, the failure and recovery events,
// and the end-of-cycle settle with its readiness rules.
#include "app/sync/target_repository_guard.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/git/runner.hpp"
#include "app/sync/exclude_block.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "core/sync/sync_state.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

namespace fs = std::filesystem;
using git::GitRunner;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

const std::string kSkill = ".claude/skills/review/SKILL.md";

// An empty set can mean no file, no block, or a block that did not parse; only the last also fails
// the test. The outer result tells whether parsing worked, the inner optional whether there is a
// block.
std::set<std::string> block_lines(const fs::path& exclude) {
  if (!fs::exists(exclude)) return {};
  const auto block = exclude_block::parse_exclude_block(read_file(exclude));
  EXPECT_TRUE(block) << block.error();
  return block && *block ? (*block)->lines : std::set<std::string>{};
}

// How many files were moved into `folder` while `work` ran: one per atomic write.
int writes_in(const fs::path& folder, const std::function<void()>& work) {
  // The watch is set before the work runs, since earlier moves are not reported. Non-blocking mode
  // lets the read loop end once the queue is drained, where a blocking read would wait forever.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO), 0);
  work();
  int moves = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    // Records vary in length: a 16-byte header, then len bytes of padded name. With a len of 16
    // the next record starts 32 bytes on; stepping by the header alone would land inside the name.
    for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
      ++moves;
    }
  }
  ::close(fd);
  return moves;
}

// The members at the end are initialized in declaration order and before the constructor's body:
// git, main and exclude are built from repos, so repos must stay first and main must come before
// exclude.
class RepositoryGuard : public ::testing::Test, public testing::SyncWorld {
 protected:
  // The commit supplies what the tests lean on: tools/agent as a folder below the top for a nested
  // target, and a tracked file at a place where an output goes.
  RepositoryGuard() {
    fs::create_directories(main);
    repos.git(main, {"init", "--quiet", "--initial-branch=main"});
    repos.commit(main, {{"README.md", "r\n"}, {"tools/agent/src/x.md", "x\n"}, {".claude/agents/tracked.md", "t\n"}});
  }

  // The answer holds the ids of the targets whose repository could not be guarded, so an empty set
  // means that every target passed.
  std::set<std::string> guard(const std::vector<GuardItem>& items) { return guard_targets(app(), runtime, git, items); }
  void end_cycle(const std::vector<PolledTarget>& targets) { guard_target_repository(app(), runtime, git, targets); }

  // No value means a status without an error. A missing status also returns none but fails the
  // test, so the two are not confused. The lock is held while the reference into the runtime's
  // data is in use.
  std::optional<std::string> error_of(const std::string& id) {
    auto held = runtime.lock();
    const auto& statuses = (*held)->clone.repository_status;
    const auto found = statuses.find(id);
    EXPECT_NE(found, statuses.end()) << id;
    return found == statuses.end() ? std::nullopt : found->second.error;
  }

  // The kinds and target ids of the events sent so far, in order.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& json : sent()) {
      // Every kind but the failure is labelled "recovered", so this suits only tests in which no
      // other events are sent. The 13 is the length of "target_id":" up to the first character of
      // the id.
      const bool failed = json.find("\"kind\":\"target_repository_failed\"") != std::string::npos;
      const std::size_t id = json.find("\"target_id\":\"") + 13;
      out.push_back((failed ? "failed " : "recovered ") + json.substr(id, json.find('"', id) - id));
    }
    return out;
  }

  veltrix::testing::GitRepos repos;
  GitRunner git{repos.environment()};
  fs::path main = repos.root() / "main";
  fs::path exclude = main / ".git" / "info" / "exclude";
  ManagedSyncRuntime& runtime = manage_runtime();
};

// The target at tools/agent has the prefix "tools/agent/", so its skill becomes
// /tools/agent/.claude/skills/review/SKILL.md. In git's pattern syntax the leading slash ties a
// line to the repository's top; without it a pattern could match in other folders too.
TEST_F(RepositoryGuard, EachLineIsAnchoredAtTheTopThroughItsTargetsPrefix) {
  const auto skipped = guard({{"top", main, {kSkill, ".claude/agents/tracked.md"}, false},
                              {"sub", main / "tools" / "agent", {kSkill}, false}});
  EXPECT_TRUE(skipped.empty());
  // A tracked output still gets its line; git's own comments stay above the block.
  EXPECT_EQ(block_lines(exclude), (std::set<std::string>{"/.claude/agents/tracked.md", "/" + kSkill,
                                                         "/tools/agent/" + kSkill}));
  EXPECT_TRUE(read_file(exclude).starts_with("# git ls-files"));
  // Listing every untracked file would show anything the guard had left in the work tree.
  EXPECT_EQ(repos.git(main, {"status", "--porcelain", "--untracked-files=all"}), "");
  EXPECT_EQ(error_of("top"), std::nullopt);
  EXPECT_TRUE(events().empty());
}

// Git reads info/exclude from the common folder, not from a worktree's own, so lines for both
// worktrees belong in main's file. The lines of one run are gathered per file before writing,
// which is why two targets cost one write.
TEST_F(RepositoryGuard, TwoWorktreesShareTheCommonExcludeFileWithOneWritePerRun) {
  const fs::path one = repos.root() / "one";
  const fs::path two = repos.root() / "two";
  repos.git(main, {"worktree", "add", "--quiet", "-b", "one", one.string()});
  repos.git(main, {"worktree", "add", "--quiet", "-b", "two", two.string()});
  const int writes = writes_in(main / ".git" / "info", [&] {
    EXPECT_TRUE(guard({{"a", one, {kSkill}, false}, {"b", two / "tools" / "agent", {"AGENTS.md"}, false}}).empty());
  });
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(block_lines(exclude), (std::set<std::string>{"/" + kSkill, "/tools/agent/AGENTS.md"}));
  EXPECT_FALSE(fs::exists(main / ".git" / "worktrees" / "one" / "info" / "exclude"));
  // An unchanged repeat writes nothing.
  EXPECT_EQ(writes_in(main / ".git" / "info", [&] { guard({{"a", one, {kSkill}, false}}); }), 0);
}

TEST_F(RepositoryGuard, OutsideARepositoryNoLineAndNoGit) {
  const fs::path bin = veltrix::testing::write_fake_git(dir / "bin", "echo called >> \"$VELTRIX_FAKE_LOG\"");
  veltrix::platform::Environment environment;
  environment.set("PATH", bin.string());
  environment.set("VELTRIX_FAKE_LOG", (dir / "calls").string());
  const fs::path plain = dir / "plain";
  fs::create_directories(plain);
  EXPECT_TRUE(guard_targets(app(), runtime, GitRunner(environment), {{"t", plain, {kSkill}, false}}).empty());
  EXPECT_FALSE(fs::exists(dir / "calls"));
  auto held = runtime.lock();
  // The folder is remembered as having no repository, which is an answer of its own and not a
  // failure: the target is not skipped and no exclude file is recorded.
  EXPECT_EQ((*held)->clone.repository_states.at(folder_key(plain)).state, RepositoryState(NoRepository{}));
  EXPECT_TRUE((*held)->clone.exclude_files.empty());
}

// Git can start the program named by core.fsmonitor when it refreshes its index, so a target's
// repository could make the guard run a script. The script leaves a mark file if it is started.
TEST_F(RepositoryGuard, ARepositorysFsmonitorScriptNeverRuns) {
  const fs::path mark = dir / "fsmonitor-ran";
  write_file(dir / "hook", "#!/bin/sh\n: > '" + mark.string() + "'\n");
  // Without the execute permission git could not start the script, and the test would pass
  // whatever the guard did.
  fs::permissions(dir / "hook", fs::perms::owner_all);
  repos.git(main, {"config", "core.fsmonitor", (dir / "hook").string()});
  EXPECT_TRUE(guard({{"t", main, {kSkill}, false}}).empty());
  EXPECT_EQ(block_lines(exclude), std::set<std::string>{"/" + kSkill});
  EXPECT_FALSE(fs::exists(mark));
}

// The .git file points to a folder that does not exist, so git ends with its fatal status 128. The
// error is built from the file's path, the command and that status; git's own message, which
// varies with language and version, stays out of it.
TEST_F(RepositoryGuard, AGitFileWhoseFolderIsGoneFailsWithoutGitsWords) {
  const fs::path root = dir / "stray";
  write_file(root / ".git", "gitdir: " + (dir / "gone").string() + "\n");
  EXPECT_EQ(guard({{"t", root, {kSkill}, false}}), std::set<std::string>{"t"});
  const std::string expected = (root / ".git").string() + ": git rev-parse exited with status 128";
  EXPECT_EQ(error_of("t"), expected);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_THAT(sent()[0], ::testing::HasSubstr("\"error\":\"" + expected + "\""));
}

// A failure is announced per target when its text changes, not on each run: two events for the
// unterminated block, none for the repeat, two more when the file becomes a folder, and two
// recoveries after the repair, six in all.
TEST_F(RepositoryGuard, ABrokenBlockFailsEachTargetOnceUntilItIsRepaired) {
  const std::vector<GuardItem> items{{"a", main, {kSkill}, false}, {"b", main / "tools" / "agent", {kSkill}, false}};
  // A begin marker and one line with no end marker: the guard cannot tell where the block stops,
  // so it refuses the file and skips both targets.
  const std::string broken = exclude_block::kBeginMarker.data() + std::string("\n/x\n");
  write_file(exclude, broken);
  EXPECT_EQ(guard(items), (std::set<std::string>{"a", "b"}));
  // The exclude file as git names its common folder.
  const std::string named = (fs::canonical(main / ".git") / "info" / "exclude").string();
  EXPECT_EQ(error_of("a"), named + ": " + std::string(exclude_block::kUnterminatedBlock));
  EXPECT_EQ(events(), (std::vector<std::string>{"failed a", "failed b"}));

  guard(items);  // the same text again
  EXPECT_EQ(events().size(), 2u);

  fs::remove(exclude);
  fs::create_directories(exclude);  // another text
  EXPECT_EQ(guard(items).size(), 2u);
  EXPECT_EQ(error_of("b"), named + ": " + std::string(exclude_block::kNotRegularFile));
  EXPECT_EQ(events().size(), 4u);

  fs::remove(exclude);
  EXPECT_TRUE(guard(items).empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"failed a", "failed b", "failed a", "failed b", "recovered a",
                                                "recovered b"}));
  EXPECT_EQ(error_of("a"), std::nullopt);
  // With the file gone the guard creates it anew, so it holds the block alone: begin marker, lines
  // in sorted order, end marker. The earlier /x line does not come back.
  EXPECT_EQ(read_file(exclude), exclude_block::kBeginMarker.data() + std::string("\n/") + kSkill + "\n/tools/agent/" +
                                    kSkill + "\n# END Veltrix copies\n");
}

// The last field of the item marks the automatic target. PATH names a folder that does not exist,
// so any attempt to start git would fail, and main is a real repository, so an attempt would be
// made if the target were treated like the others.
TEST_F(RepositoryGuard, TheGlobalAutoTargetIsNeverReadButGetsAStatus) {
  veltrix::platform::Environment no_git;
  no_git.set("PATH", (dir / "no-bin").string());
  EXPECT_TRUE(guard_targets(app(), runtime, GitRunner(no_git), {{"global-auto", main, {kSkill}, true}}).empty());
  EXPECT_EQ(error_of("global-auto"), std::nullopt);
  // Git's own template may already have created the file, so the check is for lines in the block,
  // not for the file's existence.
  EXPECT_FALSE(fs::exists(exclude) && !block_lines(exclude).empty());
  EXPECT_TRUE((*runtime.lock())->clone.repository_states.empty());
}

// With an unusable runtime every id is returned as skipped, even b, which has no outputs at all,
// and nothing is written to the exclude file.
TEST_F(RepositoryGuard, APoisonedRuntimeSkipsEveryTarget) {
  veltrix_lib::testing::poison(runtime);
  EXPECT_EQ(guard({{"a", main, {kSkill}, false}, {"b", main, {}, false}}), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(block_lines(exclude).empty());
}

TEST_F(RepositoryGuard, AfterARunTheOutputsComeFromTheSourcesAndTheState) {
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  // old.md is only in the recorded state, no longer among the sources, and only for codex. It
  // still gets a line for each provider's place, so a copy that has not been removed yet stays
  // ignored.
  state.put_file_snapshot("alpha", "t", "codex", "agents/old.md", {});
  ASSERT_TRUE(storage::commit_sync_state(dir / "sync-state.json", state));
  veltrix::sync::ObservationMap sources{{"skills/review/SKILL.md", {"h", "t"}}};
  EXPECT_TRUE(guard_after_run(app(), runtime, git, "alpha", {{"t", main, sources}}).empty());
  // Every provider's place, whichever layouts the target receives.
  EXPECT_EQ(block_lines(exclude),
            (std::set<std::string>{"/.agents/agents/old.md", "/.agents/skills/review/SKILL.md",
                                   "/.claude/agents/old.md", "/.claude/skills/review/SKILL.md",
                                   "/.codex/agents/old.toml"}));
}

// The end-of-cycle settle: what one cycle leaves in the block of a shared file.
class CycleSettle : public RepositoryGuard {
 protected:
  PolledTarget active(const std::string& id, const fs::path& root) { return {id, "alpha", root, false}; }
  PolledTarget paused(const std::string& id, const fs::path& root) { return {id, "alpha", root, true}; }
};

// guard only adds lines; removal waits for end_cycle, which rewrites the block from what the
// targets contributed in that cycle. The user's /stray line after the block must survive both the
// shrinking and the removal of the block.
TEST_F(CycleSettle, ARemovedTargetsLinesLeaveAtTheNextReadySettle) {
  guard({{"a", main, {kSkill}, false}, {"b", main / "tools" / "agent", {kSkill}, false}});
  write_file(exclude, read_file(exclude) + "/stray\n");  // outside the block: the user's
  end_cycle({active("a", main), active("b", main / "tools" / "agent")});
  EXPECT_EQ(block_lines(exclude), (std::set<std::string>{"/" + kSkill, "/tools/agent/" + kSkill}));

  guard({{"a", main, {kSkill}, false}});  // b was removed
  end_cycle({active("a", main)});
  EXPECT_EQ(block_lines(exclude), std::set<std::string>{"/" + kSkill});

  end_cycle({});  // a was removed too: the whole block goes
  EXPECT_FALSE(read_file(exclude).contains(exclude_block::kBeginMarker));
  EXPECT_TRUE(read_file(exclude).ends_with("/stray\n"));
}

// Contributions count for one cycle only: b's lines from the first cycle do not stand in for the
// second. As b is active but gave nothing, the file is left whole, and even a's outdated
// /AGENTS.md stays rather than risk dropping lines that b still needs.
TEST_F(CycleSettle, AnActiveTargetThatContributedNothingLeavesItsFileUnsettled) {
  const fs::path sub = main / "tools" / "agent";
  guard({{"a", main, {kSkill, "AGENTS.md"}, false}, {"b", sub, {kSkill}, false}});
  end_cycle({active("a", main), active("b", sub)});
  guard({{"a", main, {kSkill}, false}});  // b's pass was skipped this cycle
  end_cycle({active("a", main), active("b", sub)});
  EXPECT_EQ(block_lines(exclude), (std::set<std::string>{"/AGENTS.md", "/" + kSkill, "/tools/agent/" + kSkill}));
}

// While the paused target's repository cannot be resolved, it could be any one, so main's block is
// not shrunk either and keeps the outdated /AGENTS.md. Two cycles show that the block holds and
// that the failure stays without event or status.
TEST_F(CycleSettle, APausedTargetsFailureIsSilentAndBlocksEverySettle) {
  const fs::path stray = dir / "stray";
  write_file(stray / ".git", "gitdir: " + (dir / "gone").string() + "\n");
  guard({{"a", main, {kSkill, "AGENTS.md"}, false}});
  end_cycle({active("a", main)});
  const std::set<std::string> settled = block_lines(exclude);

  for (int cycle = 0; cycle < 2; ++cycle) {
    guard({{"a", main, {kSkill}, false}});
    end_cycle({active("a", main), paused("p", stray)});
    EXPECT_EQ(block_lines(exclude), settled);
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE((*runtime.lock())->clone.repository_status.contains("p"));

  // Once the root itself is gone the target has no copies to protect, so the next settle goes
  // ahead and drops /AGENTS.md.
  fs::remove_all(stray);  // its folder is gone: no longer counted
  guard({{"a", main, {kSkill}, false}});
  end_cycle({active("a", main), paused("p", stray)});
  EXPECT_EQ(block_lines(exclude), std::set<std::string>{"/" + kSkill});
}

// The unread target lies outside main, yet it still holds back main's settle: until its folder has
// been looked up, nothing shows that it does not share the file.
TEST_F(CycleSettle, ACycleWithAnUnreadTargetSettlesNothing) {
  guard({{"a", main, {kSkill, "AGENTS.md"}, false}});
  end_cycle({active("a", main)});
  guard({{"a", main, {kSkill}, false}});
  const fs::path unread = dir / "unread";
  fs::create_directories(unread);
  end_cycle({active("a", main), active("never-guarded", unread)});
  EXPECT_EQ(block_lines(exclude), (std::set<std::string>{"/AGENTS.md", "/" + kSkill}));
}

// A paused target contributes nothing through guard, so its lines come from the snapshots in the
// state file. Native and codex records are merged into one set of source paths, and another target
// or context gets none of them.
TEST_F(CycleSettle, APausedTargetKeepsTheLinesOfTheCopiesItRecords) {
  veltrix::sync::SyncState state = veltrix::sync::SyncState::empty();
  state.put_file_snapshot("alpha", "p", std::nullopt, "agents/x.md", {});
  state.put_file_snapshot("alpha", "p", "codex", "agents/y.md", {});
  EXPECT_EQ(recorded_source_paths(state, "alpha", "p"), (std::set<std::string>{"agents/x.md", "agents/y.md"}));
  EXPECT_TRUE(recorded_source_paths(state, "alpha", "q").empty());
  EXPECT_TRUE(recorded_source_paths(state, "beta", "p").empty());
  // The settle reads the state from disk, so it must be committed before end_cycle runs.
  ASSERT_TRUE(storage::commit_sync_state(dir / "sync-state.json", state));

  guard({{"a", main, {kSkill}, false}});
  end_cycle({active("a", main), paused("p", main / "tools" / "agent")});
  std::set<std::string> wanted{"/" + kSkill};
  // Each recorded source counts for every provider's place, not only the layout that recorded it,
  // and each output is put below the paused target's prefix.
  for (const fs::path& output : target_outputs("alpha", std::vector<std::string>{"agents/x.md", "agents/y.md"})) {
    wanted.insert("/tools/agent/" + output.string());
  }
  EXPECT_EQ(block_lines(exclude), wanted);
}

// The kept lines answer what laying the sources out answers, whatever was asked before:
// the same sources under another folder or context, and sources gained or lost.
TEST(SourceExcludeLines, AnswerAsLayingEverySourceOutAgain) {
  RepositoryView top, nested;
  nested.prefix = "tools/agent/";
  const std::vector<std::string> some{"agents/x.md", "skills/s/SKILL.md"};
  const std::vector<std::string> more{"agents/x.md", "commands/c.md", "skills/s/SKILL.md"};
  const std::vector<std::string> other{"agents/y.md", "skills/s/SKILL.md"};  // as many as `some`
  const std::vector<std::string> none;
  struct Ask {
    const RepositoryView* view;
    std::string_view context;
    const std::vector<std::string>* sources;
  };
  // The order matters: a plain repeat, then one change at a time in folder, context and sources,
  // with returns to the first question in between. Answers kept under too narrow a key would show
  // up as lines of the previous question.
  const Ask asks[] = {{&top, "alpha", &some},   {&top, "alpha", &some},  {&nested, "alpha", &some},
                      {&top, "global", &some},  {&top, "alpha", &more},  {&top, "alpha", &none},
                      {&nested, "alpha", &some}, {&top, "alpha", &some}, {&top, "alpha", &other},
                      {&top, "alpha", &some}};
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.view->prefix + " " + std::string(ask.context) + " " + std::to_string(ask.sources->size()));
    EXPECT_EQ(*source_exclude_lines(*ask.view, ask.context, *ask.sources),
              exclude_lines(*ask.view, target_outputs(ask.context, *ask.sources)));
  }
  // These questions truly have different answers; were they equal, the loop above could not notice
  // an outdated one.
  EXPECT_NE(*source_exclude_lines(top, "alpha", some), *source_exclude_lines(nested, "alpha", some));
  EXPECT_NE(*source_exclude_lines(top, "alpha", some), *source_exclude_lines(top, "alpha", more));
  EXPECT_NE(*source_exclude_lines(top, "alpha", some), *source_exclude_lines(top, "alpha", other));
  // A kept answer is handed out as it is kept, not copied.
  EXPECT_EQ(source_exclude_lines(top, "alpha", some), source_exclude_lines(top, "alpha", some));
}

// Many sources have their lines made in runs on several threads: every run's lines
// are there, whatever the count around a run's end, odd names included.
TEST(SourceExcludeLines, ManySourcesAnswerAsLayingEachOut) {
  RepositoryView nested;
  nested.prefix = "tools/agent/";
  // The counts lie just below, at and just above 256, just past 512, and well away from both, so a
  // run that loses its first or last source, or a short final run, changes the result.
  for (const std::size_t count : {255u, 256u, 257u, 513u, 700u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < count; ++i) {
      // Starting at 1000 keeps every number at four digits, so names of one kind sort in numeric
      // order.
      const std::string n = std::to_string(1000 + i);
      switch (i % 5) {
        case 0: sources.push_back("skills/s" + n + "/SKILL.md"); break;
        case 1: sources.push_back("commands/c" + n + ".md"); break;
        case 2: sources.push_back("agents/a*" + n + " .md"); break;
        // A name with a line break cannot be written as one pattern line, so such a source gives
        // no line at all, while the star and the space before the ending in the case above still
        // have to give theirs.
        case 3: sources.push_back("commands/bad\n" + n + ".md"); break;  // no line
        default: sources.push_back("memories/m" + n + "/AGENTS.md");
      }
    }
    std::ranges::sort(sources);
    const std::set<std::string> lines = *source_exclude_lines(nested, "alpha", sources);
    EXPECT_EQ(lines, exclude_lines(nested, target_outputs("alpha", sources)));
    // Guards against both sides agreeing on too little. Of 255 sources, 51 have the line break and
    // give nothing, so the other 204 must yield more than 255 lines, which takes several places
    // per source.
    EXPECT_GT(lines.size(), count);
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::repository_guard
