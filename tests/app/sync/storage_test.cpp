/*
 * Exercises the JSON registry that keeps sync targets and dismissed folders as two records in one
 * file. Changes go in through update functions, whose callback edits a decoded record or refuses,
 * or through the pause, dismiss, take and restore calls. Results are judged by loading the records
 * again and, where the written form matters, by comparing the file's bytes. Every test works in
 * its own temporary folder, so none depends on the order in which they run. Two tests also run
 * threads against a single file, to show that changes to either record do not overwrite each
 * other.
 */
#include "app/sync/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// Builds an edit for update_targets. The context and target are captured by value, so the returned
// callback stays valid after the arguments are gone. operator[] creates a context that does not
// exist yet, and the target goes to the end of its list with no check for duplicates, so list
// order follows the order of the edits.
TargetsEdit add_target(std::string context, PersistedTarget target) {
  return [context, target](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context[context].push_back(target);
    return {};
  };
}

// Sets just the three text fields. Everything else keeps its default, which the written form below
// shows as a null label, paused false and no git members.
PersistedTarget target(std::string id, std::string path, std::string added_at) {
  PersistedTarget made;
  made.id = std::move(id);
  made.path = std::move(path);
  made.added_at = std::move(added_at);
  return made;
}

TEST(SyncTargetStorage, TheFileHasItsExactWrittenForm) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  PersistedTarget work = target("t-1", "/home/u/work", "2026-03-01T10:00:00Z");
  work.label = "Work";
  work.git_kind = GitTargetKind::worktree;
  work.git_main_repo = "/home/u/main";
  work.worktree_dirs = {"wt-a"};
  PersistedTarget notes = target("t-2", "/home/u/notes", "2026-03-02T10:00:00Z");
  notes.paused = true;
  // beta is added before alpha, yet alpha comes first in the expected text, so the contexts' order
  // in the file does not come from the order of insertion.
  ASSERT_TRUE(update_targets(file, add_target("beta", notes)));
  const auto written = update_targets(file, add_target("alpha", work));
  ASSERT_THAT(written, Succeeds());
  EXPECT_EQ(written->by_context.size(), 2u);
  // Runs after the targets were captured in `written`. The final comparison with a fresh load
  // therefore also proves that changing the dismissed record leaves the targets as they were.
  ASSERT_TRUE(update_dismissed(file, [](DismissedBlob& blob) -> std::expected<void, std::string> {
    blob.by_context["alpha"].push_back("/home/u/old");
    return {};
  }));
  // The two targets differ on purpose: alpha's carries all the git members, while beta's has none
  // and the three git keys are left out. An unset label is still written, as null. Within each
  // object the keys stand in alphabetical order, and there is no newline after the last brace.
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"dismissed\": {\n"
            "    \"by_context\": {\n"
            "      \"alpha\": [\n"
            "        \"/home/u/old\"\n"
            "      ]\n"
            "    }\n"
            "  },\n"
            "  \"targets\": {\n"
            "    \"by_context\": {\n"
            "      \"alpha\": [\n"
            "        {\n"
            "          \"added_at\": \"2026-03-01T10:00:00Z\",\n"
            "          \"git_kind\": \"worktree\",\n"
            "          \"git_main_repo\": \"/home/u/main\",\n"
            "          \"id\": \"t-1\",\n"
            "          \"label\": \"Work\",\n"
            "          \"path\": \"/home/u/work\",\n"
            "          \"paused\": false,\n"
            "          \"worktree_dirs\": [\n"
            "            \"wt-a\"\n"
            "          ]\n"
            "        }\n"
            "      ],\n"
            "      \"beta\": [\n"
            "        {\n"
            "          \"added_at\": \"2026-03-02T10:00:00Z\",\n"
            "          \"id\": \"t-2\",\n"
            "          \"label\": null,\n"
            "          \"path\": \"/home/u/notes\",\n"
            "          \"paused\": true\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_targets(file), *written);
}

TEST(SyncTargetStorage, AChangeWritesOnlyItsRecordAndKeepsTheRest) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  write_file(file, R"({"_veltrix_store_version": 1, "later": [1],
                      "targets": {"by_context": {"alpha": [{"id": "1", "path": "/p", "added_at": "t", "odd": 1}]}}})");
  // The edit uses at() and front() rather than operator[], so it works only if the record already
  // in the file was decoded before the callback ran.
  ASSERT_TRUE(update_targets(file, [](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context.at("alpha").front().paused = true;
    return {};
  }));
  // No "dismissed" is added; the target's unknown member is gone, the file's stays.
  EXPECT_EQ(read_file(file),
            "{\n  \"_veltrix_store_version\": 1,\n  \"later\": [\n    1\n  ],\n  \"targets\": {\n"
            "    \"by_context\": {\n      \"alpha\": [\n        {\n          \"added_at\": \"t\",\n"
            "          \"id\": \"1\",\n          \"label\": null,\n          \"path\": \"/p\",\n"
            "          \"paused\": true\n        }\n      ]\n    }\n  }\n}");
}

// In the first two cases the damage sits in the record that is not being edited, which shows that
// a change to one record needs the whole file to be valid. In the other two the file is fine and
// the callback itself returns the error.
TEST(SyncTargetStorage, ADamagedRecordOrARefusingEditChangesNothing) {
  struct Case {
    const char* label;
    std::string content;
    bool targets;  // which record the change edits
    std::string expected;
  };
  // Also tells the two kinds of case apart: where this text is expected the edit must not have
  // run, and where another is expected it must have.
  const std::string invalid = "Saved state is invalid; its original file was preserved";
  const Case cases[] = {
      {"targets change, dismissed damaged", R"({"dismissed": {"by_context": {"a": "x"}}})", true, invalid},
      {"dismissed change, targets damaged", R"({"targets": {"by_context": {"a": [{"id": "1"}]}}})", false,
       invalid},
      {"targets change, the edit refuses", R"({"targets": {}})", true, "That folder is already a target"},
      {"dismissed change, the edit refuses", R"({"dismissed": {}})", false, "That folder is already a target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path file = dir / "sync-targets.json";
    write_file(file, c.content);
    bool edited = false;
    // The generic parameter lets one callback serve both blob types. It notes that it was called
    // before refusing, so a rejection before the edit can be told from a refusal by the edit.
    const auto refuse = [&](auto&) -> std::expected<void, std::string> {
      edited = true;
      return std::unexpected("That folder is already a target");
    };
    if (c.targets) {
      EXPECT_THAT(update_targets(file, refuse), FailsWith(c.expected));
    } else {
      EXPECT_THAT(update_dismissed(file, refuse), FailsWith(c.expected));
    }
    EXPECT_EQ(edited, c.expected != invalid);
    // Compares bytes, not decoded values, so even a rewrite with the same meaning in another
    // layout would fail.
    EXPECT_EQ(read_file(file), c.content);
    EXPECT_FALSE(fs::exists(dir / "sync-targets.json.legacy-v0"));
  }
}

// Four threads make ten changes each to both records, so each list must end with 4 * 10 = 40
// entries. A change based on an outdated read would drop another thread's entry, in its own record
// or in the other one, since both live in the same file.
TEST(SyncTargetStorage, ChangesMadeAtOnceAreAllKept) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run. The
    // rest can be captured by reference, as the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(update_targets(file, add_target("alpha", target(id, "/" + id, "t"))));
        EXPECT_TRUE(update_dismissed(file, [&](DismissedBlob& blob) -> std::expected<void, std::string> {
          blob.by_context["alpha"].push_back("/" + id);
          return {};
        }));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_targets(file)->by_context.at("alpha").size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(load_dismissed(file)->by_context.at("alpha").size(), std::size_t{kThreads * kEach});
}

// The registry read again after each way its file can change outside this process: the
// kept decoding must never hide the edit, in whichever tick it lands.
TEST(SyncTargetStorage, AReadSeesEveryOutsideEditOfAKeptFile) {
  // Gives texts of equal length for ids and paths of equal length: swapping t-1 for t-2, or /w/old
  // for /w/new, leaves the file size unchanged, so size alone cannot reveal the edit.
  const auto registry = [](std::string_view id, std::string_view dismissed) {
    return std::string(R"({"_veltrix_store_version":1,"dismissed":{"by_context":{"alpha":[")") +
           std::string(dismissed) + R"("]}},"targets":{"by_context":{"alpha":[{"id":")" + std::string(id) +
           R"(","path":"/w/a","added_at":"t"}]}}})";
  };
  const std::string before = registry("t-1", "/w/old");
  // Overwrites from the first byte and keeps whatever lies beyond the new text, so the new text
  // must be at least as long as the old. The edits here are either of equal length or seven bytes
  // longer (t-1 to t-1-longer). The stream closes when the lambda returns, so the bytes are
  // written before the next read.
  const auto in_place = [](const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);  // same inode, no truncation
    out << bytes;
  };
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  const auto mtime_of = [](const fs::path& file) {
    struct stat status {};
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a lambda that returns one.
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mtim;
  };
  struct Case {
    const char* label;
    bool settled_first;  // the first read happens once the file's times have settled
    std::function<void(const fs::path&)> edit;
    std::optional<std::string> id;         // the target's id read afterwards; none: no target
    std::optional<std::string> dismissed;  // the dismissed entry read afterwards
  };
  const Case cases[] = {
      {"rewritten in place, same size, in the same tick", false,
       [&](const fs::path& file) { in_place(file, registry("t-2", "/w/old")); }, "t-2", "/w/old"},
      {"rewritten in place, same size, once settled, modification time put back", true,
       [&](const fs::path& file) {
         // Taken before the write and put back after it, so inode, size and modification time all
         // match the earlier read. The status change time still moves, since neither the write nor
         // utimensat can put that back.
         const timespec kept = mtime_of(file);
         in_place(file, registry("t-1", "/w/new"));
         const timespec times[2] = {kept, kept};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       "t-1", "/w/new"},
      {"replaced by a rename", true,
       [&](const fs::path& file) {
         // The new content is written beside the file and renamed over it, so the path leads to a
         // different inode.
         write_file(file.string() + ".next", registry("t-3", "/w/old"));
         fs::rename(file.string() + ".next", file);
       },
       "t-3", "/w/old"},
      {"grown in place", false,
       [&](const fs::path& file) { in_place(file, registry("t-1-longer", "/w/old")); }, "t-1-longer", "/w/old"},
      {"removed", true, [](const fs::path& file) { fs::remove(file); }, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path file = dir / "sync-targets.json";
    write_file(file, before);
    if (c.settled_first) settle();
    // These reads before the edit give the store a decoding it could keep. Without them the later
    // reads would have nothing outdated to return.
    ASSERT_THAT(load_targets(file), Succeeds());
    ASSERT_EQ(load_dismissed(file)->by_context.at("alpha"), std::vector<std::string>{"/w/old"});
    c.edit(file);
    const auto targets = load_targets(file);
    const auto dismissed = load_dismissed(file);
    ASSERT_THAT(targets, Succeeds());
    ASSERT_THAT(dismissed, Succeeds());
    if (c.id) {
      ASSERT_EQ(targets->by_context.at("alpha").size(), 1u);
      EXPECT_EQ(targets->by_context.at("alpha").front().id, *c.id);
      EXPECT_EQ(dismissed->by_context.at("alpha"), std::vector<std::string>{*c.dismissed});
    } else {
      // A missing file is not an error: both loads succeed and give empty records, even though the
      // file had content at the previous read.
      EXPECT_TRUE(targets->by_context.empty());
      EXPECT_TRUE(dismissed->by_context.empty());
    }
    // Settled since the edit, the next read still gives the edited file.
    settle();
    EXPECT_EQ(load_targets(file), targets);
    EXPECT_EQ(load_dismissed(file), dismissed);
  }
}

// A damaged file is an error on every read, and its repair is read at once: no failure is kept.
TEST(SyncTargetStorage, ADamagedRegistryFailsEveryReadUntilRepaired) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  ASSERT_TRUE(update_targets(file, add_target("alpha", target("t-1", "/w/a", "t"))));
  ASSERT_THAT(load_targets(file), Succeeds());
  write_file(file, R"({"targets": {"by_context": {"alpha": [{"id": "t-1"}]}}})");
  for (int read = 0; read < 2; ++read) {
    EXPECT_THAT(load_targets(file), FailsWith("Saved state is invalid; its original file was preserved"));
    // The damaged file has no dismissed record at all, yet reading that record fails too, because
    // the target without path and added_at makes the whole file invalid.
    EXPECT_THAT(load_dismissed(file), FailsWith("Saved state is invalid; its original file was preserved"));
  }
  write_file(file, R"({"targets": {"by_context": {"beta": [{"id": "t-9", "path": "/w/b", "added_at": "t"}]}}})");
  const auto repaired = load_targets(file);
  ASSERT_THAT(repaired, Succeeds());
  EXPECT_EQ(repaired->by_context.at("beta").front().id, "t-9");
}

// alpha: t-1 at /w/Repo; beta: t-2 at /w/other, in a compact file the store would
// write differently.
const std::string kTwoTargets =
    R"({"_veltrix_store_version":1,"targets":{"by_context":{"alpha":[{"id":"t-1","path":"/w/Repo","added_at":"t"}],)"
    R"("beta":[{"id":"t-2","path":"/w/other","added_at":"t","paused":true}]}}})";

TEST(TargetPause, FindsTheIdInsideTheTransactionAndRefusesAnUnknownOne) {
  struct Case {
    const char* label;
    std::string id;
    bool paused;
    bool found;
  };
  for (const auto& c : {Case{"pause", "t-1", true, true}, Case{"same value still writes", "t-2", true, true},
                        Case{"unknown id", "t-3", true, false}, Case{"ids are exact bytes", "T-1", true, false}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path file = dir / "sync-targets.json";
    write_file(file, kTwoTargets);
    // The result holds a bool inside an expected, so this comparison fails for an error as well as
    // for the wrong answer: an unknown id must be a successful false.
    EXPECT_EQ(set_target_paused(file, c.id, c.paused), c.found);
    if (!c.found) {
      EXPECT_EQ(read_file(file), kTwoTargets);
      continue;
    }
    // t-2 is already paused, so its value does not change. The bytes still differ, because the
    // write replaces the compact text with the store's own layout, and that is how the case proves
    // a write happened.
    EXPECT_NE(read_file(file), kTwoTargets);
    auto targets = load_targets(file);
    ASSERT_TRUE(targets) << targets.error();
    const auto found = find_target_by_path(*targets, c.id == "t-1" ? "/w/Repo" : "/w/other");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->target.paused, c.paused);
  }
}

TEST(TargetPause, ADamagedFileIsAnErrorNotAnUnknownId) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  const std::string damaged = R"({"dismissed": 3})";
  write_file(file, damaged);
  // The damage is in the dismissed record while the call concerns a target. The caller gets the
  // error, not the false that means an unknown id.
  EXPECT_EQ(set_target_paused(file, "t-1", true),
            std::unexpected(std::string("Saved state is invalid; its original file was preserved")));
  EXPECT_EQ(read_file(file), damaged);
}

TEST(TargetLookup, MatchesTheSameLocationOrAnEqualPath) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  SyncTargetsBlob targets;
  // /w/Repo is registered in both contexts. A plain lookup gives alpha's t-1, and ignoring t-1
  // lets the search go on to beta's t-3. Ignoring t-2 leaves no match, as no other target covers
  // that folder.
  targets.by_context["alpha"] = {target("t-1", "/w/Repo", "t"), target("t-2", (dir / "real").string(), "t")};
  targets.by_context["beta"] = {target("t-3", "/w/Repo", "t")};
  struct Case {
    const char* label;
    fs::path folder;
    std::optional<std::string_view> ignored;
    std::optional<std::string> id;  // none: no target
  };
  const Case cases[] = {
      {"a trailing slash", "/w/Repo/", std::nullopt, "t-1"},
      {"letter case counts", "/w/repo", std::nullopt, std::nullopt},
      {"a link to the root", dir / "link", std::nullopt, "t-2"},
      {"a spelling with dots", dir / "." / "real", std::nullopt, "t-2"},
      {"the owner ignored", dir / "real", "t-2", std::nullopt},
      {"the next context's", "/w/Repo", "t-1", "t-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto found = find_target_by_path(targets, c.folder, c.ignored);
    // Reduces the result to an optional id, so hits and misses go through the same comparison.
    EXPECT_EQ(found ? std::optional(found->target.id) : std::nullopt, c.id);
  }
}

TEST(Dismissals, OneEntryPerLocationAndTheLastOneTakesTheContext) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // Resolved here because the temporary folder's own path may pass through a link, while the store
  // is expected to keep the resolved location.
  const std::string real = fs::canonical(dir / "real").string();

  ASSERT_TRUE(dismiss_candidate(file, "alpha", dir / "link"));
  // Both spellings of the real folder match the entry the link already made, so only /gone/away is
  // added. That folder cannot be resolved and is kept as given.
  ASSERT_TRUE(dismiss_candidates(file, "alpha", {dir / "real", dir / "." / "real", "/gone/away"}));
  ASSERT_TRUE(dismiss_candidate(file, "beta", "/gone/away"));
  // alpha keeps /gone/away although beta has dismissed it too, so entries are unique within a
  // context, not across contexts.
  EXPECT_EQ(load_dismissed(file)->by_context.at("alpha"), (std::vector<std::string>{real, "/gone/away"}));

  // A copy in memory: the edits to it never reach the file, and the undismiss calls further down
  // start from what the file still holds.
  DismissedBlob blob = *load_dismissed(file);
  // The result is true for a location alpha already holds and false for one that is new to gamma.
  // The false is no refusal, as gamma's list then starts with that folder.
  EXPECT_TRUE(dismiss_path(blob, "alpha", dir / "link"));
  EXPECT_FALSE(dismiss_path(blob, "gamma", dir / "real"));
  dismiss_paths(blob, "gamma", {"/x", "/x/"});
  EXPECT_EQ(blob.by_context.at("gamma"), (std::vector<std::string>{real, "/x"}));

  ASSERT_TRUE(undismiss_candidate(file, "alpha", dir / "link"));
  EXPECT_EQ(load_dismissed(file)->by_context.at("alpha"), std::vector<std::string>{"/gone/away"});
  // The trailing slash still matches the stored /gone/away. With its last entry gone, alpha itself
  // is removed rather than left as an empty list, while beta's entry for the same path stays.
  ASSERT_TRUE(undismiss_candidate(file, "alpha", "/gone/away/"));
  EXPECT_FALSE(load_dismissed(file)->by_context.contains("alpha"));
  EXPECT_TRUE(load_dismissed(file)->by_context.contains("beta"));
}

TEST(Dismissals, TakenEntriesComeBackAsTheyWere) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  fs::create_directories(dir / "real");
  ASSERT_TRUE(dismiss_candidates(file, "alpha", {dir / "real", "/gone/away"}));
  ASSERT_TRUE(dismiss_candidate(file, "beta", "/b"));
  const DismissedBlob before = *load_dismissed(file);
  const std::string written = read_file(file);

  auto taken = take_dismissed(file, "alpha");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, before.by_context.at("alpha"));
  EXPECT_FALSE(load_dismissed(file)->by_context.contains("alpha"));
  // A second take finds nothing and succeeds with an empty list, so a caller need not check first
  // whether the context has entries.
  EXPECT_EQ(take_dismissed(file, "alpha"), std::vector<std::string>{});

  ASSERT_TRUE(restore_dismissed_candidates(file, "alpha", *taken));
  EXPECT_EQ(*load_dismissed(file), before);
  // Restoring brings back the exact bytes, so the entries' order survives the round trip as well
  // as their values.
  EXPECT_EQ(read_file(file), written);

  // Nothing to take writes nothing, so no file appears.
  EXPECT_EQ(take_dismissed(dir / "none.json", "alpha"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "none.json"));
}

// Pausing rewrites the same file that another thread is adding to. A pause based on an outdated
// read would lose an added target, and an addition based on one would undo the latest pause, so
// both the count and the final flag are checked.
TEST(TargetPause, APauseLoopLosesNoTargetAddedMeanwhile) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  ASSERT_TRUE(update_targets(file, add_target("alpha", target("t-0", "/w/0", "t"))));
  constexpr int kAdded = 40;
  std::atomic<bool> adding{true};
  std::thread adder([&] {
    for (int i = 1; i <= kAdded; ++i) {
      const std::string id = "t-" + std::to_string(i);
      EXPECT_TRUE(update_targets(file, add_target(i % 2 ? "alpha" : "beta", target(id, "/w/" + id, "t"))));
    }
    adding = false;
  });
  bool paused = false;
  // Runs for as long as targets are being added and for at least ten rounds, so the loop does real
  // work even if the other thread finishes first.
  for (int round = 0; adding || round < 10; ++round) {
    paused = !paused;
    ASSERT_EQ(set_target_paused(file, "t-0", paused), true);
  }
  adder.join();
  auto targets = load_targets(file);
  ASSERT_TRUE(targets) << targets.error();
  std::size_t count = 0;
  for (const auto& [context, list] : targets->by_context) count += list.size();
  // Odd ids go to alpha and even ones to beta, 20 each. With t-0 that makes 21 + 20 = 41.
  EXPECT_EQ(count, std::size_t{kAdded + 1});
  // t-0 was added first and additions go to the end, so it is still at the front of alpha, with
  // the value of the last round.
  EXPECT_EQ(targets->by_context.at("alpha").front().paused, paused);
}

}  // namespace
}  // namespace veltrix_lib::sync::storage
