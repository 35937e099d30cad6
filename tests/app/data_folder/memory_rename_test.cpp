// The legacy memory migration on real folders: what the plan finds, what a run does to
// each kind of legacy file, the mends for links, races and a damaged `memory-meta.yaml`,
// and how the final records are reported.
#include "app/data_folder/memory_rename.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/repository_context.hpp"
#include "app/saved_state/activity_log.hpp"
#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "core/json/writer.hpp"
#include "platform/log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::memory_rename {

// Lets test failures print a record readably. GoogleTest finds it by argument-dependent lookup, so
// it has to sit in the namespace of the record and not in the unnamed one below.
void PrintTo(const MemoryMigrationRecord& record, std::ostream* os) {
  *os << "{" << record.path << ", " << static_cast<int>(record.outcome) << ", " << record.error.value_or("none") << "}";
}

namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using O = MemoryMigrationOutcome;

// Expected word for word, alone when the legacy file changed and after a "prune memory-meta.yaml:
// " prefix when the meta file did.
constexpr std::string_view kChanged = "the file changed while it was being migrated";
const std::string kRoot = "contexts/a/memories/CLAUDE.md";
// Two folders below `memories`, which is subpath `x/y` in the meta file. Dropping this file
// therefore also involves a prune and emptied folders, unlike `kRoot`.
const std::string kDeep = "contexts/a/memories/x/y/CLAUDE.md";
// The first entry belongs to `kDeep` and has to go when that file is dropped. The second has to
// survive the same prune.
const std::string kMetaWithDeep =
    "memories:\n- context: a\n  subpath: x/y\n  featured: true\n- context: a\n  subpath: other\n  draft: true\n";

// These two builders hold the rule for records: a failed one carries an error text, and every
// other outcome carries none.
MemoryMigrationRecord ok(std::string path, O outcome) { return {std::move(path), std::nullopt, outcome}; }
MemoryMigrationRecord failed(std::string path, std::string error) { return {std::move(path), std::move(error), O::Failed}; }

// Removes the step hook when the test ends, also when it fails.
struct HookGuard {
  // The hook is shared by the whole process and its lambdas capture locals of the test by
  // reference. Declare the guard after those locals, so that the hook is gone before they are.
  explicit HookGuard(std::function<void(MigrationStep, std::string_view)> hook) { set_step_hook(std::move(hook)); }
  ~HookGuard() { set_step_hook({}); }
};

// The root is not created up front; `files` brings it into being. `writes` is shared by all runs
// of one test, so the marks a run leaves can be checked after it.
class MemoryMigration : public ::testing::Test {
 protected:
  void files(const std::map<std::string, std::string>& contents) {
    for (const auto& [path, bytes] : contents) write_file(root / path, bytes);
  }
  // Every regular file under the root (relative path -> bytes), links left out.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    // The iterator throws on a missing folder, so an absent root is reported as an empty tree.
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // `is_regular_file` follows links, so a link to a file passes it and needs the second check.
      // Folders are not recorded either, so tests that care about an emptied folder look for it
      // directly.
      if (entry.is_regular_file() && !entry.is_symlink()) {
        out[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
      }
    }
    return out;
  }
  std::vector<MemoryMigrationRecord> run() { return run_migration(root, writes); }

  veltrix::testing::TempDir dir;
  fs::path root = dir / "data";
  veltrix_lib::fs::self_writes::RecentSelfWrites writes;
};

TEST_F(MemoryMigration, ALegacyMemoryIsRenamedWithItsPathMapped) {
  files({{kRoot, "notes\n"}});
  const auto records = run();
  EXPECT_EQ(records, (std::vector{ok(kRoot, O::Renamed)}));
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"contexts/a/memories/AGENTS.md", "notes\n"}}));
  // The report maps each old path to where the memory now lives, so that a caller can follow the
  // file to its new name.
  EXPECT_EQ(sorted_outcome_paths(records),
            (std::map<std::string, std::string>{{kRoot, "contexts/a/memories/AGENTS.md"}}));
  // A rename touches two names, and both are marked as our own write: the old one that vanished
  // and the new one that appeared.
  EXPECT_TRUE(writes.is_recent(root / kRoot));
  EXPECT_TRUE(writes.is_recent(root / "contexts/a/memories/AGENTS.md"));
}

TEST_F(MemoryMigration, TheEdgeCasesOfOneRun) {
  // The entry has no subpath, so it belongs to the memory directly under `memories` of context a.
  const std::string meta = "memories:\n- context: a\n  featured: true\n";
  struct Case {
    std::string name;
    std::map<std::string, std::string> before;
    std::vector<MemoryMigrationRecord> records;
    std::map<std::string, std::string> after;
  };
  // A neighbour named AGENTS.md in any letter case blocks a rename, whereas the legacy name is
  // matched exactly. A pointer file is still recognised with a trailing CR LF and is dropped even
  // beside a real AGENTS.md, with the meta entry left alone. Places outside a `memories` folder
  // give no record, and text that is not UTF-8 fails and stays.
  const Case cases[] = {
      {"another letter case beside it",
       {{kRoot, "notes"}, {"contexts/a/memories/agents.MD", "mine"}},
       {ok(kRoot, O::Skipped)},
       {{kRoot, "notes"}, {"contexts/a/memories/agents.MD", "mine"}}},
      {"a link with CR LF beside an AGENTS.md",
       {{kRoot, "@AGENTS.md\r\n"}, {"contexts/a/memories/AGENTS.md", "real"}, {"memory-meta.yaml", meta}},
       {ok(kRoot, O::Dropped)},
       {{"contexts/a/memories/AGENTS.md", "real"}, {"memory-meta.yaml", meta}}},
      {"a lower-case claude.md", {{"contexts/a/memories/claude.md", "x"}}, {}, {{"contexts/a/memories/claude.md", "x"}}},
      {"no contexts", {{"prompts/CLAUDE.md", "x"}}, {}, {{"prompts/CLAUDE.md", "x"}}},
      {"a CLAUDE.md outside memories", {{"contexts/a/CLAUDE.md", "x"}}, {}, {{"contexts/a/CLAUDE.md", "x"}}},
      {"not UTF-8",
       {{kRoot, "\xFF"}},
       {failed(kRoot, "read " + (dir / "data" / kRoot).string() + ": stream did not contain valid UTF-8")},
       {{kRoot, "\xFF"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh root, since leftovers of the previous one would show up in the
    // compared tree.
    fs::remove_all(root);
    files(c.before);
    EXPECT_EQ(run(), c.records);
    EXPECT_EQ(tree(), c.after);
  }
}

TEST_F(MemoryMigration, ADeepLinkPrunesItsEntryAndTheEmptiedFolders) {
  files({{kDeep, "@AGENTS.md"}, {"memory-meta.yaml", kMetaWithDeep}});
  EXPECT_EQ(run(), (std::vector{ok(kDeep, O::Dropped)}));
  // With the file gone, `x/y` is empty and removed, which empties `x` and removes that too. The
  // climb stops at `memories`, which stays even when nothing is left in it.
  EXPECT_FALSE(fs::exists(root / "contexts/a/memories/x"));
  EXPECT_TRUE(fs::is_directory(root / "contexts/a/memories"));
  const std::string pruned = read_file(root / "memory-meta.yaml");
  EXPECT_EQ(pruned.find("x/y"), std::string::npos) << pruned;
  EXPECT_NE(pruned.find("subpath: other"), std::string::npos) << pruned;
  // The pruned meta file and the removed folders are marked like the legacy file, as each of them
  // is a change on disk that the run made itself.
  EXPECT_TRUE(writes.is_recent(root / "memory-meta.yaml"));
  EXPECT_TRUE(writes.is_recent(root / "contexts/a/memories/x"));
}

// What a run renamed, moved aside or removed stays ours however late the watcher reads
// it, and another program's write of the same file right after the run is not.
TEST_F(MemoryMigration, ItsRenamesAndRemovalsStayOursPastTheWindowButNotAnOutsideWrite) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> before;
    std::vector<std::string> ours;  // still ours three seconds later
    std::string theirs;  // written by hand right after a run
  };
  // For a rename both names are checked. For a drop the list also covers the folders removed on
  // the way up and the rewritten meta file.
  const Case cases[] = {
      {"renamed", {{kRoot, "notes\n"}}, {kRoot, "contexts/a/memories/AGENTS.md"}, "contexts/a/memories/AGENTS.md"},
      {"dropped with its folders",
       {{kDeep, "@AGENTS.md"}, {"memory-meta.yaml", kMetaWithDeep}},
       {kDeep, "contexts/a/memories/x/y", "contexts/a/memories/x", "memory-meta.yaml"},
       "memory-meta.yaml"},
  };
  auto now = std::chrono::steady_clock::now();
  // The clock is read through a reference to `now`, so the test moves time forward by adding to
  // that variable and needs no real waiting.
  veltrix_lib::fs::self_writes::RecentSelfWrites late{[&now] { return now; }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    files(c.before);
    ASSERT_EQ(run_migration(root, late).size(), 1u);
    now += std::chrono::seconds(3);
    for (const std::string& path : c.ours) EXPECT_TRUE(late.is_recent(root / path)) << path;

    // The second half starts again from the same files, so that the outside write lands right
    // after a run and not three seconds later.
    fs::remove_all(root);
    files(c.before);
    ASSERT_EQ(run_migration(root, late).size(), 1u);
    write_file(root / c.theirs, "theirs\n");
    now += std::chrono::milliseconds(100);
    // Just 100 milliseconds have passed, far less than the three seconds after which our own
    // change was still recognised. Time alone therefore cannot decide; what is on disk has to
    // match what the run left.
    EXPECT_FALSE(late.is_recent(root / c.theirs));
    // Both cases share `late`, so time moves on before the next one marks its own paths.
    now += std::chrono::seconds(3);
  }
}

// The climb ends at the first folder that is not empty: `y` goes, while `x` stays because of
// `keep.txt`. There is no meta file here, and its absence does not hinder the drop.
TEST_F(MemoryMigration, AFolderThatStillHoldsSomethingStays) {
  files({{kDeep, "@AGENTS.md"}, {"contexts/a/memories/x/keep.txt", "k"}});
  EXPECT_EQ(run(), (std::vector{ok(kDeep, O::Dropped)}));
  EXPECT_FALSE(fs::exists(root / "contexts/a/memories/x/y"));
  EXPECT_EQ(read_file(root / "contexts/a/memories/x/keep.txt"), "k");
}

// The list in the meta file is never closed, so it cannot be parsed. A pointer file may go only
// once its entry is pruned; otherwise the entry would outlive the memory it describes.
TEST_F(MemoryMigration, ABrokenMemoryMetaFailsThePruneAndKeepsBothFiles) {
  files({{kDeep, "@AGENTS.md"}, {"memory-meta.yaml", "memories: [\n"}});
  const auto before = tree();
  const auto records = run();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, O::Failed);
  // The prefix is 24 characters long, so a greater size means that the reason from the parser
  // follows it.
  EXPECT_TRUE(records[0].error && records[0].error->starts_with("prune memory-meta.yaml: ") &&
              records[0].error->size() > 24)
      << records[0].error.value_or("none");
  EXPECT_EQ(tree(), before);
}

// A rename leaves the meta file alone, so its damage does not stop `kRoot`. The second run no
// longer finds that file under its legacy name and repeats just the failed record, with the same
// error.
TEST_F(MemoryMigration, ASecondRunRetriesOnlyWhatFailed) {
  files({{kRoot, "notes"}, {kDeep, "@AGENTS.md"}, {"memory-meta.yaml", "memories: [\n"}});
  const auto first = run();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], ok(kRoot, O::Renamed));
  EXPECT_EQ(first[1].outcome, O::Failed);
  EXPECT_EQ(run(), (std::vector{first[1]}));
}

// Order goes by the bytes of the whole path: `a-b` precedes `a/` because the hyphen sorts before
// the slash, although a walk folder by folder would visit `a` first. A folder called `AGENTS.md.d`
// merely starts like the target name, so it does not block the rename beside it.
TEST_F(MemoryMigration, ThePlanIsInByteOrderAndWritesNothing) {
  files({{"contexts/a/memories/CLAUDE.md", "1"},
         {"contexts/a-b/memories/CLAUDE.md", "@AGENTS.md"},
         {"contexts/a/memories/z/CLAUDE.md", "2"},
         {"contexts/a/memories/AGENTS.md.d/CLAUDE.md", "3"}});
  const auto before = tree();
  // Planned records already carry the outcome that a run would have, here one drop and three
  // renames, while the files stay untouched.
  EXPECT_EQ(migrate_legacy_memories(root),
            (std::vector{ok("contexts/a-b/memories/CLAUDE.md", O::Dropped),
                         ok("contexts/a/memories/AGENTS.md.d/CLAUDE.md", O::Renamed),
                         ok("contexts/a/memories/CLAUDE.md", O::Renamed),
                         ok("contexts/a/memories/z/CLAUDE.md", O::Renamed)}));
  EXPECT_EQ(tree(), before);
}

// Hundreds of contexts are planned on several threads: the plan is the same byte-ordered
// list, one record per legacy file, a pointer file dropped and the others renamed.
TEST_F(MemoryMigration, APlanOverManyContextsListsEveryFileInByteOrder) {
  std::vector<MemoryMigrationRecord> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string context = "contexts/c-" + std::to_string(i) + "/memories/";
    // Every third context, from 0 on, has a pointer file at the top, and each has a deep memory to
    // rename. That makes 600 records, 100 of them drops.
    files({{context + "CLAUDE.md", i % 3 == 0 ? "@AGENTS.md" : "notes"}, {context + "deep/CLAUDE.md", "deep"}});
    expected.push_back(ok(context + "CLAUDE.md", i % 3 == 0 ? O::Dropped : O::Renamed));
    expected.push_back(ok(context + "deep/CLAUDE.md", O::Renamed));
  }
  // A context folder also holds other files, and this one must add no record to the plan.
  write_file(root / "contexts" / "c-7" / "values.yaml", "title: T\n");
  // The loop appends in numeric order, whereas the plan is in byte order, where `c-10` precedes
  // `c-2`.
  std::ranges::sort(expected, {}, &MemoryMigrationRecord::path);
  EXPECT_EQ(migrate_legacy_memories(root), expected);
}

// The linked folder holds one file that would be renamed and one that would be dropped. Following
// the link would change files outside the data folder, so neither may give a record.
TEST_F(MemoryMigration, AMemoriesLinkCountsAsNoFolder) {
  write_file(dir / "home" / "CLAUDE.md", "the user's own");
  write_file(dir / "home" / "deep" / "CLAUDE.md", "@AGENTS.md");
  fs::create_directories(root / "contexts/a");
  fs::create_directory_symlink(dir / "home", root / "contexts/a/memories");
  EXPECT_EQ(run(), std::vector<MemoryMigrationRecord>{});
  EXPECT_EQ(read_file(dir / "home" / "CLAUDE.md"), "the user's own");
  EXPECT_EQ(read_file(dir / "home" / "deep" / "CLAUDE.md"), "@AGENTS.md");
}

// Skipped here means absent from the result, not a record with the skipped outcome. Both a linked
// folder and a linked CLAUDE.md are tried below a real `memories`.
TEST_F(MemoryMigration, LinksBelowMemoriesAreSkipped) {
  write_file(dir / "home" / "CLAUDE.md", "the user's own");
  fs::create_directories(root / "contexts/a/memories");
  fs::create_directory_symlink(dir / "home", root / "contexts/a/memories/linked");
  fs::create_symlink(dir / "home" / "CLAUDE.md", root / "contexts/a/memories/CLAUDE.md");
  EXPECT_EQ(run(), std::vector<MemoryMigrationRecord>{});
  EXPECT_EQ(read_file(dir / "home" / "CLAUDE.md"), "the user's own");
}

TEST_F(MemoryMigration, AFolderSwappedForALinkSinceThePlanFailsItsRecord) {
  // The two texts cover both ways a run changes a file: "notes" is planned as a rename and the
  // pointer text as a removal.
  for (const std::string& text : {std::string("notes"), std::string("@AGENTS.md")}) {
    SCOPED_TRACE(text);
    fs::remove_all(dir / "home");
    fs::remove_all(root);
    files({{"contexts/a/memories/x/CLAUDE.md", text}});
    const auto plan = migrate_legacy_memories(root);
    ASSERT_EQ(plan.size(), 1u);
    // The outside file gets the same text as the planned one, so a check of the content would find
    // nothing wrong. Refusing to pass through the link is what has to stop the step.
    write_file(dir / "home" / "CLAUDE.md", text);
    fs::remove_all(root / "contexts/a/memories/x");
    fs::create_directory_symlink(dir / "home", root / "contexts/a/memories/x");
    const auto done = migrate_one_memory(root, plan[0], writes);
    EXPECT_EQ(done.outcome, O::Failed);
    EXPECT_TRUE(done.error && done.error->ends_with("Too many levels of symbolic links")) << done.error.value_or("");
    // A rename through the link would have left AGENTS.md as the sole name in this folder, and a
    // removal would have left no entry at all.
    EXPECT_EQ(fs::directory_iterator(dir / "home")->path().filename(), "CLAUDE.md");
    EXPECT_EQ(read_file(dir / "home" / "CLAUDE.md"), text);
  }
}

TEST_F(MemoryMigration, APlanThatNoLongerHoldsFailsOrSkips) {
  files({{kRoot, "notes"}});
  const auto plan = migrate_legacy_memories(root);
  write_file(root / kRoot, "@AGENTS.md");
  // The plan says rename, but the file has since become a pointer that would be dropped. The step
  // does not switch to the other action: it fails, and the next plan can decide anew.
  EXPECT_EQ(migrate_one_memory(root, plan[0], writes), failed(kRoot, std::string(kChanged)));
  write_file(root / kRoot, "notes");
  write_file(root / "contexts/a/memories/Agents.md", "x");
  // The text fits the plan again, but a neighbour in another letter case has appeared. The name
  // check is therefore repeated at this point and not taken over from the plan.
  EXPECT_EQ(migrate_one_memory(root, plan[0], writes), ok(kRoot, O::Skipped));
  EXPECT_EQ(read_file(root / kRoot), "notes");
  // A record that failed during planning passes through unchanged, so its first error is the one
  // that gets reported.
  EXPECT_EQ(migrate_one_memory(root, failed(kRoot, "earlier"), writes), failed(kRoot, "earlier"));
}

TEST_F(MemoryMigration, AnAgentsMdAppearingBeforeTheRenameIsNeverReplaced) {
  files({{kRoot, "notes"}});
  HookGuard hook([&](MigrationStep step, std::string_view) {
    // Creates the target at the last moment, after the plan found the name free. A plain rename
    // would replace it silently, so the step has to refuse an existing target and report a skip.
    if (step == MigrationStep::before_rename) write_file(root / "contexts/a/memories/AGENTS.md", "theirs");
  });
  EXPECT_EQ(run(), (std::vector{ok(kRoot, O::Skipped)}));
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{kRoot, "notes"}, {"contexts/a/memories/AGENTS.md", "theirs"}}));
}

TEST_F(MemoryMigration, ALinkFileThatChangesBeforeItsRemovalIsKept) {
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  // The first change keeps the file and alters its bytes, the second puts another file with other
  // bytes under the name, and the third swaps in another file with the same bytes. Comparing the
  // text alone would miss the last one.
  const Case cases[] = {
      {"rewritten in place", [&] { write_file(root / kRoot, "new content"); }},
      {"replaced by another file",
       [&] {
         write_file(root / "contexts/a/memories/saved", "new content");
         // Renaming over the old name swaps the file in one step, so `saved` is gone afterwards
         // and the tree holds a single entry.
         fs::rename(root / "contexts/a/memories/saved", root / kRoot);
       }},
      {"replaced by another link file",
       [&] {
         write_file(root / "contexts/a/memories/saved", "@AGENTS.md");
         fs::rename(root / "contexts/a/memories/saved", root / kRoot);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    files({{kRoot, "@AGENTS.md"}});
    const std::string kept = c.name == "replaced by another link file" ? "@AGENTS.md" : "new content";
    HookGuard hook([&](MigrationStep step, std::string_view) {
      if (step == MigrationStep::before_removal) c.change();
    });
    // The content under the name is no longer what the run had examined, so the removal is given
    // up and whatever stands there now is kept.
    EXPECT_EQ(run(), (std::vector{failed(kRoot, std::string(kChanged))}));
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{kRoot, kept}}));
  }
}

TEST_F(MemoryMigration, AMemoryMetaThatIsNotUtf8OrChangesIsLeftAsItWas) {
  // Still a valid meta file with one more entry, so the failure comes from the change itself and
  // not from text that cannot be parsed.
  const std::string edited = kMetaWithDeep + "- context: b\n";
  struct Case {
    std::string name;
    std::string meta;
    std::optional<std::string> edit;  // written between the prune's read and its write
    std::string error;
  };
  const Case cases[] = {
      {"not UTF-8", kMetaWithDeep + "# \xFF\n", std::nullopt, "prune memory-meta.yaml: the file is not valid UTF-8"},
      {"edited meanwhile", kMetaWithDeep, edited, "prune memory-meta.yaml: " + std::string(kChanged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    files({{kDeep, "@AGENTS.md"}, {"memory-meta.yaml", c.meta}});
    HookGuard hook([&](MigrationStep step, std::string_view) {
      // Runs between the read of the meta file and its write. Writing the pruned text at this
      // point would wipe out the edit. The case without an edit leaves the file alone.
      if (step == MigrationStep::before_meta_write && c.edit) write_file(root / "memory-meta.yaml", *c.edit);
    });
    EXPECT_EQ(run(), (std::vector{failed(kDeep, c.error)}));
    // Expects the text last written by the test, the edit if there was one, and the pointer file
    // still beside it, since a failed prune also keeps the memory.
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{kDeep, "@AGENTS.md"}, {"memory-meta.yaml", c.edit.value_or(c.meta)}}));
  }
}

// Reporting through a set-up application whose events are mounted.
class MigrationReport : public MemoryMigration {
 protected:
  // Points the configuration, state and home folders into the temporary folder, so nothing lands
  // in those of the user. This has to happen before `set_up`, because `profile` expects the
  // application to keep its files there.
  MigrationReport() {
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_STATE_HOME", (dir / "state").string());
    env.set("HOME", (dir / "home").string());
  }
  // Kept apart from the constructor, so that a test can place files for the boot to find or leave
  // the setup out altogether.
  void set_up() {
    std::atomic<bool> setup_finished{false};
    ASSERT_TRUE(lib::setup_application(app(), lib::application_events(), setup_finished));
  }
  lib::App& app() { return test_app.app(); }
  fs::path profile() const { return dir / "config" / "com.veltrix.app"; }
  std::vector<std::string> logged() {
    auto values = saved_state::read_activity_values(profile() / "sync-log.json");
    EXPECT_TRUE(values) << values.error();
    std::vector<std::string> out;
    for (const auto& value : values.value_or(veltrix::json::Array{})) {
      veltrix::json::Object entry = value.as_object();
      EXPECT_TRUE(entry.find("at")->is_string());
      // The time differs from run to run, so it is checked for its type and then taken out. The
      // rest of the entry can be compared as text.
      entry.erase("at");
      out.push_back(veltrix::json::write_compact(veltrix::json::Value(entry)));
    }
    return out;
  }
  // Reads the count that the running application holds in memory. Tests compare it with
  // `integration::read_flags`, which reads the saved copy in the profile folder.
  std::uint32_t removed_link_memories() { return app().state<integration::ManagedFlags>()->lock().value()->removed_link_memories; }

  veltrix::testing::ScopedEnv env;
  testing::TestApp test_app;
};

TEST_F(MigrationReport, EachRecordIsLoggedAndSentAndEachFailureWarned) {
  set_up();
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
  report_outcomes(app(), {ok(kRoot, O::Renamed), failed("contexts", "list contexts: Permission denied"),
                          ok("memories/x/CLAUDE.md", O::Skipped)});
  // Closes the log before its file is read further down, so that buffered lines are on disk by
  // then.
  veltrix::platform::shutdown_log();

  // The context comes from the path: `contexts/a/memories/CLAUDE.md` gives "a", while a bare
  // `contexts` or a path that starts elsewhere gives null.
  EXPECT_EQ(logged(),
            (std::vector<std::string>{
                R"({"context":"a","event":{"error":null,"kind":"memory_migrated","outcome":"renamed","path":")" + kRoot + R"("}})",
                R"({"context":null,"event":{"error":"list contexts: Permission denied","kind":"memory_migrated","outcome":"failed","path":"contexts"}})",
                R"({"context":null,"event":{"error":null,"kind":"memory_migrated","outcome":"skipped","path":"memories/x/CLAUDE.md"}})"}));
  const std::string token = repository_context::current_token(app());
  const auto events = test_app.events();
  ASSERT_EQ(events.size(), 3u);
  // In a sent event `context` carries the current repository token and not the name of a context
  // as in the activity log, so the two forms cannot be compared directly.
  EXPECT_EQ(events[0], (testing::SentEvent{"repository-sync-event",
                                           R"({"context":")" + token +
                                               R"(","payload":{"kind":"memory_migrated","path":")" + kRoot +
                                               R"(","outcome":"renamed","error":null}})"}));
  const std::string log = read_file(dir / "logs" / "veltrix.log");
  EXPECT_NE(log.find("[warning] [veltrix_lib::data_folder::memory_rename] memory migration of contexts failed: list "
                     "contexts: Permission denied\n"),
            std::string::npos)
      << log;
  // Just the failed record is written as a warning; a successful rename leaves no line about its
  // path.
  EXPECT_EQ(log.find("memory migration of " + kRoot), std::string::npos);
}

TEST_F(MigrationReport, DroppedMemoriesCountUntilTheNoticeIsAccepted) {
  set_up();
  const std::vector<MemoryMigrationRecord> three{ok("contexts/a/memories/CLAUDE.md", O::Dropped),
                                                 ok("contexts/b/memories/CLAUDE.md", O::Dropped),
                                                 ok("contexts/a/memories/x/CLAUDE.md", O::Renamed),
                                                 ok("contexts/c/memories/CLAUDE.md", O::Dropped)};
  report_outcomes(app(), three);
  // Three of the four records are drops; the rename does not count. The next check makes sure that
  // the same number has also been saved.
  EXPECT_EQ(removed_link_memories(), 3u);
  EXPECT_EQ(integration::read_flags(profile()).removed_link_memories, 3u);
  (*app().state<integration::ManagedFlags>()->lock())->ownership_notice_seen = true;
  report_outcomes(app(), three);
  // Once the notice is marked as seen, further drops are not added, so the count stays at 3
  // instead of rising to 6.
  EXPECT_EQ(removed_link_memories(), 3u);
  // The activity log does not depend on the notice: both reports of four records are written,
  // which gives 8 entries.
  EXPECT_EQ(logged().size(), 8u);
}

TEST_F(MigrationReport, WithoutASyncRuntimeTheEventsAreStillSent) {
  // Mounts the events without the rest of the setup, so neither the sync runtime nor the managed
  // flags are there. The report has to send its event all the same and leave out the log and the
  // count.
  lib::events::mount_events(app(), lib::application_events());
  report_outcomes(app(), {ok("contexts/a/memories/CLAUDE.md", O::Dropped)});
  EXPECT_EQ(test_app.events().size(), 1u);
  EXPECT_FALSE(fs::exists(profile() / "sync-log.json"));
  EXPECT_FALSE(fs::exists(profile() / "integration-flags.json"));
}

TEST_F(MigrationReport, TheBootReportsItsRunOnceTheStateIsPlaced) {
  const fs::path clone = dir / "clone";
  fs::create_directories(clone / ".git");
  write_file(clone / kRoot, "notes");
  write_file(clone / "contexts/b/memories/CLAUDE.md", "@AGENTS.md");
  // Saved before `set_up`, so the boot finds this folder selected and migrates it. One memory
  // there is to be renamed and one dropped.
  ASSERT_TRUE(data_folder::selection::save_first_selection(profile() / "data-folder.json", clone));
  set_up();
  EXPECT_TRUE(fs::exists(clone / "contexts/a/memories/AGENTS.md"));
  EXPECT_FALSE(fs::exists(clone / "contexts/b/memories/CLAUDE.md"));
  // One entry per record shows that the outcomes of the early migration are kept until the log can
  // take them, and are then reported once.
  EXPECT_EQ(logged().size(), 2u);
  // The boot's poller may already have run a cycle; only the migration's own events count here.
  const auto events = test_app.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const testing::SentEvent& e) { return e.json.find(R"("kind":"memory_migrated")") != std::string::npos; }),
            2);
  // The rename does not count, so the single drop gives 1, both in the saved flags and in memory.
  EXPECT_EQ(integration::read_flags(profile()).removed_link_memories, 1u);
  EXPECT_EQ(removed_link_memories(), 1u);
}

}  // namespace
}  // namespace veltrix_lib::data_folder::memory_rename
