// The legacy memory migration of a mounted clone at the bridge's start: its records are
// in the sync activity log by the time the bridge answers.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;

TEST(MemoryMigrationOverTheBridge, TheBootLogsItsRecordsBeforeTheFirstAnswer) {
  veltrix::testing::GitRepos repos;
  // The two legacy files take different paths: the first has text of its own and no AGENTS.md
  // beside it, while the second holds nothing but a reference to AGENTS.md.
  const fs::path clone = repos.published_clone({
      {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
      {"contexts/ops/memories/CLAUDE.md", "Keep answers short.\n"},
      {"contexts/ops/memories/old/CLAUDE.md", "@AGENTS.md\n"},
  });
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  select_data_folder(bridge, clone);
  // The bridge has to be ready again after the folder is selected, and the context is read only
  // then, so that it belongs to the mounted clone.
  ASSERT_TRUE(bridge.ready());
  // This is the first command sent after the mount. Everything below is read without waiting, so
  // the migration and its log must be finished by this answer.
  EXPECT_EQ(bridge.command("data_folder_present", "{}", bridge.context()).status, 200);

  EXPECT_EQ(veltrix::testing::read_file(clone / "contexts/ops/memories/AGENTS.md"), "Keep answers short.\n");
  // The folder goes together with its file, not just the file.
  EXPECT_FALSE(fs::exists(clone / "contexts/ops/memories/old"));
  auto log = veltrix::json::parse(veltrix::testing::read_file(bridge.config_folder() / "sync-log.json"));
  ASSERT_TRUE(log && log->is_object());
  // The log nests the name: the outer entries is an object whose own entries member is the array.
  const auto& entries = log->as_object().find("entries")->as_object().find("entries")->as_array();
  ASSERT_EQ(entries.size(), 2u);
  // The two arrays are read in step and fix the order of the log: index 0 is the renamed file,
  // index 1 the dropped one.
  const std::string paths[] = {"contexts/ops/memories/CLAUDE.md", "contexts/ops/memories/old/CLAUDE.md"};
  const std::string outcomes[] = {"renamed", "dropped"};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& entry = entries[i].as_object();
    EXPECT_EQ(entry.find("context")->as_string(), "ops");
    const auto& event = entry.find("event")->as_object();
    EXPECT_EQ(event.find("kind")->as_string(), "memory_migrated");
    EXPECT_EQ(event.find("path")->as_string(), paths[i]);
    EXPECT_EQ(event.find("outcome")->as_string(), outcomes[i]);
    // A success still carries the error member, with null as its value.
    EXPECT_TRUE(event.find("error")->is_null());
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
