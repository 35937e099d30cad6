// logout_github over the bridge, with the keyring of the test session under a service
// name of its own: the durable file, the log row and the event, the credentials left
// alone, and a session file that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge_tests/bridge_client.hpp"
#include "support/keyring.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The members depend on their order: the bridge is started with the service name, and the session
// file's path comes from the bridge's config folder. Moving service below bridge would pass a
// string that is not yet constructed.
class LogoutOverTheBridge : public ::testing::Test {
 protected:
  // This runs after a failed ASSERT too, so planted entries do not stay behind in the keyring.
  void TearDown() override { veltrix::testing::clear_service(service); }
  std::string service = veltrix::testing::test_service("bridge-logout");
  BridgeProcess bridge{BridgeProcess::Options{.extra_arguments = {"--credential-service", service}}};
  std::filesystem::path session_file = bridge.config_folder() / "repository-session.json";
};

TEST_F(LogoutOverTheBridge, SignsOutDurablyAndLeavesTheCredentials) {
  ASSERT_TRUE(bridge.ready());
  ASSERT_TRUE(veltrix::testing::plant_entry(service, "github-pat", "ghp_legacy"));
  ASSERT_TRUE(veltrix::testing::plant_entry(service, "github-repository-0123", "ghp_repository"));
  const auto claim = bridge.config_folder() / "legacy-github-credential-claim.json";
  write_file(claim, R"({"version":1,"account":"github-repository-0123"})");
  // git_token starts as true so that the check below can tell a change of signed_out alone from a
  // file written anew with defaults.
  write_file(session_file, R"({"version":1,"signed_out":false,"git_token":true})");
  // The stream is opened before the command, so that the event is not sent before anyone listens.
  EventStreamReader events(bridge.url("/events?token=" + bridge.token()));

  HttpReply reply = bridge.command("logout_github", "{}", bridge.context());
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  // The file is read as soon as the answer is in, with no wait, so the new state has to be on disk
  // by then.
  EXPECT_EQ(read_file(session_file), R"({"version":1,"signed_out":true,"git_token":true})");
  EXPECT_NE(read_file(bridge.config_folder() / "pr-log.json").find("setup_cleared"), std::string::npos);
  EXPECT_TRUE(events.wait_for("setup_cleared"));

  // Already signed out: it succeeds and tells again.
  EXPECT_EQ(bridge.command("logout_github", "{}", bridge.context()).body, "null");
  const std::string log = read_file(bridge.config_folder() / "pr-log.json");
  // A single occurrence would give the same position from both searches, and so would none at all.
  // Different positions therefore mean that the second logout was logged as well.
  EXPECT_NE(log.find("setup_cleared"), log.rfind("setup_cleared"));

  EXPECT_EQ(veltrix::testing::lookup_entry(service, "github-pat"), "ghp_legacy");
  EXPECT_EQ(veltrix::testing::lookup_entry(service, "github-repository-0123"), "ghp_repository");
  EXPECT_EQ(read_file(claim), R"({"version":1,"account":"github-repository-0123"})");
}

TEST_F(LogoutOverTheBridge, ASessionFileThatCannotBeWrittenFailsAndSendsNothing) {
  ASSERT_TRUE(bridge.ready());
  // A folder in the file's place makes the write fail whatever rights the test runs with;
  // permission bits would not stop root.
  std::filesystem::create_directories(session_file);
  EventStreamReader events(bridge.url("/events?token=" + bridge.token()));
  HttpReply reply = bridge.command("logout_github", "{}", bridge.context());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "\"Could not save the repository session\"");
  // Passing takes the full 500 ms, as the absence of an event can only be seen by waiting.
  EXPECT_FALSE(events.wait_for("setup_cleared", 500ms));
  // No log exists at all, so the failed save also kept the log row from being written.
  EXPECT_FALSE(std::filesystem::exists(bridge.config_folder() / "pr-log.json"));
}

}  // namespace
}  // namespace veltrix_bridge::testing
