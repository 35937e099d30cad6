// One context's passes end to end: a real data clone mounted in an application, a git
// project target with a file of its own, and the global auto-target in a temporary
// home folder with a Codex instruction file of its own.
#include "app/sync/context_passes.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/registry.hpp"
#include "app/data/selection.hpp"
#include "app/fs/self_writes.hpp"
#include "app/sync/claude_pass.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/log.hpp"
#include "app/sync/poll_round.hpp"
#include "app/sync/provider_pass.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/sync/passes_corpus.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::sync::passes {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace selection = data_folder::selection;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

using testing::front;

// The whole text the tests expect in a project's CLAUDE.md. The memory's own text goes into the
// AGENTS.md beside it, so a CLAUDE.md is compared with this line and never with the memory.
const std::string kPointer = "@AGENTS.md\n";

std::map<std::string, std::string> data_files() { return testing::passes_corpus(); }

// The clone and the project are published by the member initializers, before SetUp runs. SetUp
// then registers what the passes look up in the application and stores "proj" as the only target
// of "acme". The "global" context has no stored target here: its copies land below `home`.
class ContextPasses : public testing::SyncEventsTest {
 protected:
  // Runs the native pass over six new commands of "acme", with `between` run after each
  // hold is released; gives the log the pass wrote.
  std::string run_six_commands_between_holds(std::function<void()> between) {
    for (int n = 0; n < 6; ++n) {
      const std::string name = "c" + std::to_string(n);
      write_file(clone / "contexts/acme/commands" / (name + ".md"), front(name));
    }
    // The list needs a name of its own: each plan holds a pointer into it, so it has to outlive
    // the pass below.
    const auto listed = targets("acme");
    const auto plans = polling::poll_sync_round(app(), runtime(), clone, "acme", listed);
    // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot stand in a
    // function that gives a string.
    EXPECT_EQ(plans.size(), 1u);
    veltrix::testing::TempDir logs;
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = logs.path()}));
    // The hook is set only after the poll, so a count of its calls starts with the native pass's
    // holds. It refers to locals of the calling test, and TearDown empties it.
    sync::testing::between_holds = std::move(between);
    veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
    // The native pass is called directly, without the provider passes, so that a test can compare
    // the complete list of events with what one or more native holds produce.
    claude_pass::run_claude_pass({app(), runtime(), clone, "acme", self_writes, 0, nullptr, {}, {}}, plans);
    // The log is closed before it is read, and before the folder that holds it goes away with this
    // scope.
    veltrix::platform::shutdown_log();
    return read_file(logs / "veltrix.log");
  }

  void SetUp() override {
    // The clone is identified here, while it still has the .git it was published with. The tests
    // that replace .git later depend on this: the passes then find another repository at the same
    // path.
    app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
    app().manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
    manage_runtime(home);
    // Both files lie where a pass puts a copy of its own. The first run therefore has to keep
    // their bytes in a .veltrix-backup before it writes there.
    write_file(home / ".codex/AGENTS.md", "# my own codex notes\n");
    write_file(project / "CLAUDE.md", "# my own claude notes\n");
    add_targets("acme", {{"proj", project}});
  }
  // Stores the targets, by id and folder, in `context` after those it has.
  void add_targets(const std::string& context, std::initializer_list<std::pair<std::string, fs::path>> added) {
    // A failed assertion here leaves this method only, and the test body goes on with the targets
    // stored so far.
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      for (const auto& [id, path] : added) {
        PersistedTarget target;
        target.id = id;
        target.path = path.string();
        blob.by_context[context].push_back(std::move(target));
      }
      return std::expected<void, std::string>();
    }));
  }
  // The hooks are global and their closures refer to a test's locals. One left in place would be
  // called by the next test's passes after those locals are gone.
  void TearDown() override {
    sync::testing::before_hold_commit = {};
    sync::testing::between_holds = {};
  }

  ManagedSyncRuntime& runtime() { return *app().state<ManagedSyncRuntime>(); }
  // The lock is given up when the return statement ends, and what remains is a plain reference
  // into the runtime. A hook can change a field through it without keeping the pass from taking
  // its next hold.
  SyncRuntime& held() { return **runtime().lock(); }

  std::vector<apply::ActiveTarget> targets(std::string_view context) {
    auto listed = apply::list_active_targets(dir / "sync-targets.json", context, home);
    EXPECT_THAT(listed, veltrix::testing::Succeeds());
    // A list that cannot be read is recorded as a failure by the line above. The empty list then
    // lets the caller finish instead of reading an absent value.
    return listed.value_or(std::vector<apply::ActiveTarget>{});
  }
  void run(std::string_view context, PassCounters* counters = nullptr) {
    // The targets are read from the registry at each call, so a target added, moved, removed or
    // paused since the last run counts from this one on.
    run_context_passes(app(), clone, context, targets(context), std::nullopt, counters);
  }
  void run_all() {
    run("acme");
    run("global");
  }

  // Every regular file below `root` but git's own, with its bytes.
  static Tree tree(const fs::path& root) {
    Tree files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename() == ".git") {
        // This affects only the next increment, which then steps over the folder instead of into
        // it. Git's own files change without any pass writing a copy, and would make two equal
        // layouts differ.
        it.disable_recursion_pending();
        continue;
      }
      // Only files are entered, so an empty folder leaves no trace in the tree; a test that must
      // exclude the folder itself asks fs::exists. The iterator does not descend into linked
      // folders.
      if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = read_file(it->path());
    }
    return files;
  }
  // The paths come in the map's byte order: a leading dot sorts before capitals, and capitals
  // before small letters, so "README.md" stands before "api/AGENTS.md". Expected lists have to be
  // written in that order.
  static std::vector<std::string> paths(const Tree& files) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : files) out.push_back(path);
    return out;
  }

  // The kinds of the events sent so far, from `from` on.
  std::vector<std::string> kinds(std::size_t from = 0) {
    return testing::event_kinds(sent(), from);
  }
  // `from` is an index into the events sent. A test takes sent().size() before a run and passes it
  // here to count that run's events alone.
  std::size_t count(std::string_view kind, std::size_t from = 0) {
    const auto all = kinds(from);
    return static_cast<std::size_t>(std::ranges::count(all, std::string(kind)));
  }
  std::string joined(std::size_t from = 0) {
    std::string out;
    const std::vector<std::string> all = sent();
    for (std::size_t i = from; i < all.size(); ++i) out += all[i] + "\n";
    return out;
  }

  // This member has to stay ahead of `clone` and `project`: members are initialized in the order
  // they are declared, and both initializers call it.
  veltrix::testing::GitRepos repos;
  fs::path clone = repos.published_clone(data_files(), "data");
  fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  fs::path home = dir / "home";
};

TEST_F(ContextPasses, TheFirstRunLaysOutEveryLayoutAndKeepsForeignFiles) {
  run_all();

  const Tree in_project = tree(project);
  // The layouts differ on purpose. Explorer has no .toml because Codex keeps that name for itself,
  // and z-review has none because its agent name is already deployed by reviewer; .claude takes
  // both. The broken sources appear in no layout.
  EXPECT_EQ(paths(in_project), (std::vector<std::string>{
                                   ".agents/agents/explorer.md",
                                   ".agents/agents/planner.md",
                                   ".agents/agents/reviewer.md",
                                   ".agents/skills/review/SKILL.md",
                                   ".agents/skills/review/docs/guide.md",
                                   ".claude/agents/explorer.md",
                                   ".claude/agents/planner.md",
                                   ".claude/agents/reviewer.md",
                                   ".claude/agents/z-review.md",
                                   ".claude/commands/commit.md",
                                   ".claude/skills/review/SKILL.md",
                                   ".claude/skills/review/docs/guide.md",
                                   ".codex/agents/planner.toml",
                                   ".codex/agents/reviewer.toml",
                                   "AGENTS.md",
                                   "CLAUDE.md",
                                   "CLAUDE.md.veltrix-backup",
                                   "README.md",
                                   "api/AGENTS.md",
                                   "api/CLAUDE.md",
                               }));
  const auto data = data_files();
  EXPECT_EQ(in_project.at("CLAUDE.md"), kPointer);
  EXPECT_EQ(in_project.at("api/CLAUDE.md"), kPointer);
  EXPECT_EQ(in_project.at("AGENTS.md"), "# acme\n");
  EXPECT_EQ(in_project.at("api/AGENTS.md"), "# api\n");
  EXPECT_EQ(in_project.at("CLAUDE.md.veltrix-backup"), "# my own claude notes\n");
  EXPECT_EQ(in_project.at(".claude/skills/review/docs/guide.md"), "# guide\n");
  EXPECT_EQ(in_project.at(".agents/skills/review/SKILL.md"), data.at("contexts/acme/skills/review/SKILL.md"));
  EXPECT_EQ(in_project.at(".claude/agents/z-review.md"), data.at("contexts/acme/agents/z-review.md"));
  const std::string& toml = in_project.at(".codex/agents/planner.toml");
  // Only the presence of the three keys is checked, so the test does not depend on how the
  // translation quotes or orders their values.
  for (const char* key : {"name = ", "description = ", "developer_instructions = "}) {
    EXPECT_NE(toml.find(key), std::string::npos) << key << " in " << toml;
  }

  const Tree at_home = tree(home);
  // These ten files and the twenty of the project also give the count of "pushed" below: 20 less
  // the backup and README.md is 18, 10 less the backup is 9, and 27 less the two guides that share
  // a line with their SKILL.md is 25.
  EXPECT_EQ(paths(at_home), (std::vector<std::string>{
                                ".agents/skills/s/SKILL.md",
                                ".claude/CLAUDE.md",
                                ".claude/agents/helper.md",
                                ".claude/skills/s/SKILL.md",
                                ".codex/AGENTS.md",
                                ".codex/AGENTS.md.veltrix-backup",
                                ".codex/agents/helper.toml",
                                ".gemini/AGENTS.md",
                                ".gemini/config/agents/helper.md",
                                ".gemini/config/skills/s/SKILL.md",
                            }));
  EXPECT_EQ(at_home.at(".claude/CLAUDE.md"), "# everyone\n");
  EXPECT_EQ(at_home.at(".codex/AGENTS.md"), "# everyone\n");
  EXPECT_EQ(at_home.at(".codex/AGENTS.md.veltrix-backup"), "# my own codex notes\n");

  // One "pushed" per artifact and layout the passes wrote: a copy each (the backups and
  // README.md are no copies), but the review skill's guide joins its SKILL.md's line in
  // the project's Claude and .agents layouts.
  EXPECT_EQ(count("pushed"), in_project.size() - 2 + at_home.size() - 1 - 2);
  // One for "proj" and one for the target in the home folder, as the event belongs to a target's
  // first complete pass.
  EXPECT_EQ(count("initial_sync_completed"), 2u);
  const std::string events = joined();
  EXPECT_NE(events.find("agent name `Explorer` is a Codex built-in and cannot be deployed"), std::string::npos)
      << events;
  EXPECT_NE(events.find("agent name `reviewer` is already deployed by `reviewer` — Codex keys subagents by name"),
            std::string::npos)
      << events;
  // The refused native sources: the broken skill and the broken agent, once each.
  EXPECT_EQ(count("push_failed"), 2u) << events;
}

// The first run leaves everything synced except the sources it refused. The second run must
// therefore stay silent about those too, not only about the copies.
TEST_F(ContextPasses, ASecondRunWritesNothingAndRepeatsNoRefusal) {
  run_all();
  const Tree before_project = tree(project);
  const Tree before_home = tree(home);
  const std::size_t sent_before = sent().size();
  PassCounters counters;
  run("acme", &counters);
  run("global", &counters);
  EXPECT_EQ(tree(project), before_project);
  EXPECT_EQ(tree(home), before_home);
  EXPECT_EQ(kinds(sent_before), std::vector<std::string>{}) << joined(sent_before);
  EXPECT_EQ(counters.copies_written, 0u);
  EXPECT_EQ(counters.commits, 0u);
  EXPECT_EQ(counters.flushes, 0u);
  // Each of the two runs still scans its context once, since only a scan can show that nothing
  // changed. The zeros above show that the work ends there.
  EXPECT_EQ(counters.scans, 2u);

  // A broken source that is mended and breaks again is a new episode.
  write_file(clone / "contexts/acme/agents/broken.md", front("broken"));
  // This run has to see the mended source, because that is what closes the first episode. Without
  // it the failure below would count as the one already reported and send nothing, as in the
  // second run above.
  run("acme");
  write_file(clone / "contexts/acme/agents/broken.md", "---\nname: [\n---\n");
  // Taken after the run with the mended agent, whose own events must not enter the count below.
  const std::size_t sent_again = sent().size();
  run("acme");
  EXPECT_EQ(count("push_failed", sent_again), 1u) << joined(sent_again);
}

TEST_F(ContextPasses, ALineEndingEditStaysSyncedAndAnOlderSnapshotIsRefreshedWithoutAWrite) {
  run("acme");
  const fs::path command = project / ".claude/commands/commit.md";
  std::string crlf;
  // Each "\n" becomes "\r\n" and every other byte stays, so the copy differs from its source in
  // bytes and size but not in its lines.
  for (char c : front("commit")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(command, crlf);

  auto state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_THAT(state, Succeeds());
  // A copy and not a reference: the pointer leads into the state that the put below changes. The
  // run above must have recorded this file, or there would be nothing to point to.
  veltrix::sync::FileSyncSnapshot older = *state->file_snapshot("acme", "proj", std::nullopt, "commands/commit.md");
  // With a recorded hash that matches neither side, the next run cannot settle the file from its
  // snapshot. It has to compare the contents, find them equal apart from line endings, and renew
  // the record alone.
  older.data_hash = "older";
  state->put_file_snapshot("acme", "proj", std::nullopt, "commands/commit.md", older);
  ASSERT_TRUE(storage::commit_sync_state(dir / "sync-state.json", *state));

  const std::size_t sent_before = sent().size();
  run("acme");
  EXPECT_EQ(read_file(command), crlf);
  EXPECT_EQ(count("pushed", sent_before), 0u) << joined(sent_before);
  // Loaded again because the run wrote the file on disk, while `state` still holds what the test
  // put there. The pointer taken next leads into this new value.
  state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_THAT(state, Succeeds());
  const auto* refreshed = state->file_snapshot("acme", "proj", std::nullopt, "commands/commit.md");
  ASSERT_NE(refreshed, nullptr);
  EXPECT_NE(refreshed->data_hash, "older");
  EXPECT_EQ(refreshed->parent, older.parent);
}

TEST_F(ContextPasses, ACopyEditedInATargetIsKeptAsABackupBeforeItIsRestored) {
  run_all();
  const Tree first_project = tree(project);
  const Tree first_home = tree(home);
  struct Case {
    fs::path root;
    std::string copy;
  };
  const std::vector<Case> cases = {
      {home, ".claude/CLAUDE.md"},                   // Claude, user folder
      {project, ".claude/commands/commit.md"},       // Claude, project
      {project, ".claude/skills/review/SKILL.md"},   // a skill
      {project, ".claude/skills/review/docs/guide.md"},  // a skill's asset
      {project, "AGENTS.md"},                        // the context's memory
      {project, ".codex/agents/planner.toml"},       // Codex
      {home, ".gemini/config/agents/helper.md"},     // Antigravity agent
      {project, ".agents/skills/review/SKILL.md"},
  };
  // Each edit names its own path, so a backup that received another copy's bytes would show.
  for (const Case& c : cases) write_file(c.root / c.copy, "edited by hand: " + c.copy + "\n");

  run_all();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const Tree& first = c.root == home ? first_home : first_project;
    EXPECT_EQ(read_file(c.root / c.copy), first.at(c.copy));
    EXPECT_EQ(read_file(c.root / (c.copy + ".veltrix-backup")), "edited by hand: " + c.copy + "\n");
  }

  // Nothing edited since: no second backup.
  const Tree second_project = tree(project);
  // These trees already contain the backups. An equal tree after the next run thus proves both
  // that no copy was written again and that no backup was replaced or added.
  const Tree second_home = tree(home);
  run_all();
  EXPECT_EQ(tree(project), second_project);
  EXPECT_EQ(tree(home), second_home);
}

TEST_F(ContextPasses, ATargetStoredAtOrAroundTheDataCloneGetsNoCopyAndIsPausedAtStart) {
  const Tree before = tree(clone);
  // The three ways a target can touch the clone: it is the clone, it lies inside it, or it holds
  // it. The first two are looked for under the same kind of refusal, the third under a message of
  // its own.
  add_targets("acme", {{"clone", clone}, {"inside", clone / "contexts/acme"}, {"holder", clone.parent_path()}});
  run("acme");
  EXPECT_EQ(tree(clone), before);
  EXPECT_NE(joined().find(commands::target::kDataFolderTarget), std::string::npos) << joined();
  EXPECT_NE(joined().find(commands::target::kHoldsDataFolderTarget), std::string::npos) << joined();
  EXPECT_TRUE(fs::is_regular_file(project / ".claude/commands/commit.md"));

  commands::target::pause_targets_beside_clone(dir / "sync-targets.json", clone);
  auto listed = storage::load_targets(dir / "sync-targets.json");
  ASSERT_THAT(listed, Succeeds());
  std::map<std::string, bool> paused;
  // The flags are keyed by id, so the comparison does not depend on the stored order. It includes
  // "proj", which must stay unpaused because it lies apart from the clone.
  for (const PersistedTarget& target : listed->by_context.at("acme")) paused[target.id] = target.paused;
  EXPECT_EQ(paused, (std::map<std::string, bool>{{"clone", true}, {"holder", true}, {"inside", true}, {"proj", false}}));
}

// A folder of its own below /dev/shm, removed with what it holds.
class ContextPassesShmFolder {
 public:
  ContextPassesShmFolder() {
    std::string pattern = "/dev/shm/veltrix-place-XXXXXX";
    // mkdtemp replaces the X's inside the string's own buffer, so `pattern` holds the real path
    // afterwards. On failure `path_` stays empty, which the test asserts against before it uses
    // the folder.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ContextPassesShmFolder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw. The check for
    // an empty path leaves a folder that was never made alone.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every kind of copy in every layout meets the same place rule: a stored target below
// /dev gets none, and a `.claude` link into /dev gets no copy of the native layout while
// the target's own folders take the others.
TEST_F(ContextPasses, EveryKindOfCopyInEveryLayoutMeetsTheSamePlaceRule) {
  const ContextPassesShmFolder stored;
  const ContextPassesShmFolder landing;
  ASSERT_FALSE(stored.path().empty());
  ASSERT_FALSE(landing.path().empty());
  const fs::path linked = repos.published_clone({{"README.md", "readme\n"}}, "linked");
  // The link is made before the target's first run, so the passes meet it as part of the target.
  // Everything outside .claude in this project is an ordinary folder.
  fs::create_directory_symlink(landing.path(), linked / ".claude");
  add_targets("acme", {{"stored", stored.path()}, {"linked", linked}});
  run("acme");
  EXPECT_EQ(paths(tree(stored.path())), std::vector<std::string>{});
  EXPECT_EQ(paths(tree(landing.path())), std::vector<std::string>{});

  // The kinds and layouts each target was refused for the place, from its events.
  const auto refused = [&](const std::string& id, std::string_view why) {
    // A set, so that several refused agents of one layout give a single entry such as "agent
    // codex".
    std::set<std::string> out;
    for (const std::string& event : sent()) {
      if (event.find(R"("target_id":")" + id + "\"") == std::string::npos) continue;
      if (event.find(why) == std::string::npos) continue;
      // The searched text is 23 characters long, so `at` is the first character of the kind, and
      // the kind ends at the next quote.
      const auto at = event.find(R"("artifact_id":{"kind":")") + 23;
      const std::string kind = event.substr(at, event.find('"', at) - at);
      // An event that names no provider belongs to the native layout and is entered as "claude".
      // Otherwise the name starts 12 characters on, after the searched text: `"provider":"codex"`
      // on an agent gives "agent codex".
      const auto named = event.find(R"("provider":")");
      const std::string layout =
          named == std::string::npos ? "claude" : event.substr(named + 12, event.find('"', named + 12) - named - 12);
      out.insert(kind + " " + layout);
    }
    return out;
  };
  EXPECT_EQ(joined().find(R"("kind":"pushed","target_id":"stored")"), std::string::npos) << joined();
  // Every copy the project target got, but the memory's pointer, which waits for the
  // AGENTS.md that the same rule keeps out.
  EXPECT_EQ(refused("stored", commands::target::kSystemFolderTarget),
            (std::set<std::string>{"agent antigravity", "agent claude", "agent codex", "command claude",
                                   "memory codex", "skill claude", "skill codex"}))
      << joined();
  // The memory's pointer sits at the root, beside the link.
  EXPECT_EQ(refused("linked", (linked / ".claude").string() + " leads elsewhere: "),
            (std::set<std::string>{"agent claude", "command claude", "skill claude"}))
      << joined();
  // Files that must arrive although .claude is refused: the link costs the target its native
  // layout only. Both root files are among them, since neither path goes through the link.
  for (const char* copy : {"CLAUDE.md", "AGENTS.md", ".codex/agents/planner.toml", ".agents/skills/review/SKILL.md",
                           ".agents/skills/review/docs/guide.md", ".agents/agents/planner.md"}) {
    EXPECT_TRUE(fs::is_regular_file(linked / copy)) << copy;
  }
}

TEST_F(ContextPasses, ACopyRestoredInFourPassesRunningPausesItsTarget) {
  run("acme");
  const fs::path copy = project / ".claude/commands/commit.md";
  // One call is one cycle: the copy is changed, and the pass puts the source's text back.
  const auto pass_with_edit = [&] {
    write_file(copy, "someone else's\n");
    run("acme");
  };
  // Three restorations, a pass without one, then four more.
  for (int i = 0; i < 3; ++i) pass_with_edit();
  // This pass finds the copy as it should be, and that ends the series. If it did not, the first
  // of the next three edits would be the fourth restoration and the count of zero below would
  // fail.
  run("acme");
  for (int i = 0; i < 3; ++i) pass_with_edit();
  EXPECT_EQ(count("target_auto_paused"), 0u);
  pass_with_edit();
  EXPECT_EQ(count("target_auto_paused"), 1u) << joined();
  EXPECT_NE(joined().find(R"({"kind":"target_auto_paused","target_id":"proj","relative_path":"commands/commit.md","cycles":4})"),
            std::string::npos)
      << joined();
  auto listed = storage::load_targets(dir / "sync-targets.json");
  ASSERT_THAT(listed, Succeeds());
  EXPECT_TRUE(listed->by_context.at("acme").at(0).paused);
  // The pause also drops the target's counters, so none of the four cycles remains in the runtime.
  EXPECT_TRUE(std::ranges::none_of(held().clone.churn_counters,
                                   [](const auto& entry) { return entry.first.target_id == "proj"; }));
}

TEST_F(ContextPasses, TheAutoTargetWarnsOnceAndAnUnsavedPauseOnlyLogs) {
  veltrix::testing::TempDir logs;
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs.path()}));
  // Both contexts are laid out first, so that each edit below changes an existing copy and counts
  // as a restoration.
  run("global");
  run("acme");
  const fs::path at_home = home / ".claude/skills/s/SKILL.md";
  const fs::path in_project = project / ".claude/commands/commit.md";
  // The fourth edit reaches the limit and the fifth goes past it, so a warning repeated on every
  // further cycle would give a count of two.
  for (int i = 0; i < 5; ++i) {
    write_file(at_home, "edited\n");
    run("global");
  }
  EXPECT_EQ(count("global_target_churning"), 1u) << joined();
  EXPECT_NE(joined().find(R"({"kind":"global_target_churning","relative_path":"skills/s/SKILL.md","cycles":4})"),
            std::string::npos);

  // The registry is damaged after the passes checked their targets, so only the pause's
  // save fails.
  for (int i = 0; i < 4; ++i) {
    write_file(in_project, "edited\n");
    // Read before the hook damages the registry; a list read afterwards would fail before any pass
    // ran.
    const auto listed = targets("acme");
    // The index 3 is the fourth edit, the one whose pass tries to save the pause. On the earlier
    // rounds the registry has to stay readable.
    if (i == 3) {
      sync::testing::after_targets_checked = [&](std::string_view) { write_file(dir / "sync-targets.json", "damaged"); };
    }
    run_context_passes(app(), clone, "acme", listed, std::nullopt, nullptr);
  }
  // TearDown does not empty this hook, so it is done here; left set, it would damage the registry
  // of a later test.
  sync::testing::after_targets_checked = nullptr;
  veltrix::platform::shutdown_log();
  EXPECT_EQ(count("target_auto_paused"), 0u) << joined();
  EXPECT_NE(read_file(logs / "veltrix.log").find("claude pass: could not pause target proj: "), std::string::npos);
}

TEST_F(ContextPasses, NineWritesAndTwoRowsTakeThreeHoldsAndGoOutAfterTheLastCommit) {
  for (const char* name : {"a1", "a2"}) write_file(clone / "contexts/solo/commands" / (std::string(name) + ".md"), front(name));
  add_targets("solo", {{"solo-target", project}});
  run("solo");
  // The first run recorded both commands for the target. With their sources gone, the next run has
  // two rows to take away besides the nine new files to write.
  fs::remove(clone / "contexts/solo/commands/a1.md");
  fs::remove(clone / "contexts/solo/commands/a2.md");
  for (int n = 0; n < 9; ++n) {
    const std::string name = "b" + std::to_string(n);
    write_file(clone / "contexts/solo/commands" / (name + ".md"), front(name));
  }
  // The approval carries the present time and has to be in the runtime before the run, which is
  // expected to remove both copies at once.
  held().clone.delete_approvals.push_back({"solo", "", pending_deletes::approval_now()});

  // The work is 9 writes and 2 removals, 11 units. With four units to a hold that makes 4, 4 and
  // 3, so three native holds, and one for each of the two provider passes brings the total to
  // five.
  PassCounters counters;
  std::optional<std::uint64_t> commits_at_first_send;
  // The pass raises the same counters that this closure reads, so the value kept at the first
  // event shows whether the commit came before it. The optional tells "nothing was sent" from
  // "sent before any commit".
  on_send = [&](std::size_t) -> std::expected<void, std::string> {
    if (!commits_at_first_send) commits_at_first_send = counters.commits;
    return {};
  };
  const std::size_t sent_before = sent().size();
  run("solo", &counters);
  // Three holds of the native layout and one of each provider pass committed to the
  // state cache; one write of the state at the native pass's end.
  EXPECT_EQ(counters.holds, 5u);
  EXPECT_EQ(counters.commits, 1u);
  EXPECT_EQ(counters.copies_written, 9u);
  EXPECT_EQ(counters.copies_removed, 2u);
  ASSERT_TRUE(commits_at_first_send.has_value());
  EXPECT_EQ(*commits_at_first_send, 1u);
  EXPECT_EQ(count("pushed", sent_before), 9u);
  EXPECT_EQ(count("output_removed", sent_before), 2u);
  EXPECT_FALSE(fs::exists(project / ".claude/commands/a1.md"));
}

// The native layout is the cycle's last reader of a source: one it copies into two
// targets is read once for both, though the file changes between the two targets' writes.
TEST_F(ContextPasses, TwoTargetsGetTheCyclesOneReadingOfASourceChangedBetweenTheirWrites) {
  const fs::path second = repos.published_clone({{"README.md", "readme\n"}}, "second");
  add_targets("acme", {{"second", second}});
  const fs::path source = clone / "contexts/acme/commands/late.md";
  write_file(source, front("late"));
  const std::string planned = read_file(source);
  bool edited = false;
  sync::testing::between_holds = [&] {
    // True only while the first target has the copy and the second does not. This relies on the
    // two targets' writes falling into different holds, with "proj", which is stored first, served
    // first.
    const bool between = fs::exists(project / ".claude/commands/late.md") &&
                         !fs::exists(second / ".claude/commands/late.md");
    if (edited || !between) return;
    write_file(source, planned + "Edited between the targets.\n");
    edited = true;
  };
  run("acme");
  sync::testing::between_holds = {};
  // Without this the test could pass for nothing: had no release fallen between the two writes,
  // the source would never have changed and both copies would match anyway.
  ASSERT_TRUE(edited);
  EXPECT_EQ(read_file(project / ".claude/commands/late.md"), planned);
  EXPECT_EQ(read_file(second / ".claude/commands/late.md"), planned);
}

// A translated copy is the same wherever and whenever it is written: by the plan that
// translated it, for each target sharing that plan, and by a later run whose cache or
// kept plan knows the translation but holds no text, which translates it again.
TEST_F(ContextPasses, EveryTargetGetsTheSameTranslationsAndALaterRunWritesThemAgainAlike) {
  const fs::path second = repos.published_clone({{"README.md", "readme\n"}}, "second");
  add_targets("acme", {{"second", second}});
  const std::vector<std::string> translated{".agents/agents/explorer.md", ".agents/agents/planner.md",
                                            ".agents/agents/reviewer.md", ".codex/agents/planner.toml",
                                            ".codex/agents/reviewer.toml"};
  run("acme");
  Tree first;
  for (const std::string& path : translated) {
    SCOPED_TRACE(path);
    first[path] = read_file(project / path);
    EXPECT_FALSE(first[path].empty());
    EXPECT_EQ(read_file(second / path), first[path]);
  }
  // Only the translated copies are removed. The sources stay as they were, so the next run has no
  // new text to translate and must still produce the bytes again.
  for (const fs::path& root : {project, second}) {
    for (const std::string& path : translated) fs::remove(root / path);
  }
  const std::size_t before = sent().size();
  run("acme");
  for (const fs::path& root : {project, second}) {
    for (const std::string& path : translated) {
      SCOPED_TRACE(root / path);
      ASSERT_TRUE(fs::exists(root / path));
      EXPECT_EQ(read_file(root / path), first.at(path));
    }
  }
  // Five translated files in two targets make ten events. A higher number would mean that copies
  // still in place were written as well.
  EXPECT_EQ(count("pushed", before), 2 * translated.size()) << joined(before);
}

TEST_F(ContextPasses, AReconfigurationBetweenHoldsStopsThePassAndKeepsWhatWasCommitted) {
  int released = 0;
  const std::string log = run_six_commands_between_holds([&] {
    // Only the first release changes the generation, so the pass has one hold committed and must
    // notice the change before it works through the next.
    if (++released == 1) held().bump_config_generation();
  });
  EXPECT_NE(log.find("claude pass stopped: the sync targets changed during the pass"),
            std::string::npos);
  // The first hold's four units (the broken agent and three written agents) were
  // committed and are reported; nothing after them.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"push_failed", "pushed", "pushed", "pushed"})) << joined();
  auto state = storage::load_sync_state(dir / "sync-state.json");
  ASSERT_THAT(state, Succeeds());
  // The three written agents have a record each; the broken agent failed in the same hold and has
  // none.
  EXPECT_EQ(state->iter_sources("acme", "proj").files.size(), 3u);
  EXPECT_EQ(count("initial_sync_completed"), 0u);
}

// A target removed, or moved to another folder, between two holds of the passes: the
// copies that holds committed before are taken back from the old folder, a copy edited
// there since stays, the target that stayed keeps its copies, and a moved target's next
// run writes into its new folder alone.
TEST_F(ContextPasses, ACopyOfAHoldCommittedBeforeItsTargetLeftIsTakenBack) {
  // Six further agents, each with a native and a translated copy, give the new target enough work
  // that the passes release a hold while some of its copies are still to come.
  for (int n = 0; n < 6; ++n) {
    const std::string name = "a" + std::to_string(n);
    write_file(clone / "contexts/acme/agents" / (name + ".md"), front(name));
  }
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "removed");
    const std::string id = moved ? "moving" : "leaving";
    const fs::path old_folder = repos.published_clone({{"README.md", "readme\n"}}, id + "-old");
    const fs::path new_folder = repos.published_clone({{"README.md", "readme\n"}}, id + "-new");
    add_targets("acme", {{id, old_folder}});
    // At the first release that finds a copy in the old folder, one copy is edited by
    // hand and the target leaves.
    std::optional<fs::path> edited;
    sync::testing::between_holds = [&] {
      const Tree written = tree(old_folder);
      // README.md is in the folder from the start, so a second file means that a copy has arrived.
      // Once a copy is chosen, later releases do nothing.
      if (edited || written.size() < 2) return;
      // README.md belongs to the folder and is no copy. With at least two files in the tree, one
      // of the first two paths is therefore a copy.
      edited = paths(written).front() == "README.md" ? paths(written)[1] : paths(written).front();
      write_file(old_folder / *edited, "edited by hand\n");
      if (moved) {
        // The lock is held from the reset of the comparisons to the new generation, so no pass can
        // take a hold that sees the new path with the old records, or the new path without the
        // changed generation.
        auto held = runtime().lock();
        ASSERT_TRUE(held);
        ASSERT_THAT(storage::reset_target_comparisons(app(), **held, "acme", id), Succeeds());
        ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
          for (PersistedTarget& target : blob.by_context["acme"]) {
            if (target.id == id) target.path = new_folder.string();
          }
          return std::expected<void, std::string>();
        }));
        (*held)->bump_config_generation();
      } else {
        ASSERT_THAT(commands::target::remove_target_inner(app(), runtime(), dir / "sync-targets.json",
                                                          dir / "sync-state.json", id, false),
                    Succeeds());
      }
    };
    run("acme");
    sync::testing::between_holds = {};
    ASSERT_TRUE(edited.has_value());
    std::vector<std::string> kept{edited->string(), "README.md"};
    // Sorted because `paths` gives sorted names, and whether the edited copy comes before
    // README.md depends on which one was picked.
    std::ranges::sort(kept);
    EXPECT_EQ(paths(tree(old_folder)), kept);
    EXPECT_EQ(read_file(old_folder / *edited), "edited by hand\n");
    // The second run works from the registry as it now stands. It must neither return to the old
    // folder nor take away the edited copy left there.
    run("acme");
    EXPECT_EQ(paths(tree(old_folder)), kept);
    // The expected answer is `moved` itself: a moved target has the last agent in its new folder,
    // while for a removed one the new folder was never stored and stays without it.
    EXPECT_EQ(fs::exists(new_folder / ".claude/agents/a5.md"), moved);
    EXPECT_EQ(fs::exists(new_folder / ".codex/agents/a5.toml"), moved);
    EXPECT_TRUE(fs::exists(project / ".claude/agents/a5.md"));
  }
}

TEST_F(ContextPasses, ACloneReplacedBetweenHoldsStopsThePassAtTheNextHold) {
  int released = 0;
  const std::string log = run_six_commands_between_holds([&] {
    if (++released != 1) return;
    // The path and all source files stay the same and only the repository is made anew. The pass
    // can thus tell the difference by the clone's identity alone.
    fs::remove_all(clone / ".git");
    repos.git(clone, {"init", "--quiet", "-b", "main"});
  });
  EXPECT_NE(log.find("claude pass stopped: The saved data clone was replaced"),
            std::string::npos);
  // One release in all: the pass stops when it asks for the next hold, so the hook gets no second
  // call.
  EXPECT_EQ(released, 1);
  // The first hold's writes are not reported as recorded against another clone.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"push_failed", "push_failed", "push_failed", "push_failed"}))
      << joined();
  const std::string events = joined();
  std::size_t unrecorded = 0;
  // The first search asks for the full reason and the later ones for the opening words only; each
  // starts one character on, so no match is counted twice. Three are expected, as the fourth
  // failure is the broken agent's own.
  for (std::size_t at = events.find("Could not record distribution: The saved data clone was replaced");
       at != std::string::npos; at = events.find("Could not record distribution", at + 1)) {
    ++unrecorded;
  }
  EXPECT_EQ(unrecorded, 3u) << events;
}

TEST_F(ContextPasses, ACloneReplacedInsideAHoldTurnsItsWritesIntoFailuresAndPausesNothing) {
  // Here the clone changes before the hold is committed, not between two holds: the copies are
  // already written, but their records can no longer be stored.
  sync::testing::before_hold_commit = [&] {
    sync::testing::before_hold_commit = {};
    fs::remove_all(clone / ".git");
    repos.git(clone, {"init", "--quiet", "-b", "main"});
  };
  run("acme");
  const std::string events = joined();
  EXPECT_NE(events.find("Could not record distribution: "), std::string::npos) << events;
  EXPECT_EQ(count("target_auto_paused"), 0u);
}

TEST_F(ContextPasses, UnderPauseAllAProviderPassDoesNothing) {
  // Set in the runtime directly, with no target paused in the registry. The poll still returns a
  // plan, so it is the provider pass itself that has to decline.
  held().paused_all = true;
  const auto listed = targets("acme");
  auto plans = polling::poll_sync_round(app(), runtime(), clone, "acme", listed);
  ASSERT_EQ(plans.size(), 1u);
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
  const PassContext pass{app(), runtime(), clone, "acme", self_writes, 0, nullptr, {}, {}};
  EXPECT_FALSE(provider_pass::run_provider_pass(veltrix::sync::Provider::codex, pass, plans,
                                                provider_pass::PassMode::manual));
  // The folder itself is asked for, so that even an empty one left behind would fail the test.
  EXPECT_FALSE(fs::exists(project / ".codex"));
  EXPECT_TRUE(sent().empty());
}

TEST_F(ContextPasses, AStateOfANewerVersionFailsEveryKeyOfEveryTargetAndWritesNothing) {
  write_file(dir / "sync-state.json", R"({"_veltrix_store_version":1,"state":{"schema_version":7,"contexts":{}}})");
  const auto listed = targets("global");
  ASSERT_EQ(listed.size(), 1u);
  // The state is refused while the round is planned. The target thus yields no plan, each of its
  // three keys is reported as failed, and no pass is left that could write over the newer file.
  const auto plans = polling::poll_sync_round(app(), runtime(), clone, "global", listed);
  EXPECT_TRUE(plans.empty());
  // skills/s/SKILL.md, agents/helper.md and memories/AGENTS.md.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"push_failed", "push_failed", "push_failed"}));
  EXPECT_NE(joined().find("sync-state.json is newer than this binary"), std::string::npos) << joined();
  EXPECT_FALSE(fs::exists(home / ".claude"));
}

TEST_F(ContextPasses, BlockedPlansAreDroppedInPlace) {
  // Named and kept for the whole test, because the plans point at its elements.
  const std::vector<apply::ActiveTarget> listed{{"a", "/a", {}}, {"b", "/b", {}}, {"c", "/c", {}}};
  std::vector<TargetPlan> plans{{&listed[0], {}}, {&listed[1], {}}, {&listed[2], {}}};
  polling::drop_blocked_plans(plans, {});
  EXPECT_EQ(plans.size(), 3u);
  // "b" loses its plan and "z", which no plan has, changes nothing. The two that stay keep their
  // order, and the empty set above removes none.
  polling::drop_blocked_plans(plans, {"b", "z"});
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].target->id, "a");
  EXPECT_EQ(plans[1].target->id, "c");
}

TEST_F(ContextPasses, TheFirstCompletePassOfATargetIsReportedOnce) {
  EXPECT_TRUE(SyncRuntime::log_once_per_target(app(), runtime(), "proj"));
  EXPECT_FALSE(SyncRuntime::log_once_per_target(app(), runtime(), "proj"));
  EXPECT_EQ(kinds(), std::vector<std::string>{"initial_sync_completed"});
  // Purging forgets that the target was reported, so the same id counts as new again on the next
  // call.
  SyncRuntime::purge_target(runtime(), "proj");
  EXPECT_TRUE(SyncRuntime::log_once_per_target(app(), runtime(), "proj"));
}

TEST(ContextPassesStates, AMissingManagedStateIsAProgrammingFault) {
  testing::SyncWorld world;
  try {
    // The world has no managed runtime, and the target list is empty. The fault must therefore
    // come from the missing state itself, even when there is nothing to copy.
    run_context_passes(world.app(), world.dir.path(), "acme", {});
    FAIL() << "no exception";
  } catch (const std::logic_error& fault) {
    // The message has to name the missing state, so that another logic_error thrown on the way
    // would not pass for this one.
    EXPECT_NE(std::string(fault.what()).find("runtime"), std::string::npos) << fault.what();
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::passes
