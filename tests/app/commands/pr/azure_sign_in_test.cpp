// The Azure DevOps sign-in through the command table, on a real clone whose origin is
// the loopback Azure DevOps stand-in: the attempt's slot, the admission's answers, and
// the completion with a fake credential manager and a credential helper in the home.
#include "app/commands/pr/azure_sign_in.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/data_folder_fixture.hpp"
#include "app/data_folder/boot.hpp"
#include "app/git/stored_credential.hpp"
#include "app/lib/events.hpp"
#include "app/pr/azure_sign_in.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_record.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "platform/wipe_witness.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_sign_in.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix_lib::testing {
namespace {

using veltrix::testing::occurrences;
using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
using veltrix_lib::pr::ManagedPrRuntime;
using veltrix_lib::pr::SignInAttempt;
using Answer = ipc::Answer;

// What the credential helper hands out as the password. Tests search events and files for it, and
// its length of 17 bytes picks out its block among the wipes.
constexpr std::string_view kToken = "s3cret-test-token";

// Encodes the value as a JSON string with its quotes and escapes, ready to be spliced into a
// command's arguments.
std::string text(std::string_view value) { return veltrix::json::write_compact(veltrix::json::Value(std::string(value))); }
// A failed connect is still a successful answer, with the reason in its status. A refused begin,
// by contrast, is a failed answer holding a bare string.
Answer failed(std::string_view reason) { return Answer{true, R"({"status":"failed","reason":")" + std::string(reason) + "\"}"}; }

// Each test starts from a signed-out session whose manager, helper and server would all let a
// sign-in succeed, and then disturbs one part of that.
class AzureSignIn : public DataFolderTest {
 protected:
  AzureSignIn() {
    fs::remove_all(root / ".git");
    git({"init", "-q", "-b", "main"});
    git({"config", "remote.origin.url", ado.clone_url()});
    load();
    lib::events::mount_events(app(), lib::application_events());
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(ado.server.network()));
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    // The fake manager's folder stands first, and only the system folders follow, so deleting the
    // script makes the manager missing unless the system has one.
    env.set("PATH", gcm.string() + ":/usr/bin:/bin");
    helper_answers("username=ann\npassword=" + std::string(kToken) + "\n");
    // Has to come last, since begin compares its URL with the origin found here and not with the
    // Git configuration directly.
    EXPECT_TRUE(send("detect_origin").ok);
  }

  std::string git(std::vector<std::string> arguments) { return repos.git(root, std::move(arguments)); }
  std::shared_ptr<ManagedPrRuntime> runtime() { return app().state<ManagedPrRuntime>(); }
  // Takes the runtime lock only for this expression and hands out a shared pointer, so a test can
  // still examine an attempt after it has left the slot.
  std::shared_ptr<SignInAttempt> pending() { return runtime()->lock().value()->active_sign_in; }

  // The text in "before" is shell code that runs ahead of the output, which lets a test hold the
  // helper in the middle of a fill.
  void helper_answers(const std::string& lines, const std::string& before = "") {
    veltrix::testing::answer_credential_in(dir / "home", dir.path(), lines, before);
  }
  Answer begin(const std::string& url, const std::string& directory) {
    return send("begin_azure_sign_in", R"({"expectedUrl":)" + text(url) + R"(,"expectedDirectory":)" + text(directory) + "}");
  }
  // A new attempt's id; fails the test when none is opened.
  std::string begin() {
    Answer answer = begin(ado.clone_url(), root.string());
    EXPECT_TRUE(answer.ok) << answer.json;
    // The answer is a JSON string, so it is parsed to get the id without its quotes.
    return veltrix::json::parse(answer.json).value().as_string();
  }
  Answer connect(const std::string& id) { return send("connect_azure", R"({"attemptId":)" + text(id) + "}"); }
  // Goes through call() with an empty last argument instead of send(). A begin made that way is
  // refused as repository_changed, while a cancel must work without it.
  Answer cancel(const std::string& id) {
    return call(app(), ipc::command_table(), "cancel_azure_sign_in", R"({"attemptId":)" + text(id) + "}", {});
  }

  veltrix::azure_devops::testing::DevOpsStandIn ado;
  // Built on the server of ado, so it has to be declared after it.
  hosting::SignInAnswers answers{ado.server};
  veltrix::testing::GitRepos repos;
  fs::path gcm = dir / "gcm";
};

TEST_F(AzureSignIn, BeginOpensOneAttemptAtATime) {
  const std::string first = begin();
  // Thirty-two hexadecimal digits and four dashes make the 36 characters of a UUID in text form.
  // The loop allows lower case only.
  EXPECT_EQ(first.size(), 36u);
  for (char c : first) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << first;
  const std::string second = begin();
  EXPECT_NE(second, first);
  // Opening the second attempt displaced the first, so its id is answered as cancelled and not as
  // busy.
  EXPECT_EQ(connect(first), failed("cancelled"));
  // Cancelling a displaced id agrees but must not touch the attempt now in the slot, which the
  // next check confirms.
  EXPECT_EQ(cancel(first), (Answer{true, "true"}));
  EXPECT_EQ(pending()->id, second);
  // Cancelling the pending one removes it; a second cancel finds nothing and agrees.
  EXPECT_EQ(cancel(second), (Answer{true, "true"}));
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(cancel(second), (Answer{true, "true"}));
}

TEST_F(AzureSignIn, BeginComparesTheFolderByComponentsAndTheUrlByBytes) {
  // A trailing slash adds no component to the path, so this is still the same folder.
  EXPECT_TRUE(begin(ado.clone_url(), root.string() + "/").ok);
  const std::shared_ptr<SignInAttempt> before = pending();
  // Another folder is refused before the pending attempt is touched.
  EXPECT_EQ(begin(ado.clone_url(), (dir / "elsewhere").string()), (Answer{false, R"("repository_changed")"}));
  EXPECT_EQ(pending(), before);
  EXPECT_FALSE(before->is_cancelled());
  std::string upper = ado.clone_url();
  upper.replace(upper.find("proj"), 4, "Proj");
  // The three differ from the detected origin in case, in a trailing slash and in the host. Each
  // is enough for a refusal.
  for (const std::string& url : {upper, ado.clone_url() + "/", std::string("http://ado.example.test/tfs/coll/proj/_git/repo")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(begin(url, root.string()), (Answer{false, R"("repository_changed")"}));
    // Unlike a wrong folder, a wrong URL has already cleared the slot by the time it is refused.
    // The first round drops the attempt held in "before", and later rounds find the slot empty.
    EXPECT_EQ(pending(), nullptr);
  }
  EXPECT_TRUE(before->is_cancelled());
  // A GitHub origin has no server URL to sign in to.
  git({"config", "remote.origin.url", "https://github.com/o/r"});
  // The change to the configuration takes effect for begin only once the origin is detected again.
  ASSERT_TRUE(send("detect_origin").ok);
  EXPECT_EQ(begin(ado.clone_url(), root.string()), (Answer{false, R"("repository_changed")"}));
}

TEST_F(AzureSignIn, RefusedAdmissionsAreTheCommandsOwnAnswers) {
  const std::string id = begin();
  {
    // Holding the exclusive lease keeps begin and connect from being admitted. A cancel needs no
    // admission, so it answers even now, and for an id that was never issued.
    auto exclusive = repository_access::try_exclusive_lease(app());
    ASSERT_THAT(exclusive, Succeeds());
    EXPECT_EQ(begin(ado.clone_url(), root.string()), (Answer{false, R"("busy")"}));
    EXPECT_EQ(connect(id), failed("busy"));
    EXPECT_EQ(cancel("unknown"), (Answer{true, "true"}));
  }
  // The lease is released by now. The URL and folder are both right, so this refusal comes from
  // the empty last argument alone.
  EXPECT_EQ(call(app(), ipc::command_table(), "begin_azure_sign_in",
                 R"({"expectedUrl":)" + text(ado.clone_url()) + R"(,"expectedDirectory":)" + text(root.string()) + "}", {}),
            (Answer{false, R"("repository_changed")"}));
  // Recovery changes the reason from busy to repository_unavailable, and a cancel still goes
  // through.
  data_folder::boot::mark_boot_recovery(app());
  EXPECT_EQ(begin(ado.clone_url(), root.string()), (Answer{false, R"("repository_unavailable")"}));
  EXPECT_EQ(connect(id), failed("repository_unavailable"));
  EXPECT_EQ(cancel(id), (Answer{true, "true"}));
}

TEST_F(AzureSignIn, BeginIsBusyWhileTheSessionCloses) {
  // A session on its way out must not gain a new attempt, even though the folder and the URL
  // match.
  runtime()->lock().value()->closing = true;
  EXPECT_EQ(begin(ado.clone_url(), root.string()), (Answer{false, R"("busy")"}));
}

TEST_F(AzureSignIn, ConnectSignsTheSessionInOnce) {
  const std::string id = begin();
  ASSERT_EQ(connect(id), (Answer{true, R"({"status":"connected","user":)" + hosting::signed_in_user_json() + "}"}));
  fs::path session_path;
  fs::path log_path;
  {
    // The paths are copied out and the guard is released at the end of the block, since the later
    // connect and begin need the runtime themselves.
    auto held = runtime()->lock().value();
    EXPECT_FALSE(held->signed_out);
    ASSERT_TRUE(held->bound_account.has_value());
    EXPECT_EQ(held->bound_account->user.login, hosting::kSignInAccount);
    EXPECT_EQ(held->active_sign_in, nullptr);
    session_path = held->session_path;
    log_path = held->log_path;
  }
  // Reads the record back from disk, to show that the sign-in was saved and not only set in
  // memory.
  auto session = pr::session::load_session_record(session_path);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_TRUE(session->git_token);
  EXPECT_FALSE(session->signed_out);
  const std::string log = veltrix::testing::read_file(log_path);
  // Counts the entries, so a sign-in that is logged twice fails as well as one that is not logged.
  EXPECT_EQ(occurrences(log, "\"setup_complete\""), 1u) << log;
  // The slot is free again, and the id that was used is gone.
  EXPECT_EQ(connect(id), failed("cancelled"));
  EXPECT_NE(begin(), id);

  // The token may reach neither the events sent to the interface nor any file below the
  // configuration and state folders.
  for (const SentEvent& event : test_app.events()) EXPECT_EQ(event.json.find(kToken), std::string::npos) << event.json;
  EXPECT_EQ(hosting::text_of_files_below(dir / "config").find(kToken), std::string::npos);
  EXPECT_EQ(hosting::text_of_files_below(dir / "state").find(kToken), std::string::npos);
}

TEST_F(AzureSignIn, ConnectFailuresLeaveAnAttemptTheNextBeginReplaces) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;
  };
  // Each case spoils one thing. A good status is no guarantee: a repository id that is no UUID
  // counts as network, and the nil account as rejected, though both come with a 200.
  const std::vector<Case> cases = {
      {"no credential manager", [&] { fs::remove(gcm / "git-credential-manager"); }, "gcm_missing"},
      {"an account login", [&] { helper_answers("username=ann@corp.example\npassword=pw\n"); }, "windows_account"},
      {"no stored token", [&] { helper_answers(""); }, "missing_credential"},
      {"a rejected token", [&] { answers.answer(401); }, "rejected"},
      {"a repository id that is no UUID", [&] { answers.answer(200, "not-a-uuid"); }, "network"},
      {"a forbidden account", [&] { answers.answer(403); }, "forbidden"},
      {"no such collection", [&] { answers.answer(404); }, "not_found"},
      {"a conflict", [&] { answers.answer(409); }, "network"},
      {"a server fault", [&] { answers.answer(500); }, "server_error"},
      {"the nil account",
       [&] {
         answers.answer_account(hosting::respond(
             200, R"({"authenticatedUser":{"id":"00000000-0000-0000-0000-000000000000","displayName":"Ann"}})"));
       },
       "rejected"},
      {"a dropped connection", [&] { answers.answer_account(hosting::close_connection()); }, "connection_reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before begin, so the attempt is opened with the fault already in place.
    c.arrange();
    const std::string id = begin();
    EXPECT_EQ(connect(id), failed(c.reason));
    // The failed attempt keeps its slot. It is started and finished but its resolution is still
    // open, so it was neither completed nor cancelled.
    const std::shared_ptr<SignInAttempt> attempt = pending();
    ASSERT_NE(attempt, nullptr);
    EXPECT_TRUE(attempt->started.load());
    EXPECT_EQ(attempt->resolution.load(), SignInAttempt::Resolution::open);
    EXPECT_TRUE(attempt->finished.load());
    // Never connected again, and never in the way: the next begin replaces it.
    EXPECT_EQ(connect(id), failed("busy"));
    const std::string next = begin();
    EXPECT_NE(next, id);
    // With the replacement in the slot, the answer for the old id turns from busy to cancelled.
    EXPECT_EQ(connect(id), failed("cancelled"));
    EXPECT_EQ(cancel(next), (Answer{true, "true"}));
    EXPECT_FALSE(runtime()->lock().value()->bound_account.has_value());
    // Puts back the manager, the helper's answer and the good status, so that the cases do not
    // build on each other.
    veltrix::testing::write_script(gcm / "git-credential-manager", "echo 2.6.0");
    helper_answers("username=ann\npassword=" + std::string(kToken) + "\n");
    answers.answer(200);
  }
}

TEST(AzureClientFailures, EachTextHasItsKind) {
  namespace devops = veltrix::azure_devops;
  using devops::DevOpsError;
  using K = devops::DevOpsErrorKind;
  using F = ipc::dto::pr::AzureAuthFailure;
  using Http = veltrix::platform::http::FailureKind;
  // An error made by transport() alone has no particular failure kind and counts as network. This
  // sets the kind while leaving the text alone.
  const auto transport_of = [](std::string text, Http kind) {
    DevOpsError error = DevOpsError::transport(std::move(text));
    error.transport_kind = kind;
    return error;
  };
  struct Case {
    DevOpsError error;
    std::string_view text;
    F kind;
  };
  // "curl error 7" appears twice with the same text, once as network and once as refused, so the
  // verdict follows the kind and not the words. Among HTTP codes, 502 is a server error while 302
  // falls back to network.
  const Case cases[] = {
      {DevOpsError::of(K::rejected_token), "Azure DevOps rejected the token saved in Git", F::Rejected},
      {DevOpsError::of(K::forbidden), "Azure DevOps denied permission for this operation", F::Forbidden},
      {DevOpsError::of(K::not_found), "Azure DevOps resource not found (404)", F::NotFound},
      {DevOpsError::of(K::conflict), "The remote branch changed; refresh before retrying", F::Network},
      {DevOpsError::of(K::cancelled), "The repository request was cancelled", F::Cancelled},
      {DevOpsError::http(502), "Azure DevOps returned HTTP 502", F::ServerError},
      {DevOpsError::http(302), "Azure DevOps returned HTTP 302", F::Network},
      {DevOpsError::of(K::tls_failure), "Azure DevOps TLS verification failed", F::Certificate},
      {DevOpsError::transport("curl error 7"), "Azure DevOps transport: curl error 7", F::Network},
      {transport_of("curl error 7", Http::refused), "Azure DevOps transport: curl error 7", F::ConnectionRefused},
      {transport_of("curl error 56", Http::reset), "Azure DevOps transport: curl error 56", F::ConnectionReset},
      {transport_of("curl error 6", Http::dns), "Azure DevOps transport: curl error 6", F::HostNotFound},
      {transport_of("curl error 28", Http::timed_out), "Azure DevOps transport: curl error 28", F::TimedOut},
      {DevOpsError::invalid_input("Request outside the collection"), "Request outside the collection",
       F::RepositoryChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // For transport errors the display adds a prefix to the stored text, while an invalid input is
    // shown just as it was given.
    EXPECT_EQ(c.error.display(), c.text);
    EXPECT_EQ(pr::azure_auth::client_failure_kind(c.error), c.kind);
  }
}

TEST_F(AzureSignIn, ASessionChangeWhileTheServerIsAskedIsRepositoryChanged) {
  for (const bool during_account : {true, false}) {
    SCOPED_TRACE(during_account ? "while the account is read" : "while the repository is read");
    const std::string id = begin();
    const std::size_t before = ado.server.requests().size();
    answers.on_request([&, during_account](bool account) {
      if (account == during_account) pr::session::advance_session_epoch(*runtime()->lock().value());
    });
    EXPECT_EQ(connect(id), failed("repository_changed"));
    answers.on_request(nullptr);
    // The change is seen before the next request.
    EXPECT_EQ(ado.server.requests().size() - before, during_account ? 1u : 2u);
    EXPECT_FALSE(runtime()->lock().value()->bound_account.has_value());
    EXPECT_EQ(cancel(id), (Answer{true, "true"}));
  }
}

// What the wipes of secret texts left in their blocks: the size each text had and
// whether every byte of the block was zero.
struct SeenWipes {
  // Static because the witness is handed a plain function pointer, which cannot carry an object.
  // For the same reason the results live in static members.
  static void see(std::size_t size, std::string_view block) {
    // Wipes can come from the thread that runs connect, so the list is guarded.
    std::lock_guard lock(mutex);
    seen.emplace_back(size, block.find_first_not_of('\0') == std::string_view::npos);
  }
  static inline std::mutex mutex;
  static inline std::vector<std::pair<std::size_t, bool>> seen;
};

// The cancel itself is pinned over the bridge; here, what becomes of the credential.
TEST_F(AzureSignIn, ACancelWhileGitFillsTheCredentialWipesItBeforeItsRelease) {
  // Two marker files keep the threads in step: the helper creates the first when Git has reached
  // it, then waits for the second before it prints anything.
  const fs::path arrived = dir / "fill-arrived";
  const fs::path go_on = dir / "fill-go-on";
  helper_answers("username=ann\npassword=" + std::string(kToken) + "\n",
                 "touch '" + arrived.string() + "'\nwhile [ ! -e '" + go_on.string() + "' ]; do sleep 0.05; done");
  const std::string id = begin();
  // Set before connect starts, so that no wipe of its texts is missed.
  veltrix::platform::testing::witness_wipes(&SeenWipes::see);
  // Connect blocks inside the helper, so it needs a thread of its own while this one cancels.
  auto connected = std::async(std::launch::async, [&] { return connect(id); });
  // Waits at most 400 times 50 ms, which is 20 seconds, for the helper to be reached.
  for (int i = 0; i < 400 && !fs::exists(arrived); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(arrived));
  // The helper has printed nothing yet, so the cancel comes before the credential.
  EXPECT_EQ(cancel(id), (Answer{true, "true"}));
  // Lets the helper go on, so the token is delivered to an attempt that is already cancelled. That
  // is the credential whose wipe is looked for.
  veltrix::testing::write_file(go_on, "");
  ASSERT_EQ(connected.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(connected.get(), failed("cancelled"));
  // Taken away before the list is read, and so that later wipes are not recorded.
  veltrix::platform::testing::witness_wipes(nullptr);
  std::lock_guard lock(SeenWipes::mutex);
  // The credential's own block among them, and not one byte left in any.
  EXPECT_NE(std::ranges::find(SeenWipes::seen, std::pair(kToken.size(), true)), SeenWipes::seen.end());
  for (const auto& [size, zeroed] : SeenWipes::seen) EXPECT_TRUE(zeroed) << size;
}

TEST_F(AzureSignIn, ConnectIsBusyWhileAPullRequestWriteRuns) {
  const std::string id = begin();
  {
    // The runtime guard is a temporary that ends with this statement, so only the write gate stays
    // held and connect can still take the runtime lock.
    std::optional<pr::WriteHold> write = pr::try_hold_write(*runtime()->lock().value()->write_gate);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(connect(id), failed("busy"));
  }
  // The busy answer has used up the attempt's single start, yet left its resolution open, just
  // like the failures met later in a sign-in.
  EXPECT_TRUE(pending()->started.load());
  EXPECT_EQ(pending()->resolution.load(), SignInAttempt::Resolution::open);
  // The gate is tried before the network, so the server never hears of this attempt.
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(AzureSignIn, AFailureAfterTheFinalSwapFreesTheSlot) {
  const std::string id = begin();
  const std::shared_ptr<SignInAttempt> attempt = pending();
  // Takes connect apart into start, verification and commit, so that something can happen between
  // the last two.
  ASSERT_TRUE(attempt->start_once());
  auto verified = pr::azure_auth::verify_stored_credential(app(), pr::azure_auth::sign_in_settings(app()), *attempt);
  ASSERT_THAT(verified, Succeeds());
  // A verified credential moves the attempt from open to completed, before anything has been saved
  // to the session.
  EXPECT_EQ(attempt->resolution.load(), SignInAttempt::Resolution::completed);
  // Completed, it can no longer be cancelled.
  EXPECT_EQ(cancel(id), (Answer{true, "false"}));
  // The session moves on after the verification, so the commit finds a different epoch from the
  // one the attempt belongs to.
  pr::session::advance_session_epoch(*runtime()->lock().value());
  EXPECT_EQ(pr::azure_auth::commit_sign_in(app(), attempt, std::move(*verified)),
            std::unexpected(ipc::dto::pr::AzureAuthFailure::RepositoryChanged));
  // A failure before completion leaves its attempt in the slot. This one clears it, because a
  // completed attempt can no longer be cancelled out of the way.
  EXPECT_EQ(pending(), nullptr);
  EXPECT_FALSE(runtime()->lock().value()->bound_account.has_value());
  EXPECT_NE(begin(), id);
}

}  // namespace
}  // namespace veltrix_lib::testing
