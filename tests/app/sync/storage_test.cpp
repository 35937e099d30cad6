#include "app/sync/storage.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

TargetsEdit add_target(std::string context, PersistedTarget target) {
  return [context, target](SyncTargetsBlob& blob) -> std::expected<void, std::string> {
    blob.by_context[context].push_back(target);
    return {};
  };
}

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
  ASSERT_TRUE(update_targets(file, add_target("beta", notes)));
  const auto written = update_targets(file, add_target("alpha", work));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->by_context.size(), 2u);
  ASSERT_TRUE(update_dismissed(file, [](DismissedBlob& blob) -> std::expected<void, std::string> {
    blob.by_context["alpha"].push_back("/home/u/old");
    return {};
  }));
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

TEST(SyncTargetStorage, ADamagedRecordOrARefusingEditChangesNothing) {
  struct Case {
    const char* label;
    std::string content;
    bool targets;  // which record the change edits
    std::string expected;
  };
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
    const auto refuse = [&](auto&) -> std::expected<void, std::string> {
      edited = true;
      return std::unexpected("That folder is already a target");
    };
    const std::string error = c.targets ? update_targets(file, refuse).error() : update_dismissed(file, refuse).error();
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(edited, c.expected != invalid);
    EXPECT_EQ(read_file(file), c.content);
    EXPECT_FALSE(fs::exists(dir / "sync-targets.json.legacy-v0"));
  }
}

TEST(SyncTargetStorage, ChangesMadeAtOnceAreAllKept) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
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

}  // namespace
}  // namespace veltrix_lib::sync::storage
