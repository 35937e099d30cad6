// The session probe through the command table, on a real clone mounted as the
// workspace with a GitHub origin, against the GitHub stand-in, with an in-memory
// credential store and a clock of the test's own: the outcomes, the reuse of a fresh
// account, the adoption of a legacy token, the Azure DevOps paths that need no server,
// and the races with a sign-out, a newer probe and a running write. And the token
// sign-in's commit, when it succeeds and when the store fails, and its refused
// admissions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/data_folder_fixture.hpp"
#include "app/data_folder/boot.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/events.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_record.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_stand_in.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::testing {
namespace {

using veltrix::testing::Succeeds;
using namespace std::chrono_literals;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
namespace vpr = veltrix_lib::pr;
using veltrix::testing::MemoryCredentialStore;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using Answer = ipc::Answer;

// Commands are sent by name through the command table, and the tests check the JSON answer
// together with what it leaves behind: session fields in the runtime, the session record on disk,
// the credential store, the events and the requests the server saw. SessionProbe points the
// session at an in-process server through two settings, api_base in the runtime and the resolve
// function of the managed network, so a test that moves to another server has to change both.
// AzureSessionProbe takes its token from Git through helper scripts instead of the store. Guards
// on the runtime are kept short, because the commands need the same lock.
const veltrix_lib::git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};
constexpr std::string_view kAnn = R"({"login":"ann","id":42,"avatar_url":"u"})";
// The probe's answer for kAnn: the numeric id 42 comes back as the string "42" under account_id,
// while login and avatar_url are unchanged.
constexpr std::string_view kConfirmed =
    R"({"status":"confirmed","user":{"account_id":"42","login":"ann","avatar_url":"u"}})";

http::Reply repository_record(bool is_private) {
  return hosting::respond(200, std::string(R"({"id":77,"default_branch":"main","private":)") +
                                   (is_private ? "true" : "false") + "}");
}

// A test starts signed in, with an empty credential store and no answers on the server; it puts a
// token and sets its answers before it probes.
class SessionProbe : public DataFolderTest {
 protected:
  SessionProbe() {
    lib::events::mount_events(app(), lib::application_events());
    // Whatever .git is already there goes first, because adding the remote fails in a repository
    // that already has an origin. The clone has to stand before load().
    std::filesystem::remove_all(root / ".git");
    repos.git(root, {"init", "-q", "-b", "main"});
    repos.git(root, {"remote", "add", "origin", "https://github.com/acme/prompts.git"});
    load();
    // The comparison proves that the app holds this very store. If another one were managed
    // already, the tests would put their tokens where no command looks.
    EXPECT_EQ(app().manage(std::static_pointer_cast<veltrix_lib::git::credentials::CredentialStore>(store)), store);
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(stand_in.network()));
    // This guard keeps the runtime locked until the constructor ends, so nothing below may send a
    // command.
    auto held = runtime()->lock().value();
    held->api_base = stand_in.base();
    held->clock = [this] { return now.load(); };
    EXPECT_EQ(vpr::session::bind_session_clone(*held, kOrigin, root), (std::expected<void, std::string>{}));
    session_file = held->session_path;
    // Set after the bind, so the tests start signed in whatever the bind left here. A signed-out
    // peek would answer signed_out without reading a token.
    held->signed_out = false;
  }

  // The guard from lock().value() holds the runtime for as long as it lives. Used as a temporary
  // it is gone at the end of the statement, and the next send can take the lock.
  std::shared_ptr<vpr::ManagedPrRuntime> runtime() { return app().state<vpr::ManagedPrRuntime>(); }
  std::string account() { return veltrix_lib::git::credentials::repository_credential_account(kOrigin).value(); }
  // Answers both reads of a confirmed probe, the user and the repository, which is why the tests
  // count two requests for one probe.
  void answer_as_ann(bool is_private = true) {
    stand_in.on("GET", "/user", hosting::respond(200, std::string(kAnn), {{"X-OAuth-Scopes", "repo"}}));
    stand_in.on("GET", "/repos/acme/prompts", repository_record(is_private));
  }
  // Searches the event's whole JSON text and counts an event once, however often the text occurs
  // in it. A kind that is part of another kind's name would count both.
  int events_of(std::string_view kind) {
    int count = 0;
    for (const auto& event : test_app.events()) count += event.json.find(kind) != std::string::npos;
    return count;
  }
  // Returned by value, so the caller can compare it after the lock is gone.
  std::optional<ipc::dto::pr::PatProbeDto> status() { return runtime()->lock().value()->session_status; }
  // What the durable session record says of the sign-out.
  bool signed_out_on_disk() {
    const std::string text = read_file(session_file);
    // Without this check a record that lacks the key would pass for one that says the user is
    // signed in.
    EXPECT_NE(text.find("\"signed_out\""), std::string::npos) << text;
    // The match depends on the record being written with one space after the colon; any other
    // spacing would read as not signed out.
    return text.find("\"signed_out\": true") != std::string::npos;
  }

  veltrix::testing::GitRepos repos;
  hosting::HostingStandIn stand_in;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  // Atomic because a probe running on another thread can read it through the clock lambda. It
  // moves only when a test assigns it, so the reuse limit can be tested to the millisecond without
  // sleeping.
  std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1000h};
  std::filesystem::path session_file;
};

TEST_F(SessionProbe, ASignedOutPeekReadsNothingAndOnlyAConfirmedResumeSignsIn) {
  store->put(account(), "tok");
  runtime()->lock().value()->signed_out = true;
  // The first flag is the sign-out, the second the acceptance of a token that Git holds. Memory
  // and disk are set alike here because the test checks both after the failed resume.
  ASSERT_EQ(vpr::session::save_session_record(session_file, true, false), (std::expected<void, std::string>{}));
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"signed_out"})"}));
  // The store is not even opened, so the sign-out is decided before the token is looked up.
  EXPECT_EQ(store->opened(), 0);
  EXPECT_TRUE(stand_in.requests().empty());

  // A resume does read the token. The refusal must leave all three things as they were: the flag
  // in memory, the record on disk and the token in the store.
  stand_in.on("GET", "/user", hosting::respond(401, R"({"message":"Bad credentials"})"));
  EXPECT_EQ(send("resume_repository_session"), (Answer{true, R"({"status":"invalid"})"}));
  EXPECT_TRUE(runtime()->lock().value()->signed_out);
  EXPECT_TRUE(signed_out_on_disk());
  EXPECT_EQ(store->secret(account()), "tok");
}

TEST_F(SessionProbe, AConfirmedResumeEndsTheSignOutDurably) {
  store->put(account(), "tok");
  runtime()->lock().value()->signed_out = true;
  answer_as_ann();
  EXPECT_EQ(send("resume_repository_session"), (Answer{true, std::string(kConfirmed)}));
  EXPECT_FALSE(runtime()->lock().value()->signed_out);
  EXPECT_FALSE(signed_out_on_disk());
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, std::string(kConfirmed)}));
  // This event belongs to a sign-in with setup_pat; resuming with a stored token confirms the
  // account without announcing a new set-up.
  EXPECT_EQ(events_of("setup_complete"), 0);
}

TEST_F(SessionProbe, AFreshAccountIsReusedFor59Seconds) {
  store->put(account(), "tok");
  answer_as_ann();
  ASSERT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  ASSERT_EQ(stand_in.requests().size(), 2u);
  // The account is now 59.999 s old and still reused, so the request count stays at 2.
  now = now.load() + 59s + 999ms;
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  EXPECT_EQ(stand_in.requests().size(), 2u);
  // This makes the age exactly 60 s, which is no longer fresh: the limit itself is outside the
  // reuse. The probe reads the user and the repository again, 2 + 2 = 4 requests.
  now = now.load() + 1ms;
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  EXPECT_EQ(stand_in.requests().size(), 4u);
}

TEST_F(SessionProbe, EachAnswerOfGithubHasItsOutcome) {
  struct Case {
    std::string name;
    http::Reply user;
    http::Reply repository;
    std::string outcome;
  };
  // The header names only the gist scope. The last case shows that a missing repo scope does not
  // refuse the account when the repository itself can be read.
  const http::Reply ann = hosting::respond(200, std::string(kAnn), {{"X-OAuth-Scopes", "gist"}});
  // In the 403 and 404 cases the user is read successfully, so the outcome comes from the
  // repository. In the 401, 429 and garbage cases the repository would answer well, so it comes
  // from the user. The garbage body "[1]" is valid JSON, but an array where an object is needed.
  for (const Case& c : {
           Case{"401", hosting::respond(401, "{}"), repository_record(true), R"({"status":"invalid"})"},
           Case{"403", ann, hosting::respond(403, R"({"message":"no"})"),
                R"({"status":"github_failure","reason":"forbidden"})"},
           Case{"404", ann, hosting::respond(404, "{}"), R"({"status":"github_failure","reason":"not_found"})"},
           Case{"429", hosting::respond(429, "{}"), repository_record(true),
                R"({"status":"unreachable","reason":"rate_limit"})"},
           Case{"garbage", hosting::respond(200, "[1]"), repository_record(true),
                R"({"status":"unreachable","reason":"invalid_response"})"},
           Case{"without repo scope", ann, repository_record(true), std::string(kConfirmed)},
       }) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that no answer set for an earlier case can reach this one.
    hosting::HostingStandIn server;
    server.on("GET", "/user", c.user);
    server.on("GET", "/repos/acme/prompts", c.repository);
    // Put again before each probe, so the check at the end of the loop shows for each outcome by
    // itself that the token is kept, even after a 401.
    store->put(account(), "tok");
    runtime()->lock().value()->api_base = server.base();
    app().state<veltrix::platform::http::TestNetwork>()->resolve = server.network().resolve;
    EXPECT_EQ(send("peek_pat_status"), (Answer{true, c.outcome}));
    EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, c.outcome}));
    EXPECT_EQ(store->secret(account()), "tok");
    // An hour is far past the 60 s of reuse, so a case added after a confirmed one still reaches
    // its server.
    now = now.load() + 1h;
  }
  // The loop includes a 401, and even that raises no such event from a peek.
  EXPECT_EQ(events_of("auth_invalidated"), 0);
}

TEST_F(SessionProbe, NoTokenIsInvalidAndAnUnreachableServerSaysWhy) {
  // With an empty store the answer is the same invalid as for a refused token, but it is reached
  // without a request.
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"invalid"})"}));
  EXPECT_TRUE(stand_in.requests().empty());
  store->put(account(), "tok");
  {
    // Base and resolve both point to this server, so the connection gets as far as the
    // certificate. The block's end stops the server, while both settings stay as they are for the
    // last probe.
    hosting::HostingStandIn untrusted(hosting::Certificate::untrusted);
    runtime()->lock().value()->api_base = untrusted.base();
    app().state<veltrix::platform::http::TestNetwork>()->resolve = untrusted.network().resolve;
    EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"unreachable","reason":"certificate"})"}));
  }
  // The port of the stand-in just stopped: nothing listens there.
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"unreachable","reason":"network"})"}));
}

TEST_F(SessionProbe, ALegacyTokenIsAdoptedOnlyAfterAConfirmedProbe) {
  const std::filesystem::path claim = session_file.parent_path() / "legacy-github-credential-claim.json";
  // The legacy token sits under one fixed key that names no repository, unlike the key from
  // account().
  store->put("github-pat", "legacy");
  stand_in.on("GET", "/user", hosting::respond(401, "{}"));
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"invalid"})"}));
  // A refused token leaves no trace of an adoption: no claim file and no copy under the
  // repository's key. The next probe can therefore try the same token again.
  EXPECT_FALSE(std::filesystem::exists(claim));
  EXPECT_EQ(store->secret(account()), std::nullopt);

  hosting::HostingStandIn server;
  server.on("GET", "/user", hosting::respond(200, std::string(kAnn)));
  server.on("GET", "/repos/acme/prompts", repository_record(true));
  runtime()->lock().value()->api_base = server.base();
  app().state<veltrix::platform::http::TestNetwork>()->resolve = server.network().resolve;
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  // The claim records which account took the legacy token over, and the token is then found under
  // that account's key.
  EXPECT_EQ(read_file(claim), R"({"version":1,"account":")" + account() + R"("})");
  EXPECT_EQ(store->secret(account()), "legacy");
  EXPECT_TRUE(server.saw({{"GET", "/user"}, {"GET", "/repos/acme/prompts"}}));
}

TEST_F(SessionProbe, AnUnreadableClaimIsAStorageOutcomeAndAFailedMoveBindsNothing) {
  const std::filesystem::path claim = session_file.parent_path() / "legacy-github-credential-claim.json";
  store->put("github-pat", "legacy");
  answer_as_ann();
  write_file(claim, "{not json");
  // The claim is read before the server is asked, so a file that does not parse ends the probe
  // with no request, although the server would have confirmed the token.
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"unreachable","reason":"storage"})"}));
  EXPECT_TRUE(stand_in.requests().empty());

  std::filesystem::remove(claim);
  // Now the claim is gone and the server accepts the token, but it cannot be saved under the
  // repository's key. The command itself fails, with ok false, instead of answering with a status.
  store->fail({.save = true});
  EXPECT_EQ(send("peek_pat_status"), (Answer{false, R"("Could not save the repository credential")"}));
  EXPECT_FALSE(runtime()->lock().value()->bound_account);
  // The snapshot neither keeps the storage outcome of the first peek nor shows the account the
  // server would confirm.
  EXPECT_EQ(send("get_repository_session_snapshot"),
            (Answer{true, R"({"status":"unreachable","reason":"unavailable"})"}));
}

TEST_F(SessionProbe, ACredentialAwaitingAcceptanceIsReportedWithoutARequest) {
  const std::string url = "https://ado.example.test/tfs/coll/Proj/_git/prompts";
  repos.git(root, {"remote", "set-url", "origin", url});
  // The fourth field carries the Azure DevOps URL; for the GitHub origin above it is empty.
  const veltrix_lib::git::RepoOrigin azure{"Proj", "prompts", "main", url};
  {
    // The block ends the guard's life before the commands below are sent, since they need the
    // runtime themselves.
    auto held = runtime()->lock().value();
    ASSERT_EQ(vpr::session::bind_session_clone(*held, azure, root), (std::expected<void, std::string>{}));
    ASSERT_TRUE(held->git_token_unaccepted);
  }
  // No credential manager is installed here, so that is what Git cannot offer.
  const Answer missing{true, R"({"status":"azure_failure","reason":"gcm_missing"})"};
  EXPECT_EQ(send("peek_pat_status"), missing);
  EXPECT_EQ(send("resume_repository_session"), missing);
  // The fixture had cleared this flag. A token that was not accepted leaves the session signed
  // out, and a resume does not stand in for the acceptance.
  EXPECT_TRUE(runtime()->lock().value()->signed_out);
  // The clone now names the repository "other" while the session is still bound to "prompts". The
  // probe notices this from the clone alone, without a request.
  repos.git(root, {"remote", "set-url", "origin", "https://ado.example.test/tfs/coll/Proj/_git/other"});
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"azure_failure","reason":"repository_changed"})"}));
  EXPECT_TRUE(stand_in.requests().empty());
}

// A stand-in whose first GET /user waits until the test lets it go (5 s at most).
struct HeldUser {
  // The handler copies what it needs out of these shared pointers, so it does not depend on this
  // object staying alive.
  std::shared_ptr<std::promise<void>> go = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::atomic<int>> arrived = std::make_shared<std::atomic<int>>(0);
  // Install an object on one server only, because get_future throws when it is called a second
  // time. The shared future can be waited on from the handler, which is const.
  void install(hosting::HostingStandIn& server) {
    server.on([go = go->get_future().share(), arrived = arrived](const http::Request& request)
                  -> std::optional<http::Reply> {
      if (request.target == "/user") {
        // fetch_add returns the count before the increment: the first request gets 0 and waits,
        // the second gets 1 and is answered at once.
        if (arrived->fetch_add(1) == 0) (void)go.wait_for(5s);
        return hosting::respond(200, std::string(kAnn));
      }
      if (request.target == "/repos/acme/prompts") return repository_record(true);
      return std::nullopt;
    });
  }
  // Polls 500 times with 10 ms between, so about 5 s, and then returns without a failure. The
  // checks that follow have to notice a request that never came.
  void wait_for(int n) const {
    for (int i = 0; i < 500 && arrived->load() < n; ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST_F(SessionProbe, ASignOutDuringTheReadsEndsTheProbeAndRecordsNothing) {
  store->put(account(), "tok");
  HeldUser held_user;
  held_user.install(stand_in);
  // On a thread of its own, because send returns only with the answer, and that is held back by
  // the server.
  auto probe = std::async(std::launch::async, [&] { return send("peek_pat_status"); });
  // Makes sure the sign-out falls in the middle of the user read and not before the probe has
  // started.
  held_user.wait_for(1);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(send("logout_github"), (Answer{true, "null"}));
  EXPECT_EQ(probe.get(), (Answer{false, R"("The repository session changed")"}));
  // The server is released only after this line and would otherwise wait up to 5 s. An end within
  // 3 s therefore shows that the sign-out broke off the read, not that the reply arrived.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  held_user.go->set_value();
  EXPECT_EQ(status(), (ipc::dto::pr::PatProbeDto{ipc::dto::pr::PatProbeDto::SignedOut{}}));
  EXPECT_FALSE(runtime()->lock().value()->bound_account);
}

TEST_F(SessionProbe, OfTwoOverlappingProbesOnlyTheLaterRecords) {
  store->put(account(), "tok");
  answer_as_ann();
  ASSERT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  // Moves past the reuse, or both probes would be answered from the account just confirmed and
  // neither would reach the held server.
  now = now.load() + 1h;
  hosting::HostingStandIn server;
  HeldUser held_user;
  held_user.install(server);
  runtime()->lock().value()->api_base = server.base();
  app().state<veltrix::platform::http::TestNetwork>()->resolve = server.network().resolve;
  // Declared after the server, so if the test leaves early this future's destructor waits for the
  // probe while the server still exists.
  auto earlier = std::async(std::launch::async, [&] { return send("peek_pat_status"); });
  held_user.wait_for(1);
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, std::string(kConfirmed)}));
  // Taken after the later probe has recorded and before the earlier one is released, so any change
  // from here on could only come from the earlier one.
  const auto generation = runtime()->lock().value()->status_generation;
  held_user.go->set_value();
  // The overtaken probe still answers its caller with confirmed; the unchanged generation shows
  // that it recorded nothing.
  EXPECT_EQ(earlier.get(), (Answer{true, std::string(kConfirmed)}));
  EXPECT_EQ(runtime()->lock().value()->status_generation, generation);
}

TEST_F(SessionProbe, AnAdoptionWaitsForARunningWrite) {
  store->put(account(), "tok");
  answer_as_ann();
  vpr::WriteGateHandle gate = runtime()->lock().value()->write_gate;
  // While this hold lives the probe cannot finish. Put no ASSERT between the start of the probe
  // and the reset: an early return would destroy the future first, and its destructor would wait
  // with the write still held.
  auto write = vpr::try_hold_write(*gate);
  ASSERT_TRUE(write);
  auto probe = std::async(std::launch::async, [&] { return send("resume_repository_session"); });
  EXPECT_EQ(probe.wait_for(300ms), std::future_status::timeout);
  // This line can take the lock, so the waiting probe does not keep the runtime locked, and it has
  // not bound the account yet.
  EXPECT_FALSE(runtime()->lock().value()->bound_account);
  write.reset();
  EXPECT_EQ(probe.get(), (Answer{true, std::string(kConfirmed)}));
}

TEST_F(SessionProbe, TheSnapshotIsNullWhileClosing) {
  // Nothing has been probed, so there is no outcome to show and the answer is null, not an error.
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, "null"}));
  runtime()->lock().value()->signed_out = true;
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, R"({"status":"signed_out"})"}));
  // Closing outranks the sign-out: the flag set above is still true, yet the snapshot goes back to
  // null.
  runtime()->lock().value()->closing = true;
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, "null"}));
  // Still closing at the commit: no outcome may be recorded, and the snapshot has none.
  EXPECT_EQ(send("peek_pat_status"), (Answer{false, R"("The repository session changed. Retry authentication.")"}));
}

TEST_F(SessionProbe, APoisonedRuntimeLeavesTheSnapshotUnavailable) {
  testing::poison(*runtime());
  // The failure is an error answer with ok false, so it cannot be mistaken for the null of a
  // session without an outcome.
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{false, R"("Session state unavailable")"}));
}

TEST_F(SessionProbe, AnAcceptedSignInEndsTheSignOutDurablyAndWakesThePoller) {
  answer_as_ann();
  runtime()->lock().value()->signed_out = true;
  ASSERT_EQ(vpr::session::save_session_record(session_file, true, false), (std::expected<void, std::string>{}));
  // The try_take that follows removes a wake that may already be pending, so the one found after
  // the sign-in must come from the sign-in.
  auto wake = runtime()->lock().value()->poll_notify;
  (void)wake->try_take();
  // The sign-in answers with the bare user, without the status around it that a probe gives; the
  // snapshot afterwards has the usual confirmed form.
  EXPECT_EQ(send("setup_pat", R"({"pat":"ghp_new"})"),
            (Answer{true, R"({"account_id":"42","login":"ann","avatar_url":"u"})"}));
  EXPECT_EQ(store->secret(account()), "ghp_new");
  EXPECT_FALSE(signed_out_on_disk());
  EXPECT_FALSE(runtime()->lock().value()->signed_out);
  EXPECT_TRUE(wake->try_take());
  EXPECT_EQ(events_of("setup_complete"), 1);
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, std::string(kConfirmed)}));
}

TEST_F(SessionProbe, ASignInWhoseStoreFailsLeavesTheSessionClosed) {
  answer_as_ann();
  store->fail({.save = true});
  EXPECT_EQ(send("setup_pat", R"({"pat":"ghp_new"})"), (Answer{false, R"("session_incomplete")"}));
  // The fixture began signed in. GitHub accepts the token, but since it could not be stored the
  // session is closed both on disk and in memory.
  EXPECT_TRUE(signed_out_on_disk());
  EXPECT_TRUE(runtime()->lock().value()->signed_out);
  EXPECT_EQ(events_of("setup_interrupted"), 1);
  EXPECT_EQ(events_of("setup_complete"), 0);
  // The signed_out flag is set, yet the snapshot tells this case apart from an ordinary sign-out.
  EXPECT_EQ(send("get_repository_session_snapshot"), (Answer{true, R"({"status":"connection_incomplete"})"}));
  EXPECT_NE(read_file(runtime()->lock().value()->log_path).find("setup_interrupted"), std::string::npos);
}

TEST_F(SessionProbe, ARefusedSignInAdmissionIsItsCategoryAndLogsNothing) {
  answer_as_ann();
  // Uses call instead of send to pass a context header of its own, one that does not match the
  // mounted repository.
  EXPECT_EQ(call(app(), ipc::command_table(), "setup_pat", R"({"pat":"ghp_new"})", {{"x-veltrix-repository-context", "stale"}}),
            (Answer{false, R"("repository_changed")"}));
  {
    // The lease lasts until the end of the block. A sign-in that meets it is answered busy at once
    // and does not wait for it.
    auto exclusive = veltrix_lib::repository_access::try_exclusive_lease(app());
    ASSERT_THAT(exclusive, Succeeds());
    EXPECT_EQ(send("setup_pat", R"({"pat":"ghp_new"})"), (Answer{false, R"("busy")"}));
  }
  app().state<veltrix_lib::data_folder::boot::BootRecovery>()->set();
  EXPECT_EQ(send("setup_pat", R"({"pat":"ghp_new"})"), (Answer{false, R"("unavailable")"}));
  app().state<veltrix_lib::data_folder::boot::BootRecovery>()->clear();
  // These hold for all three refusals together: admission comes before the token is sent, stored
  // or reported in an event.
  EXPECT_TRUE(stand_in.requests().empty());
  EXPECT_TRUE(test_app.events().empty());
  EXPECT_EQ(store->secret(account()), std::nullopt);
}

// An Azure DevOps Server clone: Git holds "s3cret" for it through a credential manager
// that only answers "--version" and the home's credential helper.
class AzureSessionProbe : public DataFolderTest {
 protected:
  AzureSessionProbe() {
    lib::events::mount_events(app(), lib::application_events());
    veltrix::testing::write_file(tools / "git-credential-manager", "#!/bin/sh\necho 2.6.0\n");
    // Git runs a helper with get, store or erase as its argument. Only get prints the two lines;
    // for the others the script prints nothing and ends with a failure status.
    veltrix::testing::write_file(tools / "helper", "#!/bin/sh\n[ \"$1\" = get ] && printf 'username=ann\\npassword=s3cret\\n'\n");
    for (const char* name : {"git-credential-manager", "helper"}) {
      // A file written as plain text is not executable, and Git could not run either script
      // without this.
      std::filesystem::permissions(tools / name, std::filesystem::perms::owner_all);
    }
    // The leading "!" makes Git run the value as a shell command, with the operation added at the
    // end, so the script's full path can be used.
    write_file(dir / "home/.gitconfig", "[credential]\n\thelper = \"!" + (tools / "helper").string() + "\"\n");
    // The tools folder comes first so that this credential manager is the one found; the system
    // folders stay for git and sh.
    env.set("PATH", tools.string() + ":/usr/bin:/bin");
    std::filesystem::remove_all(root / ".git");
    repos.git(root, {"init", "-q", "-b", "main"});
    repos.git(root, {"remote", "add", "origin", ado.clone_url()});
    load();
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(ado.server.network()));
  }
  // Binds the clone; `accepted` says whether the user accepted the token Git holds.
  void bind(bool accepted) {
    auto held = app().state<vpr::ManagedPrRuntime>()->lock().value();
    // The first bind gives the session its path, the record is saved there, and the second bind
    // picks up the acceptance from it. With a single bind the saved flag would not reach
    // git_token_unaccepted.
    ASSERT_EQ(vpr::session::bind_session_clone(*held, origin, root), (std::expected<void, std::string>{}));
    ASSERT_EQ(vpr::session::save_session_record(held->session_path, false, accepted),
              (std::expected<void, std::string>{}));
    ASSERT_EQ(vpr::session::bind_session_clone(*held, origin, root), (std::expected<void, std::string>{}));
    ASSERT_EQ(held->git_token_unaccepted, !accepted);
  }

  veltrix::testing::GitRepos repos;
  veltrix::azure_devops::testing::DevOpsStandIn ado;
  std::filesystem::path tools = dir / "tools";
  // Has to stay below ado: members are initialised in the order of their declaration, and this one
  // asks ado for its URL.
  veltrix_lib::git::RepoOrigin origin{"proj", "repo", "main", ado.clone_url()};
};

TEST_F(AzureSessionProbe, AnUnacceptedTokenIsNotAcceptedForBothCommandsWithoutARequest) {
  bind(false);
  const Answer not_accepted{true, R"({"status":"azure_failure","reason":"not_accepted"})"};
  EXPECT_EQ(send("peek_pat_status"), not_accepted);
  EXPECT_EQ(send("resume_repository_session"), not_accepted);
  // The record saved by bind says the user is not signed out, yet an unaccepted token keeps the
  // session closed, and the resume does not open it.
  EXPECT_TRUE(app().state<vpr::ManagedPrRuntime>()->lock().value()->signed_out);
  EXPECT_TRUE(ado.server.requests().empty());
}

TEST_F(AzureSessionProbe, AnAcceptedTokenIsConfirmedOrRejectedByTheServer) {
  bind(true);
  const std::string uuid = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  const std::string repository = std::string(veltrix::azure_devops::testing::kRepositoryPath) + "?api-version=7.0";
  const std::string connection_data = "/tfs/coll/_apis/connectionData?api-version=7.0-preview";
  // Shared and atomic because the test changes it while the server's handler, which holds a copy
  // of the pointer, reads it.
  auto rejected = std::make_shared<std::atomic<bool>>(false);
  ado.server.on([=](const http::Request& request) -> std::optional<http::Reply> {
    if (rejected->load()) return hosting::respond(401, "");
    // The target is compared with its query, so a request with another api-version would match
    // neither branch.
    if (request.target == connection_data) {
      return hosting::respond(200, R"({"authenticatedUser":{"id":")" + uuid + R"(","displayName":"Ann"}})");
    }
    if (request.target == repository) {
      return hosting::respond(200, R"({"id":")" + uuid + R"(","name":"repo","defaultBranch":"refs/heads/main"})");
    }
    return std::nullopt;
  });
  Answer confirmed = send("peek_pat_status");
  ASSERT_TRUE(confirmed.ok) << confirmed.json;
  // Only the beginning is fixed: the status, and an account id taken from the connection data. The
  // display fields after it are left open.
  EXPECT_TRUE(confirmed.json.starts_with(R"({"status":"confirmed","user":{"account_id":")" + uuid))
      << confirmed.json;
  EXPECT_EQ(send("get_repository_session_snapshot"), confirmed);
  rejected->store(true);
  // Past the reuse of the fresh account.
  app().state<vpr::ManagedPrRuntime>()->lock().value()->clock = [] { return std::chrono::steady_clock::now() + 1h; };
  // The same stored acceptance no longer helps once the server answers 401. For Azure DevOps that
  // is a failure with the reason rejected, where GitHub's 401 gives invalid.
  EXPECT_EQ(send("peek_pat_status"), (Answer{true, R"({"status":"azure_failure","reason":"rejected"})"}));
}

}  // namespace
}  // namespace veltrix_lib::testing
