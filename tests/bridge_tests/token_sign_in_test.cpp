// The token sign-in and the session probe over the bridge, on a mounted clone of
// acme/prompts, against the GitHub stand-in, with the keyring of the test session under
// a service name of its own: which tokens are accepted, what a success stores and
// tells, what a refusal leaves alone, and that the token is nowhere on disk or on the
// event stream afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/git/credentials.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/hosted_clone.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/keyring.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using namespace std::chrono_literals;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
using veltrix::testing::read_file;

constexpr std::string_view kAnn = R"({"login":"ann","id":42,"avatar_url":"u"})";
constexpr std::string_view kAnnDto = R"({"account_id":"42","login":"ann","avatar_url":"u"})";
constexpr std::string_view kToken = "ghp_Candidate7xQ";

// Derived by the application's own function, so a test that plants or looks up an entry uses the
// same key as the bridge. `value()` throws if no account can be derived.
std::string repository_account() {
  return veltrix_lib::git::credentials::repository_credential_account({"acme", "prompts", "main", std::nullopt}).value();
}

// The repository as GitHub shows it, with the account's push right when `push` is set.
http::Reply repository_record(bool is_private, std::optional<bool> push = std::nullopt) {
  // With `is_private` true and `push` false the body ends in
  // "private":true,"permissions":{"pull":true,"push":false}}. With `push` unset the permissions
  // object is left out altogether, which is a different case from a push right of false.
  std::string body = std::string(R"({"id":77,"default_branch":"main","private":)") + (is_private ? "true" : "false");
  if (push) body += std::string(R"(,"permissions":{"pull":true,"push":)") + (*push ? "true" : "false") + "}";
  return hosting::respond(200, body + "}");
}

// The constructor only prepares the clone. Starting the bridge is left to `start()`, so that a
// test can first plant a keyring entry or change the origin.
class TokenSignInOverTheBridge : public ::testing::Test {
 protected:
  TokenSignInOverTheBridge() {
    clone = repos.published_clone({{"contexts/a.md", "a\n"}});
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/acme/prompts.git"});
  }
  // The keyring outlives the test process, so its entries have to be removed here. This also runs
  // after a failed assertion.
  void TearDown() override { veltrix::testing::clear_service(service); }

  // Starts the bridge on the stand-in, mounts the clone and binds its origin.
  void start() {
    bridge.emplace(BridgeProcess::Options{.extra_arguments = stand_in_arguments(service, stand_in)});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    ASSERT_EQ(call("detect_origin").status, 200);
    // The stream is opened before the test signs in, so that events caused by the sign-in are
    // received.
    events.emplace(bridge->url("/events?token=" + bridge->token()));
  }
  // Needs `start()` first: it dereferences the optional bridge and sends the context read after
  // the mount.
  HttpReply call(std::string_view name, std::string body = "{}") { return bridge->command(name, std::move(body), context); }
  HttpReply sign_in(std::string_view token) {
    // The token is pasted in without escaping, so a caller can pass JSON escapes and have the
    // bridge decode them.
    return call("setup_pat", R"({"pat":")" + std::string(token) + R"("})");
  }
  // Answers as ann with the scopes header (none: no header), the private flag and the
  // push right set now, and 401 to the candidate "ghp_rejected".
  void answer(std::optional<std::string> scopes, bool is_private, std::optional<bool> push = std::nullopt) {
    // The handler reads these values under the same mutex, so a reply never mixes the privacy of
    // one case with the push right of another.
    std::lock_guard lock(script->mutex);
    script->scopes = std::move(scopes);
    script->is_private = is_private;
    script->push = push;
  }
  void script_routes() {
    // The handler holds its own copy of the shared pointer, so the script lives as long as the
    // handler does, and `answer()` can change replies after the routes are set.
    stand_in.on([script = script](const http::Request& request) -> std::optional<http::Reply> {
      std::lock_guard lock(script->mutex);
      for (const auto& [name, value] : request.headers) {
        // Checked before the target is looked at, so this token gets 401 on every path, not just
        // on "/user".
        if (http::same_header_name(name, "Authorization") && value == "Bearer ghp_rejected") {
          return hosting::respond(401, R"({"message":"Bad credentials"})");
        }
      }
      if (request.target == "/repos/acme/prompts") return repository_record(script->is_private, script->push);
      if (request.target != "/user") return std::nullopt;
      std::vector<std::pair<std::string, std::string>> headers;
      // An empty string still sends the header, with an empty value; only an unset optional leaves
      // it out. The scope cases depend on that difference.
      if (script->scopes) headers.emplace_back("X-OAuth-Scopes", *script->scopes);
      return hosting::respond(200, std::string(kAnn), headers);
    });
  }

  struct Script {
    std::mutex mutex;
    // The defaults describe a token that is accepted for a private repository, so tests that don't
    // call `answer()` get a successful sign-in.
    std::optional<std::string> scopes = "repo";
    bool is_private = true;
    std::optional<bool> push;
  };
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::string service = veltrix::testing::test_service("bridge-token-sign-in");
  veltrix::testing::GitRepos repos;
  std::filesystem::path clone;
  hosting::HostingStandIn stand_in;
  std::optional<BridgeProcess> bridge;
  std::optional<EventStreamReader> events;
  std::string context;
};

TEST_F(TokenSignInOverTheBridge, TokenTextWithWhiteSpaceIsRefusedUnsent) {
  start();
  // The doubled backslashes leave JSON escapes in the body, so the bridge sees a real line feed
  // and a no-break space (U+00A0). The empty token is refused in the same way.
  for (std::string_view token : {"ghp_x ", "ghp_x\\n", "", "ghp\\u00a0x"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(sign_in(token).body, R"("invalid_input")");
  }
  // The list covers the whole run, so this also shows that mounting and `detect_origin` sent
  // nothing.
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST_F(TokenSignInOverTheBridge, TheScopesOrThePushRightMustCoverTheRepository) {
  script_routes();
  start();
  struct Case {
    std::optional<std::string> scopes;  // none: a fine-grained token, no header
    bool is_private;
    std::optional<bool> push;
    std::string body;
  };
  const std::string missing = R"("missing_scope")";
  const std::string accepted(kAnnDto);
  // When the header is present, the scopes alone decide: "repo:status" does not count as "repo",
  // an empty list fails even with the push right, "public_repo" is enough only for a public
  // repository, and "repo" passes even with push false. Without the header the push right decides,
  // and an absent one counts as missing.
  for (const Case& c : {Case{"repo:status", true, {}, missing}, Case{"", true, true, missing},
                        Case{"public_repo", true, true, missing}, Case{"read:org, public_repo", false, {}, accepted},
                        Case{"gist, repo", true, false, accepted}, Case{{}, true, {}, missing},
                        Case{{}, true, false, missing}, Case{{}, true, true, accepted},
                        Case{{}, false, true, accepted}}) {
    SCOPED_TRACE(c.scopes.value_or("(no header)") + " push " + (c.push ? (*c.push ? "true" : "false") : "absent"));
    answer(c.scopes, c.is_private, c.push);
    EXPECT_EQ(sign_in(kToken).body, c.body);
  }
}

TEST_F(TokenSignInOverTheBridge, AnAcceptedTokenIsStoredAndTheSessionSignedIn) {
  script_routes();
  start();
  HttpReply reply = sign_in(kToken);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kAnnDto);
  EXPECT_EQ(veltrix::testing::lookup_entry(service, repository_account()), kToken);
  // The event travels on its own connection and may arrive after the reply, hence the wait.
  EXPECT_TRUE(events->wait_for("setup_complete"));
  EXPECT_NE(read_file(bridge->config_folder() / "pr-log.json").find("setup_complete"), std::string::npos);
  const std::string confirmed = R"({"status":"confirmed","user":)" + std::string(kAnnDto) + "}";
  EXPECT_EQ(call("get_repository_session_snapshot").body, confirmed);
  EXPECT_EQ(call("peek_pat_status").body, confirmed);

  // A signed-out session answers at once; the explicit probe signs in again.
  EXPECT_EQ(call("logout_github").body, "null");
  // Counted after the sign-out, so only requests made by the next probe could change the number.
  const std::size_t sent = stand_in.requests().size();
  EXPECT_EQ(call("peek_pat_status").body, R"({"status":"signed_out"})");
  EXPECT_EQ(stand_in.requests().size(), sent);
  // No token is passed here, so a confirmed answer means that signing out kept the stored one.
  EXPECT_EQ(call("resume_repository_session").body, confirmed);
  EXPECT_EQ(call("get_repository_session_snapshot").body, confirmed);

  // No trace of the token in the profile, the logs or the event stream.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bridge->home())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(kToken), std::string::npos) << entry.path();
  }
  EXPECT_EQ(events->received().find(kToken), std::string::npos);
}

TEST_F(TokenSignInOverTheBridge, ARejectedTokenLeavesTheStoredOneAndItsSession) {
  // Planted before the bridge starts. The routes answer as ann to whatever token is not the
  // rejected one, so this one is confirmed.
  ASSERT_TRUE(veltrix::testing::plant_entry(service, repository_account(), "ghp_working"));
  script_routes();
  start();
  const std::string confirmed = R"({"status":"confirmed","user":)" + std::string(kAnnDto) + "}";
  // Establishes a confirmed session first; without it the later snapshot could not show that the
  // refusal left it alone.
  ASSERT_EQ(call("peek_pat_status").body, confirmed);
  EXPECT_EQ(sign_in("ghp_rejected").body, R"("rejected")");
  EXPECT_EQ(veltrix::testing::lookup_entry(service, repository_account()), "ghp_working");
  EXPECT_EQ(call("get_repository_session_snapshot").body, confirmed);
  EXPECT_FALSE(events->wait_for("auth_invalidated", 300ms));
}

TEST_F(TokenSignInOverTheBridge, AnAzureOriginIsRefusedBeforeAnyRequest) {
  // Must come before `start()`, whose `detect_origin` call binds the origin found at that moment.
  repos.git(clone, {"remote", "set-url", "origin", "https://ado.example.test/tfs/coll/Proj/_git/prompts"});
  start();
  EXPECT_EQ(sign_in(kToken).body, R"("repository_changed")");
  EXPECT_TRUE(stand_in.requests().empty());
  EXPECT_EQ(call("peek_pat_status").body, R"({"status":"azure_failure","reason":"gcm_missing"})");
}

TEST_F(TokenSignInOverTheBridge, ASignOutDuringTheProbeStoresNothing) {
  start();
  auto go = std::make_shared<std::promise<void>>();
  auto arrived = std::make_shared<std::atomic<bool>>(false);
  stand_in.on([released = go->get_future().share(), arrived](const http::Request&) -> std::optional<http::Reply> {
    arrived->store(true);
    (void)released.wait_for(5s);
    return hosting::respond(200, std::string(kAnn), {{"X-OAuth-Scopes", "repo"}});
  });
  // Runs on another thread because the call blocks until the bridge answers, and the sign-out has
  // to be sent meanwhile.
  auto signing_in = std::async(std::launch::async, [&] { return sign_in(kToken); });
  for (int i = 0; i < 500 && !arrived->load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(call("logout_github").body, "null");
  EXPECT_EQ(signing_in.get().body, R"("repository_changed")");
  go->set_value();
  EXPECT_EQ(veltrix::testing::lookup_entry(service, repository_account()), std::nullopt);
}

}  // namespace
}  // namespace veltrix_bridge::testing
