// Poller cycles over a context nothing touched skip its passes, and every change that
// could give a pass something to do brings the full look back: real clone, real git
// project, real files.
#include "app/sync/quiet_cycle.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/content_memo.hpp"

#include "app/sync/context_passes.hpp"
#include "app/sync/pass_steps.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/poller_fixture.hpp"
#include "app/sync/polling.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/target_run.hpp"
#include "core/sync/sync_state.hpp"
#include "support/git_repo.hpp"

namespace veltrix_lib::sync::quiet_cycle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::rewrite_in_place;
using veltrix::testing::write_file;

class QuietCycle : public testing::PollerWorld {
 protected:
  void SetUp() override {
    PollerWorld::SetUp();
    seams->counters = &counters;
    app().manage(seams);
  }

  // Cycles until the project's context keeps a look: the first lays everything out, the
  // next finds nothing to do.
  void settle() {
    polling::run_cycle(app());
    std::this_thread::sleep_for(60ms);
    polling::run_cycle(app());
    ASSERT_TRUE(kept_for(*runtime, "acme")) << joined();
  }
  // Whether one more cycle passed the project's context (scanned it) or skipped it.
  bool cycle_passes() {
    const std::uint64_t scans = counters.scans;
    polling::run_cycle(app());
    return counters.scans != scans;
  }

  fs::path project = repos.published_clone({{"README.md", "readme\n"}}, "project");
  fs::path other = repos.published_clone({{"README.md", "readme\n"}}, "other");
  PassCounters counters;
  std::shared_ptr<polling::PollerSeams> seams = std::make_shared<polling::PollerSeams>();
};

TEST_F(QuietCycle, ACycleOverUntouchedFilesSkipsThePassesAndStillOnlyCompletes) {
  add("acme", project);
  settle();
  const testing::Tree before = tree(project);
  for (int i = 0; i < 3; ++i) {
    const std::size_t sent_before = sent().size();
    EXPECT_FALSE(cycle_passes());
    EXPECT_EQ(kinds(sent_before), std::vector<std::string>{"cycle_completed"}) << joined(sent_before);
  }
  EXPECT_EQ(tree(project), before);
}

// Each change a pass must see, made after a look was kept: the next cycle passes in
// full and does what a pass over the change does.
TEST_F(QuietCycle, EveryChangeAPassMustSeeBringsTheFullLookBack) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void()> check;
  };
  const auto none = [] {};
  const std::vector<Case> cases = {
      {"a copy edited in place in the target",
       [this] { rewrite_in_place(project / ".claude/commands/commit.md"); },
       [this] {
         EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), testing::front("commit"));
       }},
      {"a provider copy edited in place",
       [this] { rewrite_in_place(project / ".agents/skills/review/SKILL.md"); },
       [this] {
         EXPECT_EQ(read_file(project / ".agents/skills/review/SKILL.md"), testing::front("review"));
       }},
      {"a copy deleted", [this] { fs::remove(project / ".claude/skills/review/docs/guide.md"); },
       [this] { EXPECT_EQ(read_file(project / ".claude/skills/review/docs/guide.md"), "# guide\n"); }},
      {"a memory copy in a sub-folder deleted", [this] { fs::remove(project / "api/CLAUDE.md"); },
       [this] { EXPECT_TRUE(fs::exists(project / "api/CLAUDE.md")); }},
      {"a source edited",
       [this] { write_file(clone / "contexts/acme/commands/commit.md", testing::front("commit", "e")); },
       [this] {
         EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), testing::front("commit", "e"));
       }},
      {"a source added",
       [this] { write_file(clone / "contexts/acme/commands/ship.md", testing::front("ship")); },
       [this] { EXPECT_EQ(read_file(project / ".claude/commands/ship.md"), testing::front("ship")); }},
      {"a target added", [this] { add("acme", other); },
       [this] { EXPECT_TRUE(fs::exists(other / ".claude/commands/commit.md")); }},
      {"the state file rewritten by someone else without a record of the context's target",
       [this] {
         auto state = storage::load_sync_state(dir / "sync-state.json");
         ASSERT_TRUE(state.has_value()) << state.error();
         auto& targets = state->contexts["acme"].targets;
         ASSERT_FALSE(targets.empty());
         auto& files = targets.begin()->second.files;
         ASSERT_FALSE(files.empty());
         files.erase(files.begin());
         ASSERT_TRUE(storage::commit_sync_state(dir / "sync-state.json", *state).has_value());
       },
       none},
      {"the target's repository index changed",
       [this] {
         write_file(project / "notes.md", "notes\n");
         repos.git(project, {"add", "notes.md"});
       },
       none},
      {"the memory meta of the data folder written",
       [this] { write_file(clone / "memory-meta.yaml", "{}\n"); }, none},
      {"a wake-up of the poller (the watcher, a command)",
       [this] { held().poll_notify->notify(); }, none},
  };
  add("acme", project);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    c.change();
    EXPECT_TRUE(cycle_passes());
    c.check();
  }
}

// A look taken again after a change that gave the pass nothing to do (a file made and
// removed beside the copies) is kept in its place, and still stands for every copy: an
// edit of any of them brings the full look back.
TEST_F(QuietCycle, ALookKeptAfterAQuietChangeStillSeesEveryCopy) {
  add("acme", project);
  settle();
  std::vector<fs::path> copies;
  for (const char* tool : {".claude", ".agents", ".codex"}) {
    if (!fs::exists(project / tool)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(project / tool)) {
      if (entry.is_regular_file()) copies.push_back(entry.path());
    }
  }
  ASSERT_GE(copies.size(), 4u);
  for (const fs::path& copy : copies) {
    SCOPED_TRACE(copy.string());
    settle();
    write_file(project / ".claude/commands/scratch.txt", "x\n");
    fs::remove(project / ".claude/commands/scratch.txt");
    std::this_thread::sleep_for(60ms);
    ASSERT_TRUE(cycle_passes());
    ASSERT_TRUE(kept_for(*runtime, "acme")) << joined();
    const std::string bytes = read_file(copy);
    rewrite_in_place(copy);
    EXPECT_TRUE(cycle_passes());
    EXPECT_EQ(read_file(copy), bytes);
  }
}

// A wake-up for the paths the watcher saw change passes only the contexts whose sources
// or targets hold them, and the one after a target's run (which wrote a copy and the
// state file) only that target's context; one that names none, or a path no context
// holds, passes them all.
TEST_F(QuietCycle, AWakeUpForChangedPathsPassesOnlyTheContextsThatHoldThem) {
  const std::string id = add("acme", project);
  std::set<std::string> passed;
  sync::testing::after_targets_checked = [&](std::string_view context) { passed.insert(std::string(context)); };
  struct Case {
    std::string name;
    std::function<void()> wake;
    std::set<std::string> passing;
  };
  const auto changed = [this](fs::path path) {
    return [this, path] { held().poll_notify->notify_changed({path}); };
  };
  const std::vector<Case> cases = {
      {"a source of one context", changed(clone / "contexts/acme/commands/commit.md"), {"acme"}},
      {"a copy in one context's target", changed(project / ".claude/commands/commit.md"), {"acme"}},
      {"a copy in the home's target", changed(home / ".claude/agents/helper.md"), {"global"}},
      {"a path no context holds", changed(dir / "elsewhere.md"), {"acme", "global"}},
      {"a run of one context's target that wrote",
       [&] {
         write_file(clone / "contexts/acme/commands/commit.md", testing::front("commit", "run"));
         const auto self_writes = app().state<veltrix_lib::fs::self_writes::RecentSelfWrites>();
         const auto ran = target_run::sync_target_once(app(), *runtime, clone, "acme", id, project, *self_writes, {});
         ASSERT_TRUE(ran.has_value() && ran->copies_written > 0) << (ran ? "wrote nothing" : ran.error());
         polling::wake_sync_cycle_after_run(app(), "acme");
       },
       {"acme"}},
      {"a wake-up naming nothing", [this] { held().poll_notify->notify(); }, {"acme", "global"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 5 && !(kept_for(*runtime, "acme") && kept_for(*runtime, "global")); ++i) {
      polling::run_cycle(app());
      std::this_thread::sleep_for(60ms);
    }
    ASSERT_TRUE(kept_for(*runtime, "acme") && kept_for(*runtime, "global")) << joined();
    passed.clear();
    c.wake();
    polling::run_cycle(app());
    EXPECT_EQ(passed, c.passing);
  }
  sync::testing::after_targets_checked = {};
}

// A copy that cannot be written is tried again by every cycle, however long nothing
// else changes, and written once its folder can take it.
TEST_F(QuietCycle, ACopyWhoseWriteFailsIsTriedByEveryCycle) {
  add("acme", project);
  settle();
  fs::remove_all(project / ".claude/commands");
  write_file(project / ".claude/commands", "in the way\n");
  const std::size_t sent_before = sent().size();
  EXPECT_TRUE(cycle_passes());
  EXPECT_GE(count("push_failed", sent_before), 1u) << joined(sent_before);
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(cycle_passes());
  }
  fs::remove(project / ".claude/commands");
  EXPECT_TRUE(cycle_passes());
  EXPECT_EQ(read_file(project / ".claude/commands/commit.md"), testing::front("commit"));
}

TEST_F(QuietCycle, ATargetPausedOrRemovedBringsTheFullLookBack) {
  add("acme", project);
  const std::string id = add("acme", other);
  const auto change = [&](bool remove) {
    ASSERT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      auto& listed = blob.by_context["acme"];
      if (remove) std::erase_if(listed, [&](const PersistedTarget& target) { return target.id == id; });
      for (PersistedTarget& target : listed) target.paused = target.paused || target.id == id;
      return std::expected<void, std::string>();
    }));
  };
  settle();
  change(false);
  EXPECT_TRUE(cycle_passes());
  settle();
  EXPECT_FALSE(cycle_passes());
  change(true);
  EXPECT_TRUE(cycle_passes());
}

// A look is kept only when every status it holds is older than the timestamps'
// granularity at its start; a change just before it leaves nothing to trust.
TEST_F(QuietCycle, ALookTakenRightAfterAChangeIsNotSettled) {
  add("acme", project);
  settle();
  const std::vector<apply::ActiveTarget> targets{{"acme-1", project, {}}};
  struct Case {
    std::string name;
    fs::path file;
  };
  for (const Case& c : {Case{"a copy", project / ".claude/commands/commit.md"},
                        Case{"a source", clone / "contexts/acme/agents/planner.md"}}) {
    SCOPED_TRACE(c.name);
    rewrite_in_place(c.file);
    EXPECT_FALSE(take_look(app(), *runtime, clone, "acme", targets, nullptr).look.settled);
    std::this_thread::sleep_for(60ms);
    const Taken later = take_look(app(), *runtime, clone, "acme", targets, nullptr);
    EXPECT_TRUE(later.look.settled);
    EXPECT_TRUE(take_look(app(), *runtime, clone, "acme", targets, &later.look).matched);
  }
}

// A look compared with a kept one answers for what the runtime names now, not only for
// the statuses the kept one holds: a file the runtime came to depend on, a repository
// gone from around the target.
TEST_F(QuietCycle, ALookComparedWithAKeptOneSeesWhatTheRuntimeNamesNow) {
  add("acme", project);
  settle();
  const std::vector<apply::ActiveTarget> targets{{"acme-1", project, {}}};
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"an exclude file the runtime keeps now",
       [this] {
         write_file(dir / "more-excludes", "*.tmp\n");
         std::this_thread::sleep_for(60ms);
         held().clone.exclude_files.insert(dir / "more-excludes");
       }},
      {"the target's repository removed", [this] { fs::remove_all(project / ".git"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::this_thread::sleep_for(60ms);
    const Taken kept = take_look(app(), *runtime, clone, "acme", targets, nullptr);
    ASSERT_TRUE(kept.look.settled);
    ASSERT_TRUE(take_look(app(), *runtime, clone, "acme", targets, &kept.look).matched);
    c.change();
    const Taken again = take_look(app(), *runtime, clone, "acme", targets, &kept.look);
    EXPECT_FALSE(again.matched && again.look.settled);
  }
}

// A target's look reads its own repository's exclude file and only names the others the
// runtime keeps: an edit of another repository's block leaves it matching, an edit of
// its own does not.
TEST_F(QuietCycle, ATargetsLookReadsOnlyItsOwnRepositorysExcludeFile) {
  const std::string own_id = add("acme", project);
  add("acme", other);
  settle();
  const fs::path own_exclude = fs::canonical(project / ".git") / "info/exclude";
  const fs::path other_exclude = fs::canonical(other / ".git") / "info/exclude";
  ASSERT_TRUE(held().clone.exclude_files.contains(own_exclude));
  ASSERT_TRUE(held().clone.exclude_files.contains(other_exclude));
  const std::vector<apply::ActiveTarget> targets{{own_id, project, {}}};
  std::this_thread::sleep_for(60ms);
  const Taken kept = take_look(app(), *runtime, clone, "acme", targets, nullptr);
  ASSERT_TRUE(kept.look.settled);
  EXPECT_EQ(std::ranges::count(kept.look.entries, own_exclude.native(), &Entry::path), 1);
  EXPECT_EQ(std::ranges::count(kept.look.entries, other_exclude.native(), &Entry::path), 1);

  rewrite_in_place(other_exclude);
  std::this_thread::sleep_for(60ms);
  const Taken after_other = take_look(app(), *runtime, clone, "acme", targets, &kept.look);
  EXPECT_TRUE(after_other.matched && after_other.look.settled);

  rewrite_in_place(own_exclude);
  std::this_thread::sleep_for(60ms);
  const Taken after_own = take_look(app(), *runtime, clone, "acme", targets, &kept.look);
  EXPECT_FALSE(after_own.matched);
}

// A context with folders big enough for the look to spread them over threads: skills
// with a nested guide and commands, a few hundred of each.
class QuietCycleWide : public QuietCycle {
 protected:
  static constexpr int kWide = 300;
  static std::string numbered(int i) {
    std::string digits = std::to_string(i);
    return "w" + std::string(3 - digits.size(), '0') + digits;
  }
  void SetUp() override {
    QuietCycle::SetUp();
    for (int i = 0; i < kWide; ++i) {
      const std::string name = numbered(i);
      write_file(clone / "contexts/acme/skills" / name / "SKILL.md", testing::front(name));
      write_file(clone / "contexts/acme/skills" / name / "docs/deep/guide.md", "# " + name + "\n");
      write_file(clone / "contexts/acme/commands" / (name + ".md"), testing::front(name));
    }
  }
};

// What a walk on one thread finds: names sorted, folders entered, links not followed.
void walk_alone(const fs::path& root, const std::string& shown, std::vector<Entry>& out) {
  struct stat status {};
  if (::lstat(root.c_str(), &status) != 0) return;
  out.push_back({shown, content_memo::identity_of(status), 0, S_ISDIR(status.st_mode)});
  if (!S_ISDIR(status.st_mode)) return;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  for (const std::string& name : names) walk_alone(root / name, shown + "/" + name, out);
}

// The target's places in `taken`, each after the folders above it (each once, from the
// root down), each with what a look at it on its own finds.
void expect_places_as_they_are(const Taken& taken, const fs::path& project) {
  const std::vector<Entry>& entries = taken.look.entries;
  std::vector<std::pair<std::string, int>> placed;  // path, errno
  std::set<std::string> above;
  for (const std::string& place : taken.look.places) {
    for (std::size_t slash = place.find('/'); slash != std::string::npos; slash = place.find('/', slash + 1)) {
      if (above.insert(place.substr(0, slash)).second) placed.emplace_back(place.substr(0, slash), 0);
    }
    placed.emplace_back(place, 0);
  }
  ASSERT_GT(placed.size(), 3000u);
  const auto root = std::ranges::find(entries, project.string(), &Entry::path);
  ASSERT_NE(root, entries.end());
  ASSERT_GE(static_cast<std::size_t>(entries.end() - root), placed.size() + 1);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Entry& entry = root[static_cast<std::ptrdiff_t>(i) + 1];
    ASSERT_EQ(entry.path, placed[i].first) << i;
    struct stat status {};
    if (::lstat((project / entry.path.view()).c_str(), &status) == 0) {
      EXPECT_EQ(entry.error, 0) << entry.path;
      EXPECT_EQ(entry.identity, content_memo::identity_of(status)) << entry.path;
    } else {
      EXPECT_EQ(entry.error, errno) << entry.path;
    }
  }
}

TEST_F(QuietCycleWide, ASpreadLookHoldsWhatOneThreadFindsInTheSameOrder) {
  add("acme", project);
  polling::run_cycle(app());
  const std::vector<apply::ActiveTarget> targets{{"acme-1", project, {}}};
  const Taken taken = take_look(app(), *runtime, clone, "acme", targets, nullptr);
  const std::vector<Entry>& entries = taken.look.entries;
  ASSERT_FALSE(taken.blocked);

  // The context's folder, walked.
  std::vector<Entry> walked;
  walk_alone(clone / "contexts/acme", "contexts/acme", walked);
  ASSERT_GT(walked.size(), 1200u);
  const auto first = std::ranges::find(entries, std::string("contexts/acme"), &Entry::path);
  ASSERT_NE(first, entries.end());
  ASSERT_GE(static_cast<std::size_t>(entries.end() - first), walked.size());
  EXPECT_TRUE(std::equal(walked.begin(), walked.end(), first));

  expect_places_as_they_are(taken, project);

  // Taken again, it compares equal.
  EXPECT_TRUE(take_look(app(), *runtime, clone, "acme", targets, &taken.look).matched);
}

// A new target's places lie below folders that are not there yet, beside some that are:
// each place and folder is what a look at it finds, whatever is missing beside or above
// it, and wherever the look's blocks end.
TEST_F(QuietCycleWide, ALookAtANewTargetHoldsWhatEachPlaceIsBesideMissingFolders) {
  for (const char* name : {"tool", "tools", "tool-kit"}) {
    write_file(clone / "contexts/acme/skills" / name / "SKILL.md", testing::front(name));
  }
  add("acme", project);
  polling::run_cycle(app());
  // The copies gone, some made again by hand: a skill whose sibling, named as its name's
  // start, is missing; a late skill's folder below missing ones; one tool's folder, empty.
  for (const char* tool : {".claude", ".agents", ".codex"}) fs::remove_all(project / tool);
  const std::string late = numbered(kWide - 7);
  write_file(project / ".claude/skills/tools/SKILL.md", "by hand\n");
  write_file(project / ".claude/skills" / late / "docs/guide.md", "by hand\n");
  fs::create_directories(project / ".codex");
  const std::vector<apply::ActiveTarget> targets{{"acme-1", project, {}}};
  const Taken taken = take_look(app(), *runtime, clone, "acme", targets, nullptr);
  ASSERT_FALSE(taken.blocked);
  expect_places_as_they_are(taken, project);
  ASSERT_NE(std::ranges::find(taken.look.places, std::string(".claude/skills/tools/SKILL.md")), taken.look.places.end());
  EXPECT_TRUE(take_look(app(), *runtime, clone, "acme", targets, &taken.look).matched);

  // Once the folders are there, the same places are found where they now are.
  write_file(project / ".claude/skills/tool/SKILL.md", "by hand\n");
  const Taken after = take_look(app(), *runtime, clone, "acme", targets, &taken.look);
  EXPECT_FALSE(after.matched);
  expect_places_as_they_are(after, project);
}

TEST_F(QuietCycleWide, AChangeDeepInASpreadFolderBringsTheFullLookBack) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void()> check;
  };
  const std::string late = numbered(kWide - 7);
  const auto guide = [&] { return read_file(clone / "contexts/acme/skills" / late / "docs/deep/guide.md"); };
  const std::vector<Case> cases = {
      {"a nested source edited in place",
       [&] { rewrite_in_place(clone / "contexts/acme/skills" / late / "docs/deep/guide.md"); },
       [&] { EXPECT_EQ(read_file(project / ".claude/skills" / late / "docs/deep/guide.md"), guide()); }},
      {"a source added in a nested folder",
       [&] { write_file(clone / "contexts/acme/skills" / late / "docs/deep/more.md", "# more\n"); },
       [&] { EXPECT_EQ(read_file(project / ".claude/skills" / late / "docs/deep/more.md"), "# more\n"); }},
      {"a nested copy edited in place",
       [&] { rewrite_in_place(project / ".claude/skills" / late / "docs/deep/guide.md"); },
       [&] { EXPECT_EQ(read_file(project / ".claude/skills" / late / "docs/deep/guide.md"), guide()); }},
      {"a late provider copy deleted",
       [&] { fs::remove(project / ".agents/skills" / late / "docs/deep/guide.md"); },
       [&] { EXPECT_EQ(read_file(project / ".agents/skills" / late / "docs/deep/guide.md"), guide()); }},
  };
  add("acme", project);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    EXPECT_FALSE(cycle_passes());
    c.change();
    EXPECT_TRUE(cycle_passes());
    c.check();
  }
}

TEST_F(QuietCycle, EveryTwentiethCyclePassesInFullAllTheSame) {
  add("acme", project);
  settle();
  int passed = 0;
  for (std::uint32_t i = 0; i <= kMaxSkippedCycles; ++i) passed += cycle_passes() ? 1 : 0;
  EXPECT_EQ(passed, 1);
}

// Random edits of sources and copies, some right before the cycle, some after a pause,
// and rounds without any: whatever a cycle leaves is what a full look leaves next.
TEST_F(QuietCycle, CyclesThatMaySkipLeaveWhatAFullLookLeavesOnRandomEdits) {
  add("acme", project);
  polling::run_cycle(app());
  std::mt19937 random(20261219);
  const std::vector<std::string> copies = {".claude/commands/commit.md", ".claude/skills/review/SKILL.md",
                                           ".claude/skills/review/docs/guide.md", ".agents/skills/review/SKILL.md",
                                           ".codex/agents/planner.toml", "api/CLAUDE.md"};
  const std::vector<std::string> sources = {"contexts/acme/commands/commit.md", "contexts/acme/agents/planner.md",
                                            "contexts/acme/skills/review/docs/guide.md"};
  int skipped = 0;
  for (int round = 1; round <= 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    switch (random() % 5) {
      case 0:
        rewrite_in_place(project / copies[random() % copies.size()]);
        break;
      case 1:
        fs::remove(project / copies[random() % copies.size()]);
        break;
      case 2:
        rewrite_in_place(clone / sources[random() % sources.size()]);
        break;
      default:
        break;  // nothing changes
    }
    if (random() % 2 == 0) std::this_thread::sleep_for(30ms);
    skipped += cycle_passes() ? 0 : 1;
    const testing::Tree after_cycle = tree(project);
    held().poll_notify->notify();
    ASSERT_TRUE(cycle_passes());
    EXPECT_EQ(tree(project), after_cycle);
  }
  EXPECT_GT(skipped, 0);
}

}  // namespace
}  // namespace veltrix_lib::sync::quiet_cycle
