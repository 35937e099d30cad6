// The publication status and reconciliation commands over the bridge: a record in the
// profile's PR state file while no session is bound, and the repository guard.
#include <gtest/gtest.h>

#include <string>

#include "bridge_tests/bridge_client.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::write_file;

// A complete record of a close on pull request 7, so the "none" answer below comes from the
// missing session and not from an empty file.
constexpr std::string_view kRecorded =
    "{\n"
    "  \"_veltrix_store_version\": 1,\n"
    "  \"publication\": {\n"
    "    \"before_tip\": null,\n"
    "    \"branch\": \"veltrix/user1/fix-typo\",\n"
    "    \"files\": [],\n"
    "    \"id\": \"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a\",\n"
    "    \"operation\": \"close\",\n"
    "    \"pr_number\": 7,\n"
    "    \"version\": 1\n"
    "  },\n"
    "  \"state\": {\n"
    "    \"files\": {}\n"
    "  }\n"
    "}";
// Compared as text, so the order of the keys and the explicit nulls are part of what is checked.
constexpr std::string_view kNone =
    R"({"status":"none","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})";

TEST(PublicationOverTheBridge, WithoutABoundSessionARecordReadsAsNoneAndStays) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  const auto state = bridge.config_folder() / "pr-state.json";
  write_file(state, std::string(kRecorded));
  for (const char* command : {"pr_publication_status", "pr_reconcile_publication"}) {
    SCOPED_TRACE(command);
    HttpReply reply = bridge.command(command, "{}", bridge.context());
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, kNone);
  }
  // Both commands have run by now, the reconciling one last. The comparison is byte for byte, so
  // even writing the same record back with other spacing would fail.
  EXPECT_EQ(read_file(state), kRecorded);
}

TEST(PublicationOverTheBridge, AStaleContextIsRefusedWithTheRepositoryAccessObject) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  for (const char* command : {"pr_publication_status", "pr_reconcile_publication"}) {
    SCOPED_TRACE(command);
    // The context is what sets this call apart from the one in the first test: command and body
    // are the same, so the 400 is owed to the context alone.
    HttpReply reply = bridge.command(command, "{}", "stale-context");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"kind":"repository_access","reason":"stale"})");
  }
}

}  // namespace
}  // namespace veltrix_bridge::testing
