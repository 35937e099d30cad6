// The instant pull-request commands over the bridge: the behind-main indicator, the
// activity log read from and cleared in the profile folder, and the repository guard.
#include <gtest/gtest.h>

#include <string>

#include "bridge_tests/bridge_client.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Two rows as an older version stored them: the first still with its reason and a
// summary of its own.
constexpr std::string_view kSeeded =
    "{\n"
    "  \"_veltrix_store_version\": 1,\n"
    "  \"entries\": {\n"
    "    \"entries\": [\n"
    "      {\n"
    "        \"at\": \"2024-05-01T10:20:30Z\",\n"
    "        \"context_summary\": \"old summary\",\n"
    "        \"event\": {\n"
    "          \"kind\": \"auth_invalidated\",\n"
    "          \"reason\": \"token ghp_secret revoked\"\n"
    "        }\n"
    "      },\n"
    "      {\n"
    "        \"at\": \"2024-05-02T08:00:00Z\",\n"
    "        \"context_summary\": \"PR #7\",\n"
    "        \"event\": {\n"
    "          \"kind\": \"pr_merged\",\n"
    "          \"pr_number\": 7\n"
    "        }\n"
    "      }\n"
    "    ]\n"
    "  }\n"
    "}";

TEST(PrRuntimeOverTheBridge, BehindMainAnswersTheEmptyIndicator) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  HttpReply reply = bridge.command("pr_behind_main", "{}", bridge.context());
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "{\"file_count\":0,\"commit_count\":0}");
}

TEST(PrRuntimeOverTheBridge, TheLogIsReadRedactedOldestFirstAndCleared) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto log = bridge.config_folder() / "pr-log.json";
  write_file(log, std::string(kSeeded));

  HttpReply read = bridge.command("get_pr_log", "{}", bridge.context());
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.body,
            "[{\"at\":\"2024-05-01T10:20:30Z\",\"event\":{\"kind\":\"auth_invalidated\",\"reason\":\"\"},"
            "\"context_summary\":\"auth\"},"
            "{\"at\":\"2024-05-02T08:00:00Z\",\"event\":{\"kind\":\"pr_merged\",\"pr_number\":7},"
            "\"context_summary\":\"PR #7\"}]");
  EXPECT_EQ(read_file(log), kSeeded);

  HttpReply cleared = bridge.command("clear_pr_log", "{}", bridge.context());
  EXPECT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(cleared.body, "null");
  EXPECT_EQ(bridge.command("get_pr_log", "{}", bridge.context()).body, "[]");
}

TEST(PrRuntimeOverTheBridge, ADamagedLogAnswersTheStoresTextAndStays) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto log = bridge.config_folder() / "pr-log.json";
  write_file(log, "{\"entries\": [");
  HttpReply read = bridge.command("get_pr_log", "{}", bridge.context());
  EXPECT_EQ(read.status, 400);
  EXPECT_EQ(read.body, "\"Saved state is invalid; its original file was preserved\"");
  EXPECT_EQ(read_file(log), "{\"entries\": [");
}

TEST(PrRuntimeOverTheBridge, AStaleContextIsRefusedWithTheRepositoryAccessObject) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  HttpReply reply = bridge.command("pr_refresh", "{}", bridge.context() + "0");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"kind\":\"repository_access\",\"reason\":\"stale\"}");
  EXPECT_EQ(bridge.command("pr_refresh", "{}", bridge.context()).body, "null");
}

}  // namespace
}  // namespace veltrix_bridge::testing
