// The Azure DevOps sign-in over the bridge (`AzureSessionTest`): the attempt commands,
// the connection and its failure categories, and a cancel while git still answers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "bridge_tests/azure_session.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using veltrix::testing::json_text;
using veltrix::testing::read_file;

constexpr std::string_view kToken = kAzureToken;

// The whole body `connect_azure` answers for a failure, so the tests compare it byte for byte. The
// reason goes in unescaped and must need no JSON escaping.
std::string failed(std::string_view reason) {
  return R"({"status":"failed","reason":")" + std::string(reason) + "\"}";
}

// Drops spaces and newlines, inside strings too, so that a search for `"git_token":true` matches
// however the file is indented.
std::string without_white_space(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

using AzureSignInOverTheBridge = AzureSessionTest;

TEST_F(AzureSignInOverTheBridge, AttemptsOpenAndCloseByTheirRules) {
  start_signed_out();
  const std::string first = begin();
  // The id is the 36 characters `begin()` cuts from a 38-byte JSON string, one quote off each end.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef-"), std::string::npos) << first;
  const std::string second = begin();
  EXPECT_NE(second, first);
  // Opening the second attempt withdrew the first, so connecting the first is answered as a
  // cancel.
  EXPECT_EQ(connect(first).body, failed("cancelled"));
  // Without the header: answered all the same.
  EXPECT_EQ(cancel(first).body, "true");

  // A stale header is the command's own failure; so is a URL that differs in one byte,
  // and the pending attempt is withdrawn all the same.
  HttpReply stale = begin(clone_url(), clone.string(), "stale");
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.body, R"("repository_changed")");
  EXPECT_EQ(begin(clone_url() + "/", clone.string(), context).body, R"("repository_changed")");
  EXPECT_EQ(connect(second).body, failed("cancelled"));
  // Cancelling is idempotent: an attempt already withdrawn still answers true, as often as it is
  // asked.
  EXPECT_EQ(cancel(second).body, "true");
  EXPECT_EQ(cancel(second).body, "true");

  // During recovery: the refusal is a category, a missing argument still a decode failure.
  fs::rename(clone / ".git", scripts.path() / "git-away");
  EXPECT_EQ(begin(clone_url(), clone.string(), context).body, R"("repository_unavailable")");
  fs::rename(scripts.path() / "git-away", clone / ".git");
  // Putting `.git` back does not end the recovery by itself, so the same request is still refused.
  EXPECT_EQ(begin(clone_url(), clone.string(), context).body, R"("repository_unavailable")");
  HttpReply undecoded = call("begin_azure_sign_in", R"({"expectedUrl":)" + json_text(clone_url()) + "}");
  EXPECT_EQ(undecoded.status, 400);
  EXPECT_NE(undecoded.body.find("expectedDirectory"), std::string::npos) << undecoded.body;
  // The recovery is reported ahead of the attempt's own state: the same id answered "cancelled"
  // before it.
  EXPECT_EQ(connect(second).body, failed("repository_unavailable"));
  EXPECT_EQ(cancel("unknown").body, "true");
}

TEST_F(AzureSignInOverTheBridge, ConnectSignsInWithTheTokenGitStores) {
  start_signed_out();
  // Opened before the sign-in, so that the stream covers all of it, both for the wait below and
  // for the token search at the end.
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  const std::string id = begin();
  HttpReply reply = connect(id);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"connected","user":)" + hosting::signed_in_user_json() + "}");
  EXPECT_TRUE(events.wait_for("\"setup_complete\""));

  bool git_token = false;
  for (const auto& entry : fs::directory_iterator(bridge->config_folder())) {
    if (!entry.path().filename().string().starts_with("repository-session")) continue;
    git_token = git_token || without_white_space(read_file(entry.path())).find(R"("git_token":true)") != std::string::npos;
  }
  EXPECT_TRUE(git_token);
  const std::string log = read_file(bridge->config_folder() / "pr-log.json");
  std::size_t rows = 0;
  // Stepping on by one from each match counts every occurrence; the sign-in must be logged exactly
  // once.
  for (std::size_t at = log.find("\"setup_complete\""); at != std::string::npos; at = log.find("\"setup_complete\"", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 1u) << log;
  const std::string later = begin();
  EXPECT_FALSE(later.empty());
  EXPECT_NE(later, id);

  EXPECT_EQ(events.received().find(kToken), std::string::npos);
  EXPECT_EQ(hosting::text_of_files_below(bridge->home()).find(kToken), std::string::npos);
}

TEST_F(AzureSignInOverTheBridge, FailuresAnswerTheirCategory) {
  start_signed_out();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;
  };
  // The cases run in turn on one bridge. Each breaks a single thing, so the category can only come
  // from that.
  const std::vector<Case> cases = {
      {"no credential manager", [&] { fs::remove(gcm / "git-credential-manager"); }, "gcm_missing"},
      {"an account login", [&] { helper_answers("username=corp\\ann\npassword=pw\n"); }, "windows_account"},
      {"a rejected token", [&] { answers.answer(401); }, "rejected"},
      {"a repository id that is no UUID", [&] { answers.answer(200, "repo-1"); }, "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::string id = begin();
    EXPECT_EQ(connect(id).body, failed(c.reason));
    // The failed attempt is not connected again, and never holds up the next one.
    EXPECT_EQ(connect(id).body, failed("busy"));
    EXPECT_EQ(cancel(id).body, "true");
    // Undoes whatever the case broke, whichever it was. Without this the first case would leave
    // the manager missing for the next ones.
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    helper_answers("username=ann\npassword=" + std::string(kToken) + "\n");
    answers.answer(200);
  }
}

// The server down, then back: the attempt that failed is neither cancelled nor in the
// way, as when the page gave up on it, and the retry connects.
TEST_F(AzureSignInOverTheBridge, AFailedConnectionThenOneThatSucceeds) {
  start_signed_out();
  answers.answer(503);
  const std::string first = begin();
  EXPECT_EQ(connect(first).body, failed("server_error"));
  answers.answer(200);
  const std::string retry = begin();
  // `begin()` gives an empty id when no attempt opens, and connecting that would prove nothing.
  ASSERT_EQ(retry.size(), 36u) << retry;
  EXPECT_NE(retry, first);
  EXPECT_EQ(connect(retry).body, R"({"status":"connected","user":)" + hosting::signed_in_user_json() + "}");
  // With a newer attempt opened, the failed one is "cancelled"; with none after it, as in the
  // cases above, it is "busy".
  EXPECT_EQ(connect(first).body, failed("cancelled"));
}

TEST_F(AzureSignInOverTheBridge, ACancelWhileGitAnswersEndsTheCompletion) {
  start_signed_out();
  // Two marker files keep the steps in order: the helper creates `asked` once git runs it, then
  // waits until `release` exists.
  const fs::path asked = scripts.path() / "asked";
  const fs::path release = scripts.path() / "release";
  helper_answers("username=ann\npassword=" + std::string(kToken) + "\n",
                 "touch '" + asked.string() + "'; while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
  const std::string id = begin();
  // The connection blocks until the helper answers, so it needs its own thread; a deferred launch
  // would not start before `get()`.
  std::future<HttpReply> connecting = std::async(std::launch::async, [&] { return connect(id); });
  // Waits at most 400 × 25 ms, ten seconds, for git to reach the helper.
  for (int i = 0; i < 400 && !fs::exists(asked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(fs::exists(asked));
  EXPECT_EQ(connect(id).body, failed("busy"));
  EXPECT_EQ(cancel(id).body, "true");
  // Written only after the cancel has been answered, so the cancel surely came while git was still
  // waiting.
  veltrix::testing::write_file(release, "");
  EXPECT_EQ(connecting.get().body, failed("cancelled"));
  // The credential arrived after the cancel, so nothing was sent to the server with it.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace veltrix_bridge::testing
