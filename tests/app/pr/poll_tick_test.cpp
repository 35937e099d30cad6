// The polling tick against the GitHub stand-in: what it announces, how it counts and
// reports failed cycles (each failure kind once per episode in the background), its
// time limit, a 401 and the ticks it skips; and the poller that runs it.
#include "app/pr/polling.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/data_folder/boot.hpp"
#include "app/lib/call_record.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using veltrix::testing::Succeeds;

using fixture::kOpenPulls;
using fixture::PollFixture;
namespace hosting = fixture::hosting;
using namespace std::chrono_literals;

std::string refresh_complete(std::uint32_t failures) {
  return "\"consecutive_failures\":" + std::to_string(failures) + "}";
}

// The open-pull list answers with the status in `status` (200: no pulls).
struct ListAnswers {
  std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(200);
  explicit ListAnswers(PollFixture& f) {
    f.stand_in.on([status = status](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
      if (request.target != kOpenPulls) return std::nullopt;
      const int answer = status->load();
      return hosting::respond(answer, answer == 200 ? "[]" : R"({"message":"no"})");
    });
  }
};

bool ends_with(const std::string& text, const std::string& tail) { return text.ends_with(tail); }

TEST(PollTick, AHealthyTickIsAnnouncedAndClosedWithNoFailures) {
  PollFixture f;
  f.mount();
  ListAnswers list(f);
  ASSERT_TRUE(f.tick().has_value());
  EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_refreshing", "pr_refresh_complete"}));
  EXPECT_TRUE(ends_with(f.payloads().back(), refresh_complete(0)));
  EXPECT_TRUE(f.runtime->lock().value()->attribution_reconciled);
  EXPECT_TRUE(f.stand_in.saw({{"GET", "/user"}, {"GET", "/repos/o/r"}, {"GET", std::string(kOpenPulls)}}));
}

TEST(PollTick, ABackgroundTickReportsEachFailureKindOncePerEpisode) {
  PollFixture f;
  f.mount();
  ListAnswers list(f);
  list.status->store(500);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    auto ticked = f.tick();
    ASSERT_FALSE(ticked.has_value());
    EXPECT_TRUE(ends_with(f.payloads().back(), refresh_complete(n)));
  }
  EXPECT_EQ(f.count("pr_polled_failed"), 1u);
  EXPECT_EQ(f.count("pr_refreshing"), 3u);

  list.status->store(404);  // another kind
  (void)f.tick();
  EXPECT_EQ(f.count("pr_polled_failed"), 2u);
  (void)f.tick(TickOrigin::requested);  // asked for: always reported
  EXPECT_EQ(f.count("pr_polled_failed"), 3u);

  list.status->store(200);
  ASSERT_TRUE(f.tick().has_value());
  EXPECT_TRUE(ends_with(f.payloads().back(), refresh_complete(0)));
  list.status->store(500);
  (void)f.tick();
  EXPECT_EQ(f.count("pr_polled_failed"), 4u);
  EXPECT_TRUE(ends_with(f.payloads().back(), refresh_complete(1)));
}

// The `duration_ms` of a `pr_refresh_complete` payload.
std::uint32_t duration_of(const std::string& payload) {
  const std::size_t at = payload.find("\"duration_ms\":");
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::stoul(payload.substr(at + 14)));
}

TEST(PollTick, ACyclePastItsLimitIsATransientTimeout) {
  const auto started = std::chrono::steady_clock::now();
  {
    PollFixture f;
    f.mount();
    f.timings([](PollTimings& t) { t.cycle_limit = 300ms; });
    // Far longer than the test may take: only the cycle's cancel flag ends the request.
    f.stand_in.on("GET", std::string(kOpenPulls), hosting::stall_after_head(30s));
    auto ticked = f.tick();
    // Well below the stall even on a loaded machine, where the mount alone can take seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(ticked.has_value());
    EXPECT_EQ(client::display_text(ticked.error()), "network: Repository refresh timed out; retry the refresh");
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_refreshing", "pr_polled_failed", "pr_refresh_complete"}));
    EXPECT_NE(f.payloads()[1].find("\"transient\":true"), std::string::npos);
    const std::uint32_t duration = duration_of(f.payloads()[2]);
    EXPECT_GE(duration, 300u);
    EXPECT_LT(duration, 2500u);
    // The dropped cycle's late answer changes nothing.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(f.runtime->lock().value()->attribution_reconciled);
  }
  // The application's pools were joined: the stalled request ended with the cycle.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(PollTick, A401BlocksTheSessionAndLaterBackgroundTicksSayNothing) {
  PollFixture f;
  f.mount();
  ListAnswers list(f);
  list.status->store(401);
  ASSERT_FALSE(f.tick().has_value());
  EXPECT_EQ(f.kinds(),
            (std::vector<std::string>{"pr_refreshing", "auth_invalidated", "pr_polled_failed", "pr_refresh_complete"}));
  EXPECT_NE(f.payloads()[2].find("\"transient\":false"), std::string::npos);
  EXPECT_TRUE(f.runtime->lock().value()->auth_blocked);
  const std::size_t sent = f.kinds().size();
  ASSERT_TRUE(f.tick().has_value());
  EXPECT_EQ(f.kinds().size(), sent);
}

TEST(PollTick, A401WhileSigningOutSendsNothingAfterTheAnnouncement) {
  PollFixture f;
  f.mount();
  f.stand_in.on([&f](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.target != kOpenPulls) return std::nullopt;
    (void)begin_close(f.app());
    return hosting::respond(401, R"({"message":"Bad credentials"})");
  });
  (void)f.tick();
  EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_refreshing"}));
  EXPECT_FALSE(f.runtime->lock().value()->auth_blocked);
}

TEST(PollTick, AHeldWriteSkipsTheTickSilently) {
  PollFixture f;
  f.mount();
  const WriteGateHandle gate = f.runtime->lock().value()->write_gate;
  auto writing = try_hold_write(*gate);
  ASSERT_TRUE(writing.has_value());
  EXPECT_TRUE(f.tick().has_value());
  EXPECT_TRUE(f.kinds().empty());
  EXPECT_TRUE(f.stand_in.requests().empty());
}

// The poller: ticks told apart by their list requests.
struct Ticks {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> at;
  std::size_t size() {
    std::lock_guard lock(mutex);
    return at.size();
  }
};

std::shared_ptr<Ticks> count_ticks(PollFixture& f, int status = 200) {
  auto ticks = std::make_shared<Ticks>();
  f.stand_in.on([ticks, status](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.target != kOpenPulls) return std::nullopt;
    {
      std::lock_guard lock(ticks->mutex);
      ticks->at.push_back(std::chrono::steady_clock::now());
    }
    return hosting::respond(status, status == 200 ? "[]" : "{}");
  });
  return ticks;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(PrPoller, StartedTwiceOneTaskTicksAtOnce) {
  PollFixture f;
  f.mount();
  auto ticks = count_ticks(f);
  start_pr_polling(f.app());
  start_pr_polling(f.app());
  ASSERT_TRUE(wait_for([&] { return ticks->size() >= 1; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ticks->size(), 1u);
  EXPECT_EQ(lib::call_record(f.app()).calls(), (std::vector<std::string>{"start_pr_polling"}));
}

TEST(PrPoller, WakeUpsDuringATickGiveOneMoreTick) {
  PollFixture f;
  f.mount();
  const std::shared_ptr<lib::PollWake> wake = f.runtime->lock().value()->poll_notify;
  auto first = std::make_shared<std::atomic<bool>>(true);
  // Asked before the counting route: the first tick's list request wakes three times.
  f.stand_in.on([wake, first](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.target != kOpenPulls || !first->exchange(false)) return std::nullopt;
    for (int i = 0; i < 3; ++i) wake->notify();
    std::this_thread::sleep_for(200ms);
    return std::nullopt;
  });
  auto ticks = count_ticks(f);
  start_pr_polling(f.app());
  ASSERT_TRUE(wait_for([&] { return ticks->size() >= 2; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ticks->size(), 2u);
}

TEST(PrPoller, TicksStartAPeriodAndATickApartFailingOrNot) {
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    PollFixture f;
    f.mount();
    f.timings([](PollTimings& t) { t.period = 300ms; });
    auto ticks = count_ticks(f, status);
    start_pr_polling(f.app());
    // A loaded machine stretches each tick's git and HTTP work, never the wait
    // between ticks, so only the lower bound is tight.
    ASSERT_TRUE(wait_for([&] { return ticks->size() >= 3; }, 30s));
    std::lock_guard lock(ticks->mutex);
    for (std::size_t i = 1; i < 3; ++i) {
      const auto gap = ticks->at[i] - ticks->at[i - 1];
      EXPECT_GE(gap, 300ms);
      EXPECT_LT(gap, 10s);
    }
  }
}

TEST(PrPoller, NoTickRunsWhileTheRepositoryGateIsTakenOrTheBootNeedsRecovery) {
  for (const bool recovering : {false, true}) {
    SCOPED_TRACE(recovering ? "recovery" : "exclusive gate");
    PollFixture f;
    f.mount();
    auto ticks = count_ticks(f);
    auto recovery = f.app().manage(std::make_shared<data_folder::boot::BootRecovery>(recovering));
    {
      std::optional<repository_access::ExclusiveRepositoryLease> exclusive;
      if (!recovering) {
        auto taken = repository_access::try_exclusive_lease(f.app());
        ASSERT_THAT(taken, Succeeds());
        exclusive.emplace(std::move(*taken));
      }
      start_pr_polling(f.app());
      std::this_thread::sleep_for(400ms);
      EXPECT_EQ(ticks->size(), 0u);
      EXPECT_TRUE(f.kinds().empty());
    }
    recovery->clear();
    f.runtime->lock().value()->poll_notify->notify();
    EXPECT_TRUE(wait_for([&] { return ticks->size() >= 1; }));
  }
}

// A tick that met a busy repository is owed: it runs once the repository is free, not a
// whole period (a minute) later, so a window focus during a write still refreshes.
TEST(PrPoller, ATickThatMetABusyRepositoryRunsOnceItIsFree) {
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "a pull-request write" : "an exclusive gate");
    PollFixture f;
    f.mount();
    f.timings([](PollTimings& t) { t.period = 10min; });
    auto ticks = count_ticks(f);
    const WriteGateHandle gate = f.runtime->lock().value()->write_gate;
    std::optional<WriteHold> writing;
    std::optional<repository_access::ExclusiveRepositoryLease> exclusive;
    if (write) {
      writing = try_hold_write(*gate);
      ASSERT_TRUE(writing.has_value());
    } else {
      auto taken = repository_access::try_exclusive_lease(f.app());
      ASSERT_THAT(taken, Succeeds());
      exclusive.emplace(std::move(*taken));
    }
    const std::shared_ptr<lib::PollWake> wake = f.runtime->lock().value()->poll_notify;
    start_pr_polling(f.app());
    // Waiting means the first tick has met the busy repository and given up.
    ASSERT_TRUE(wait_for([&] { return wake->listened(); }, 30s));
    EXPECT_EQ(ticks->size(), 0u);
    writing.reset();
    exclusive.reset();
    EXPECT_TRUE(wait_for([&] { return ticks->size() >= 1; }, 30s));
  }
}

// A refresh the user asks for while a pull-request write runs is owed as well: the poller
// runs it once the write ends, and the list it then announces is fresh.
TEST(PrPoller, ARefreshThatMetABusyRepositoryIsOwedToThePoller) {
  PollFixture f;
  f.mount();
  f.timings([](PollTimings& t) { t.period = 10min; });
  auto ticks = count_ticks(f);
  const std::shared_ptr<lib::PollWake> wake = f.runtime->lock().value()->poll_notify;
  start_pr_polling(f.app());
  // The first tick has run and the poller waits out its period.
  ASSERT_TRUE(wait_for([&] { return ticks->size() >= 1 && wake->listened(); }, 30s));
  const WriteGateHandle gate = f.runtime->lock().value()->write_gate;
  std::optional<WriteHold> writing = try_hold_write(*gate);
  ASSERT_TRUE(writing.has_value());
  {
    auto lease = repository_access::read_lease(f.app());
    ASSERT_THAT(lease, Succeeds());
    const TickRun refresh =
        veltrix_lib::testing::run_task(f.app(), run_poll_tick(f.app(), *lease, TickOrigin::requested));
    EXPECT_TRUE(refresh.busy);
  }
  EXPECT_EQ(ticks->size(), 1u);
  writing.reset();
  EXPECT_TRUE(wait_for([&] { return ticks->size() >= 2; }, 30s));
}

}  // namespace
}  // namespace veltrix_lib::pr::polling
