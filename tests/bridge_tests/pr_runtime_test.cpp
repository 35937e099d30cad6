// The instant pull-request commands over the bridge: the behind-main indicator, the
// activity log read from and cleared in the profile folder, and the repository guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "support/pr_log_fixture.hpp"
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
  // With no repository bound, the command still succeeds and gives zero counts, not an error or
  // null.
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "{\"file_count\":0,\"commit_count\":0}");
}

TEST(PrRuntimeOverTheBridge, TheLogIsReadRedactedOldestFirstAndCleared) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto log = bridge.config_folder() / "pr-log.json";
  // The file is written while the bridge is already running, so the rows below can only come from
  // reading the disk when the command is called.
  write_file(log, std::string(kSeeded));

  HttpReply read = bridge.command("get_pr_log", "{}", bridge.context());
  EXPECT_EQ(read.status, 200) << read.body;
  // The first row shows both changes made on reading: its reason is emptied, and its stored
  // summary "old summary" is replaced by "auth", worked out from the event. The second row comes
  // out the same because its summary already matches the event.
  EXPECT_EQ(read.body,
            "[{\"at\":\"2024-05-01T10:20:30Z\",\"event\":{\"kind\":\"auth_invalidated\",\"reason\":\"\"},"
            "\"context_summary\":\"auth\"},"
            "{\"at\":\"2024-05-02T08:00:00Z\",\"event\":{\"kind\":\"pr_merged\",\"pr_number\":7},"
            "\"context_summary\":\"PR #7\"}]");
  // Redaction applies to the answer only; reading must not rewrite the stored file.
  EXPECT_EQ(read_file(log), kSeeded);

  HttpReply cleared = bridge.command("clear_pr_log", "{}", bridge.context());
  EXPECT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(cleared.body, "null");
  // A second read confirms that the rows are gone from what the bridge serves, since the null
  // above says only that the command succeeded.
  EXPECT_EQ(bridge.command("get_pr_log", "{}", bridge.context()).body, "[]");
}

// Rows of every release and of other hands: only the readable ones come back, in file
// order and redacted; the file is not touched.
TEST(PrRuntimeOverTheBridge, TheLogShowsEveryReadableRowOfAMixedFile) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto log = bridge.config_folder() / "pr-log.json";
  // Kept in a variable because it serves three purposes: the file's content, the source of the
  // expected labels, and the bytes the file must still have at the end.
  const std::string text = read_file(veltrix::testing::pr_log_edge_rows());
  write_file(log, text);

  HttpReply read = bridge.command("get_pr_log", "{}", bridge.context());
  ASSERT_EQ(read.status, 200) << read.body;
  const auto answer = veltrix::json::parse(read.body);
  ASSERT_TRUE(answer) << read.body;
  std::vector<std::string> shown;
  // The at field serves as the label of a row here. Comparing the whole list in sequence checks at
  // once which rows were kept and that their order is that of the file.
  for (const veltrix::json::Value& row : answer->as_array()) shown.push_back(row.as_object().find("at")->as_string());
  EXPECT_EQ(shown, veltrix::testing::kept_row_labels(text));
  EXPECT_NE(read.body.find(R"("event":{"kind":"auth_invalidated","reason":""},"context_summary":"auth")"),
            std::string::npos);
  // The second literal needs its own delimiter x, because its text contains a closing bracket
  // followed by a quote, which would end a plain raw string. The failed path is still counted in
  // the summary although its error is emptied.
  EXPECT_NE(read.body.find(R"("failed":[{"path":"p","error":""}]},)"
                           R"x("context_summary":"revert to main (2 restored, 1 deleted, 1 failed)")x"),
            std::string::npos);
  // These two texts stand in for what redaction must remove: the error of a failed path and the
  // reason of an invalidated sign-in.
  EXPECT_EQ(read.body.find("disk full"), std::string::npos);
  EXPECT_EQ(read.body.find("token revoked"), std::string::npos);
  EXPECT_EQ(read_file(log), text);
}

TEST(PrRuntimeOverTheBridge, ADamagedLogAnswersTheStoresTextAndStays) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto log = bridge.config_folder() / "pr-log.json";
  // The JSON breaks off, so the store itself cannot parse it. Answering an empty log instead would
  // hide the damage, and the next save could replace the rows.
  write_file(log, "{\"entries\": [");
  HttpReply read = bridge.command("get_pr_log", "{}", bridge.context());
  EXPECT_EQ(read.status, 400);
  EXPECT_EQ(read.body, "\"Saved state is invalid; its original file was preserved\"");
  EXPECT_EQ(read_file(log), "{\"entries\": [");

  // This text parses and has the store's outer form, but its inner entries is an object where a
  // list is expected. It passes the store's check and fails the history's, which is why the
  // message differs.
  const std::string no_list = R"({"_veltrix_store_version": 1, "entries": {"entries": {"at": "a"}}})";
  write_file(log, no_list);
  read = bridge.command("get_pr_log", "{}", bridge.context());
  EXPECT_EQ(read.status, 400);
  EXPECT_EQ(read.body, "\"Activity history is invalid; its original file was preserved\"");
  EXPECT_EQ(read_file(log), no_list);
}

TEST(PrRuntimeOverTheBridge, AStaleContextIsRefusedWithTheRepositoryAccessObject) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  // Adding a character makes the context differ from the current one whatever its value is.
  HttpReply reply = bridge.command("pr_refresh", "{}", bridge.context() + "0");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"kind\":\"repository_access\",\"reason\":\"stale\"}");
  // The same command with the proper context succeeds, so the refusal above was due to the context
  // alone.
  EXPECT_EQ(bridge.command("pr_refresh", "{}", bridge.context()).body, "null");
}

}  // namespace
}  // namespace veltrix_bridge::testing
