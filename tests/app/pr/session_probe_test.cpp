// The corroboration of a git authentication suspicion against the GitHub stand-in, with
// an in-memory credential store and a clock of the test's own: which suspicions are
// checked at all, what each answer does, and the requests it abandons.
#include "app/pr/session_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/boot/setup.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/events.hpp"
#include "app/pr/session.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::session_probe {
namespace {

using namespace std::chrono_literals;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
using veltrix::testing::MemoryCredentialStore;

// With no URL in the fourth member this is a GitHub origin, the kind whose suspicions are checked.
// The first test puts a URL there to get a session that isn't.
const git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};
constexpr std::string_view kAnn = R"({"login":"ann","id":42,"avatar_url":"u"})";

asio::awaitable<int> resolved(lib::App& app) {
  co_await resolve_git_auth_suspect(app);
  co_return 0;
}

struct SuspectApp {
  testing::TestApp test_app;
  veltrix::testing::TempDir dir;
  hosting::HostingStandIn stand_in;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<ManagedPrRuntime> runtime;
  // Time stands still until a test stores a new value. It is atomic because resolve_later() reads
  // it on another thread while the test moves it, and shared because the runtime's clock keeps its
  // own reference.
  std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> now =
      std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::time_point{} + 1h);

  SuspectApp() {
    lib::events::mount_events(app(), lib::application_events());
    // Placed under its interface type, while the fixture keeps the concrete pointer to the same
    // object so it can add credentials.
    app().manage(std::static_pointer_cast<git::credentials::CredentialStore>(store));
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(stand_in.network()));
    runtime = app().manage(std::make_shared<ManagedPrRuntime>(
        build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
    // This lock lasts until the constructor ends. The helpers below each take their own, so none
    // of them may be called from here.
    auto held = runtime->lock().value();
    held->api_base = stand_in.base();
    held->origin = kOrigin;
    held->clock = [now = now] { return now->load(); };
    // The account name is derived from the same origin as the session, so the check finds "tok" as
    // this repository's token.
    store->put(git::credentials::repository_credential_account(kOrigin).value(), "tok");
  }
  lib::App& app() { return test_app.app(); }
  // The lock is a temporary released at the end of the statement, so resolve() can take it
  // afterwards.
  void suspect(std::string message = "fatal: Authentication failed") {
    runtime->lock().value()->auth_suspect = std::move(message);
  }
  void resolve() { testing::run_task(app(), resolved(app())); }
  // Runs the check on a thread of its own, so that the test can act while the request is open. The
  // future of std::async waits in its destructor, so it has to be declared after the fixture that
  // the thread uses.
  std::future<void> resolve_later() {
    return std::async(std::launch::async, [this] { resolve(); });
  }
  // Counts events whose JSON contains the text anywhere; an event that holds it twice still counts
  // once.
  int events_of(std::string_view kind) {
    int count = 0;
    for (const auto& event : test_app.events()) count += event.json.find(kind) != std::string::npos;
    return count;
  }
  bool has_suspect() { return runtime->lock().value()->auth_suspect.has_value(); }
};

// Three rounds: no suspicion, a signed-out session, and an origin that isn't GitHub. In the last
// two the suspicion is dropped without being checked, so it can't surface again later.
TEST(ResolveGitAuthSuspect, OnlyAGithubSessionWithASuspicionIsChecked) {
  SuspectApp a;
  a.resolve();
  a.suspect();
  a.runtime->lock().value()->signed_out = true;
  a.resolve();
  EXPECT_FALSE(a.has_suspect());
  a.runtime->lock().value()->signed_out = false;
  // The URL in the fourth member is what takes this session out of the GitHub check; the sign-out
  // was undone just before, so it can't be the cause.
  a.runtime->lock().value()->origin = git::RepoOrigin{"P", "r", "main", "https://ado.example.test/c/P/_git/r"};
  a.suspect();
  a.resolve();
  EXPECT_FALSE(a.has_suspect());
  // Checked once at the end, so it covers all three rounds.
  EXPECT_TRUE(a.stand_in.requests().empty());
}

// A 401 blocks the session and sends one event. The second round still asks the server, hence two
// requests, but the session is already blocked and no second event follows.
TEST(ResolveGitAuthSuspect, ARejectedTokenInvalidatesTheSessionOnce) {
  SuspectApp a;
  a.stand_in.on("GET", "/user", hosting::respond(401, R"({"message":"Bad credentials"})"));
  for (int i = 0; i < 2; ++i) {
    a.suspect();
    a.resolve();
  }
  EXPECT_EQ(a.events_of("auth_invalidated"), 1);
  EXPECT_TRUE(a.runtime->lock().value()->auth_blocked);
  EXPECT_EQ(a.stand_in.requests().size(), 2u);
}

TEST(ResolveGitAuthSuspect, AValidTokenBindsTheAccountAndTellsOnce) {
  SuspectApp a;
  a.stand_in.on("GET", "/user", hosting::respond(200, std::string(kAnn)));
  a.suspect();
  a.resolve();
  EXPECT_EQ(a.runtime->lock().value()->bound_account->user.login, "ann");
  // An ASSERT, because the loop below checks nothing when there is no such event.
  ASSERT_EQ(a.events_of("pr_polled_failed"), 1);
  for (const auto& event : a.test_app.events()) {
    if (event.json.find("pr_polled_failed") != std::string::npos) {
      // Despite its kind, the event reports no error: the text is empty and it is marked
      // transient.
      EXPECT_NE(event.json.find(R"("error":"","transient":true)"), std::string::npos) << event.json;
    }
  }
  // Without this reset the account from the first round would satisfy the check below, even if the
  // second round bound nothing.
  a.runtime->lock().value()->bound_account.reset();
  a.suspect();
  a.resolve();
  EXPECT_TRUE(a.runtime->lock().value()->bound_account);
  EXPECT_EQ(a.events_of("pr_polled_failed"), 1);
  EXPECT_EQ(a.events_of("auth_invalidated"), 0);
}

// A 403, a 404 and a dropped connection say nothing certain about the token. The suspicion is used
// up, but the session is neither bound nor blocked and no event of any kind is sent.
TEST(ResolveGitAuthSuspect, OtherFailuresHaveNoEffect) {
  for (const http::Reply& reply : {hosting::respond(403, "{}"), hosting::respond(404, "{}"), hosting::close_connection()}) {
    // A new application for each reply, so that no state or event carries over from the one
    // before.
    SuspectApp a;
    a.stand_in.on("GET", "/user", reply);
    a.suspect();
    a.resolve();
    EXPECT_FALSE(a.has_suspect());
    EXPECT_FALSE(a.runtime->lock().value()->bound_account);
    EXPECT_FALSE(a.runtime->lock().value()->auth_blocked);
    EXPECT_TRUE(a.test_app.events().empty());
  }
}

// GET /user waits until the test lets it go (5 s at most), then answers 401.
struct StalledUser {
  // Shared with the test, which releases the reply through it. The handler holds only the future,
  // so a promise destroyed without a value also ends its wait.
  std::shared_ptr<std::promise<void>> go = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::atomic<bool>> arrived = std::make_shared<std::atomic<bool>>(false);
  explicit StalledUser(hosting::HostingStandIn& server) {
    // A shared_future can be copied along with the handler and waited on by more than one request.
    // The captured references keep both objects alive for a request that outlasts this struct.
    server.on([go = go->get_future().share(), arrived = arrived](const http::Request&) -> std::optional<http::Reply> {
      // Set before the wait begins, so a test that sees it knows the request is open and
      // unanswered.
      arrived->store(true);
      (void)go.wait_for(5s);
      return hosting::respond(401, "{}");
    });
  }
  // Polls for at most 500 × 10 ms = 5 s of real time, then returns without reporting whether the
  // request came.
  void wait() const {
    for (int i = 0; i < 500 && !arrived->load(); ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST(ResolveGitAuthSuspect, AStalledOrOvertakenRequestIsAbandoned) {
  struct Case {
    std::string name;
    std::function<void(SuspectApp&, std::future<void>&)> overtake;
  };
  const auto past_the_limit = [](SuspectApp& a, std::future<void>& resolving) {
    *a.now = a.now->load() + 9s;
    // At 9 s on the test clock the request must still be open; the next second makes 10 s and ends
    // it. The 100 ms are real time, in which a limit set too low would show.
    EXPECT_EQ(resolving.wait_for(100ms), std::future_status::timeout);
    *a.now = a.now->load() + 1s;
  };
  // Here the test clock doesn't move, so only the changed epoch can end the wait.
  const auto session_switch = [](SuspectApp& a, std::future<void>&) {
    session::advance_session_epoch(*a.runtime->lock().value());
  };
  for (const Case& c : {Case{"past the limit", past_the_limit}, Case{"a session switch", session_switch}}) {
    SCOPED_TRACE(c.name);
    SuspectApp a;
    StalledUser user(a.stand_in);
    a.suspect();
    auto resolving = a.resolve_later();
    // The session may be overtaken only once the request is open; otherwise the check could start
    // with the new epoch or time already in place.
    user.wait();
    c.overtake(a, resolving);
    // The handler holds its answer for up to 5 s, so being ready within 3 s means that the request
    // was given up, not answered.
    EXPECT_EQ(resolving.wait_for(3s), std::future_status::ready);
    // The late 401 changes nothing.
    user.go->set_value();
    EXPECT_FALSE(a.runtime->lock().value()->auth_blocked);
    EXPECT_EQ(a.events_of("auth_invalidated"), 0);
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::session_probe
