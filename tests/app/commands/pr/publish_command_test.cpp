// The command layer of the publishing commands around a stand-in flow: a refused
// admission or an unreadable runtime answers its category before the flow and logs
// nothing; the flow holds the lease and gets the stamp, and its outcome comes back as it
// was; a failure answers its category alone, after one `pr_push_failed` and, for a 401
// of the captured session only, one `auth_invalidated`.
#include "app/commands/pr/publish_command.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/ipc/dto/pr_outcomes.hpp"
#include "app/lib/events.hpp"
#include "app/pr/log.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

namespace fs = std::filesystem;
namespace dto = ipc::dto::pr;
using repository_access::AdmissionFailure;
using repository_access::AdmissionOutcome;
using veltrix_lib::pr::ManagedPrRuntime;
using veltrix_lib::pr::SessionStamp;
using veltrix_lib::pr::create::PublicationError;
using Answer = std::expected<dto::PrCreateOutcomeDto, PrPublicationFailure>;
using FlowResult = std::expected<dto::PrCreateOutcomeDto, PublicationError>;

// Runs the publication command over a flow lambda and checks three things: the answer, the log
// file on disk and the events sent to the app. The runtime keeps its files in a temporary
// directory and starts at session epoch 3 and status generation 5, the pair a flow must find in
// its grant. `run` counts each entry into the flow and drives the coroutine to its end, so a test
// can inspect the results directly afterwards. `kinds` reads the log back from the file, not from
// memory.
struct LayerApp {
  testing::TestApp test_app;
  veltrix::testing::TempDir dir;
  std::shared_ptr<ManagedPrRuntime> runtime;
  int flow_runs = 0;

  LayerApp() {
    lib::events::mount_events(app(), lib::application_events());
    runtime = app().manage(std::make_shared<ManagedPrRuntime>(veltrix_lib::pr::build_pr_runtime(
        dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
    // The two numbers differ, so a stamp with its fields swapped would not compare equal. The lock
    // is held until the constructor ends, which is before any test needs the runtime.
    auto held = runtime->lock().value();
    held->session_epoch = 3;
    held->status_generation = 5;
  }
  lib::App& app() { return test_app.app(); }

  // Takes a real shared lease from the app, which then travels inside the admission. `value()`
  // throws if no lease is given, so a broken setup ends the test here.
  AdmissionOutcome admitted() { return AdmissionOutcome{repository_access::read_lease(app()).value()}; }

  // Runs the layer over a flow that answers `result`; `during` runs inside the flow.
  Answer run(AdmissionOutcome admission, std::uint32_t pr_number, FlowResult result,
             std::function<void(const PublicationGrant&)> during = {}) {
    // The captures live in the closure and not in the coroutine's frame, so the closure has to
    // outlive the coroutine; it is moved into the command for that reason. The grant is taken by
    // value, so the frame owns it until the flow is done.
    auto flow = [this, result = std::move(result), during = std::move(during)](
                    PublicationGrant grant) -> asio::awaitable<FlowResult> {
      // Counted before anything else, so a count of 0 proves that the flow was never entered.
      ++flow_runs;
      // The default `during` is an empty function, and calling one would throw.
      if (during) during(grant);
      co_return result;
    };
    return testing::run_task(app(), run_publication_command<dto::PrCreateOutcomeDto>(std::move(admission), app(),
                                                                                      pr_number, std::move(flow)));
  }

  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    const auto rows = veltrix_lib::pr::log::read_pr_log_entries(dir / "pr-log.json").value();
    for (const auto& row : rows) {
      out.emplace_back(ipc::dto::pr_events::kind_name(row.event));
    }
    return out;
  }
};

// The refusal tests pass this success as the flow's result too: if the flow ran after all, the
// answer would be a success and the comparison with the failure would fail.
const dto::PrCreateOutcomeDto kAlreadyRunning{dto::outcome::AlreadyRunning{}};

TEST(PublicationCommand, ARefusedAdmissionAnswersItsCategoryAndRunsNothing) {
  for (auto [reason, category] : {std::pair{AdmissionFailure::Busy, PrPublicationFailure::Busy},
                                  std::pair{AdmissionFailure::Stale, PrPublicationFailure::RepositoryChanged},
                                  std::pair{AdmissionFailure::Recovery, PrPublicationFailure::RepositoryUnavailable}}) {
    // A fresh app for each reason keeps one pass's log and events out of the next.
    LayerApp a;
    EXPECT_EQ(a.run(AdmissionOutcome{std::unexpected(reason)}, 0, kAlreadyRunning), Answer(std::unexpected(category)));
    EXPECT_EQ(a.flow_runs, 0);
    EXPECT_TRUE(a.test_app.events().empty());
    EXPECT_FALSE(fs::exists(a.dir / "pr-log.json"));
  }
}

TEST(PublicationCommand, AnUnreadableRuntimeAnswersStorageBeforeTheFlow) {
  LayerApp a;
  // The admission is good here, so the `Storage` answer comes from the runtime's lock and not from
  // the lease.
  testing::poison(*a.runtime);
  EXPECT_EQ(a.run(a.admitted(), 0, kAlreadyRunning), Answer(std::unexpected(PrPublicationFailure::Storage)));
  EXPECT_EQ(a.flow_runs, 0);
  EXPECT_TRUE(a.test_app.events().empty());

  testing::TestApp bare;  // no runtime placed
  // `LayerApp` always places a runtime, so this half calls the command directly. A missing runtime
  // gives the same category as a poisoned one.
  auto flow = [](PublicationGrant) -> asio::awaitable<FlowResult> { co_return kAlreadyRunning; };
  EXPECT_EQ(testing::run_task(bare.app(), run_publication_command<dto::PrCreateOutcomeDto>(
                                              AdmissionOutcome{repository_access::read_lease(bare.app()).value()},
                                              bare.app(), 0, std::move(flow))),
            Answer(std::unexpected(PrPublicationFailure::Storage)));
}

TEST(PublicationCommand, TheFlowHoldsTheLeaseWithTheStampAndItsOutcomeComesBackUnchanged) {
  LayerApp a;
  // Starts as true so that the check below also fails when the callback never runs.
  bool exclusive_during = true;
  const Answer answer = a.run(a.admitted(), 0, kAlreadyRunning, [&](const PublicationGrant& grant) {
    EXPECT_EQ(grant.stamp, (SessionStamp{3, 5}));
    // A shared lease is still out at this point, so the exclusive one must be refused. Had it been
    // granted, it would be a temporary that ends with this statement.
    exclusive_during = repository_access::try_exclusive_lease(a.app()).has_value();
  });
  EXPECT_EQ(answer, Answer(kAlreadyRunning));
  EXPECT_FALSE(exclusive_during);
  EXPECT_TRUE(repository_access::try_exclusive_lease(a.app()).has_value());  // given back with the flow
  EXPECT_TRUE(a.test_app.events().empty());
  EXPECT_FALSE(fs::exists(a.dir / "pr-log.json"));
}

TEST(PublicationCommand, AFailureAnswersItsCategoryAfterOnePushFailure) {
  struct Case {
    PublicationError error;
    PrPublicationFailure category;
  };
  const std::vector<Case> cases{
      {{PublicationError::Validation{"Bucket 1 has no title."}}, PrPublicationFailure::Validation},
      {{PublicationError::Categorized{PrPublicationFailure::AccessRequired, "Origin not detected."}},
       PrPublicationFailure::AccessRequired},
      {{PublicationError::Repository{PrPublicationFailure::RateLimit, "rate limit: too low (100; 132)"}},
       PrPublicationFailure::RateLimit},
      {{PublicationError::Repository{PrPublicationFailure::Network, "network: refused"}},
       PrPublicationFailure::Network},
      {{PublicationError::Storage{"save_state failed: disk full"}}, PrPublicationFailure::Storage},
  };
  for (const Case& c : cases) {
    // Names the failing case by its full message, which the answer itself does not carry.
    SCOPED_TRACE(c.error.message());
    LayerApp a;
    EXPECT_EQ(a.run(a.admitted(), 42, std::unexpected(c.error)), Answer(std::unexpected(c.category)));
    EXPECT_EQ(a.kinds(), std::vector<std::string>{"pr_push_failed"});
    const auto sent = a.test_app.events();
    ASSERT_EQ(sent.size(), 1u);
    // The event names pull request 42 but its error is empty: a text such as "save_state failed:
    // disk full" stays out of what is sent.
    EXPECT_NE(sent[0].json.find(R"("kind":"pr_push_failed","pr_number":42,"error":"","transient":false)"),
              std::string::npos)
        << sent[0].json;
    // Only an authentication failure may block the session; none of these categories does.
    EXPECT_FALSE(a.runtime->lock().value()->auth_blocked);
  }
}

TEST(PublicationCommand, ARejectedTokenInvalidatesTheCapturedSessionOnceBeforeThePushFailure) {
  const PublicationError rejected{PublicationError::Authentication{"auth: Bad credentials"}};
  LayerApp a;
  EXPECT_EQ(a.run(a.admitted(), 0, std::unexpected(rejected)), Answer(std::unexpected(PrPublicationFailure::Rejected)));
  // The order matters: the session is invalidated first, then the push failure is recorded.
  EXPECT_EQ(a.kinds(), (std::vector<std::string>{"auth_invalidated", "pr_push_failed"}));
  EXPECT_TRUE(a.runtime->lock().value()->auth_blocked);
  const auto sent = a.test_app.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].json.find(R"("pr_number":0,"error":"","transient":false)"), std::string::npos);

  // The session changed while the flow ran: the stale 401 blocks nothing.
  LayerApp b;
  // The flow starts with stamp {3, 5} and the callback moves the runtime to {3, 6}. The 401 then
  // belongs to an older session, so the answer is still `Rejected` and the push failure is still
  // logged, but the newer session stays usable.
  EXPECT_EQ(b.run(b.admitted(), 0, std::unexpected(rejected),
                  [&](const PublicationGrant&) { b.runtime->lock().value()->status_generation = 6; }),
            Answer(std::unexpected(PrPublicationFailure::Rejected)));
  EXPECT_EQ(b.kinds(), std::vector<std::string>{"pr_push_failed"});
  EXPECT_FALSE(b.runtime->lock().value()->auth_blocked);
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::lifecycle
