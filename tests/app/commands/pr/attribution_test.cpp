// The pick among attribution candidates on a bound session against the GitHub stand-in:
// answered as it was built it is saved and wakes the poller; the re-check gives up with access_failed once its time limit passes, and a runtime
// lock poisoned while the checks ran is answered session_changed, the lock left free.
#include "app/commands/pr/attribution.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/pr/poll_fixture.hpp"
#include "app/repository/access.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"
#include "support/hosting/held_request.hpp"

namespace veltrix_lib::commands::pr::attribution {
namespace {

using namespace std::chrono_literals;
using veltrix_lib::pr::polling::fixture::PollFixture;
using veltrix_lib::pr::polling::fixture::pull_json;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
namespace dto = ipc::dto::pr_attribution;
using Result = PrAttributionSelectionResultDto;

constexpr std::string_view kPath = "prompts/p.md";

class AttributionPick : public ::testing::Test {
 protected:
  // Leaves a bound session with one open choice. The guard lives to the end of the constructor, so
  // it is released before a test takes the lock.
  AttributionPick() {
    f.mount();
    f.bind();
    auto held = f.runtime->lock().value();
    held->attribution_reconciled = true;
    const std::string hash = veltrix::file_hash_for_sync("p\n");
    // Both candidates share title and hash and differ in number and branch, so the content alone
    // cannot settle the pick. The hash is of the same text that answer_checks() serves.
    held->attribution_choices[std::string(kPath)] = {
        "r1", {{dto::PrAttributionCandidateDto{1, "T", "veltrix/ann/x1"}, hash},
               {dto::PrAttributionCandidateDto{2, "T", "veltrix/ann/x2"}, hash}}};
  }

  // Picks candidate 1 of "r1" and runs the task to its result. The lease is moved into the command
  // as its admission, so each call takes a new one.
  Result pick(std::chrono::milliseconds limit = 120s) {
    auto lease = repository_access::read_lease(f.app());
    EXPECT_TRUE(lease.has_value());
    repository_access::AdmissionOutcome admission{*lease};
    return veltrix_lib::testing::run_task(
        f.app(), select_attribution_within(std::move(admission), f.app(),
                                           dto::PrAttributionSelectionDto{std::string(kPath), "r1", 1}, limit));
  }

  // Every read of the re-check answered as the candidate was built.
  void answer_checks() {
    // The pull request itself is not answered here, so a test can hold that read back. The blob id
    // "s1" must match the one in the contents answer below.
    f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100",
                  hosting::respond(200, R"([{"filename":"prompts/p.md","sha":"s1","status":"modified"}])"));
    // The ref is the branch of candidate 1, and the decoded content hashes to the value stored
    // with the candidate.
    f.stand_in.on("GET", "/repos/o/r/contents/prompts/p.md?ref=veltrix/ann/x1",
                  hosting::respond(200, R"({"sha":"s1","encoding":"base64","content":")" +
                                            veltrix::base64_encode("p\n") + R"("})"));
  }

  PollFixture f;
};

TEST_F(AttributionPick, AnsweredAsBuiltThePickIsSavedAndWakesThePoller) {
  f.stand_in.on("GET", "/repos/o/r/pulls/1", hosting::respond(200, pull_json(1)));
  answer_checks();
  // Any wake left from binding is taken first. Otherwise the check after the pick could pass on an
  // old one.
  std::shared_ptr<lib::PollWake> wake = f.runtime->lock().value()->poll_notify;
  (void)wake->try_take();
  EXPECT_EQ(pick(), Result::Applied);
  EXPECT_TRUE(wake->try_take());
  auto held = f.runtime->lock().value();
  // The saved state joins the number of the picked candidate with the hash it was offered with.
  EXPECT_EQ(held->files.at(std::string(kPath)),
            (veltrix_lib::pr::pr_state::FilePrState{1, veltrix::file_hash_for_sync("p\n"), false}));
  // Once applied, the open choice is gone and cannot be picked a second time.
  EXPECT_FALSE(held->attribution_choices.contains(std::string(kPath)));
}

TEST_F(AttributionPick, AReCheckPastItsLimitIsAccessFailed) {
  // Holds back the answer to the first read, so the re-check can end only through its time limit.
  hosting::HeldRequest held(f.stand_in, "/repos/o/r/pulls/1", hosting::respond(200, pull_json(1)));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(pick(300ms), Result::AccessFailed);
  // Far above the 300 ms given, to allow for a slow machine, and far below the default of 120 s,
  // so passing shows that the short limit was used.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // Giving up must save nothing for the file.
  EXPECT_FALSE(f.runtime->lock().value()->files.contains(std::string(kPath)));
}

TEST_F(AttributionPick, ALockPoisonedDuringTheChecksIsSessionChangedAndStaysFree) {
  f.stand_in.on("GET", "/repos/o/r/pulls/1", hosting::respond(200, pull_json(1)));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100",
                hosting::respond(200, R"([{"filename":"prompts/p.md","sha":"s1","status":"modified"}])"));
  // The last read of the checks poisons the runtime, as a fault elsewhere would.
  f.stand_in.on([&](const http::Request& request) -> std::optional<http::Reply> {
    // Returning nothing leaves the request to the routes set above, so the earlier reads are
    // answered normally.
    if (!request.target.starts_with("/repos/o/r/contents/prompts/p.md")) return std::nullopt;
    // Runs while the command waits for this reply, after its earlier use of the runtime, so the
    // damage shows only when it locks again to save.
    veltrix_lib::testing::poison(*f.runtime);
    return hosting::respond(200, R"({"sha":"s1","encoding":"base64","content":")" + veltrix::base64_encode("p\n") +
                                     R"("})");
  });
  EXPECT_EQ(pick(), Result::SessionChanged);
  // Taken on another thread, so that a lock still held shows up as a timeout of the wait below.
  auto again = std::async(std::launch::async, [&] { return f.runtime->lock().has_value(); });
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
  // The lock can be reached but is still poisoned, so it yields no value. The command has not
  // cleared that state.
  EXPECT_FALSE(again.get());
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::attribution
