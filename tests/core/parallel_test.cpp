// Work spread over the kept helper threads: every index once, the first exception back
// on the caller, callers at once and calls from inside a call, and a forked child.
#include "core/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrix {
namespace {

// Counts of calls per index, and the threads they ran on.
struct Calls {
  explicit Calls(std::size_t count) : per_index(count) {}
  std::vector<std::atomic<int>> per_index;
  std::mutex mutex;
  std::set<std::thread::id> threads;

  void note(std::size_t i) {
    per_index[i].fetch_add(1);
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  bool each_once() const {
    for (const auto& n : per_index) {
      if (n.load() != 1) return false;
    }
    return true;
  }
};

TEST(ForEachIndex, EveryIndexOnceWhateverTheCount) {
  for (std::size_t count : {0u, 1u, 7u, 511u, 512u, 4096u, 100'003u}) {
    SCOPED_TRACE(count);
    Calls calls(count);
    for_each_index(count, 512, [&](std::size_t i) { calls.note(i); });
    EXPECT_TRUE(calls.each_once());
    EXPECT_LE(calls.threads.size(), index_threads(count, 512));
    if (count < 512) {
      EXPECT_LE(calls.threads.size(), 1u);
    }
  }
}

TEST(ForEachIndex, TheHelpersAreKeptFromCallToCall) {
  std::set<std::thread::id> all;
  for (int round = 0; round < 20; ++round) {
    const Width width = round % 2 == 0 ? Width::few : Width::wide;
    Calls calls(20'000);
    for_each_index(
        calls.per_index.size(), 512,
        [&](std::size_t i) {
          calls.note(i);
          if (i % 64 == 0) std::this_thread::yield();  // give every helper a chance to join
        },
        width);
    ASSERT_TRUE(calls.each_once());
    EXPECT_LE(calls.threads.size(), index_threads(calls.per_index.size(), 512, width));
    all.insert(calls.threads.begin(), calls.threads.end());
  }
  // The caller and the kept helpers, never new threads per call.
  EXPECT_LE(all.size(), kWideThreads);
}

// A few-thread spread stays at four whatever the machine; a wide one takes the
// process's cores up to its cap, and does use more than four when there are more.
TEST(ForEachIndex, AWideSpreadTakesTheMachinesCoresAFewOneFour) {
  const std::size_t hardware = usable_cores();
  EXPECT_EQ(index_threads(100'000, 1, Width::few), std::min<std::size_t>(kFewThreads, hardware));
  EXPECT_EQ(index_threads(100'000, 1, Width::wide), std::min(kWideThreads, hardware));
  EXPECT_EQ(index_threads(3, 1, Width::wide), std::min<std::size_t>(4, hardware));  // never more than the items ask
  // Items that wait: every helper that is woken joins before the items run out.
  for (const Width width : {Width::few, Width::wide}) {
    Calls calls(512);
    for_each_index(
        calls.per_index.size(), 1,
        [&](std::size_t i) {
          calls.note(i);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        width);
    ASSERT_TRUE(calls.each_once());
    EXPECT_LE(calls.threads.size(), index_threads(calls.per_index.size(), 1, width));
    if (width == Width::wide && hardware > kFewThreads) {
      EXPECT_GT(calls.threads.size(), kFewThreads);
    }
  }
}

// A `taskset` or a container's limit narrows the cores: the count is the affinity's,
// not the machine's, so a wide spread never puts more threads than cores on them.
TEST(UsableCores, FollowsTheAffinityNotTheMachine) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&all)));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  for (std::size_t wanted = 1; wanted <= cpus.size(); ++wanted) {
    SCOPED_TRACE(wanted);
    std::size_t seen = 0;
    // On a thread of its own: the affinity set is the calling thread's.
    std::thread([&] {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &narrow);
      if (::sched_setaffinity(0, sizeof narrow, &narrow) == 0) seen = usable_cores();
    }).join();
    EXPECT_EQ(seen, wanted);
  }
}

TEST(ForEachUneven, EveryIndexOnceWhateverTheCount) {
  for (std::size_t count : {0u, 1u, 7u, 830u, 4096u}) {
    SCOPED_TRACE(count);
    Calls calls(count);
    for_each_uneven(count, [&](std::size_t i) { calls.note(i); }, Width::wide);
    EXPECT_TRUE(calls.each_once());
    EXPECT_LE(calls.threads.size(), index_threads(count, 1, Width::wide));
  }
}

// The heavy items come first and each goes to a thread of its own: none waits behind
// another on one thread while the others take the light ones. Runs of neighbours (a
// thousand items on four threads are taken fifteen at a time) would put the four
// heavy ones on one thread, and they would never all run at once.
TEST(ForEachUneven, HeavyItemsAtTheFrontRunAtOnce) {
  constexpr std::size_t kHeavy = 4;
  if (index_threads(1'000, 1, Width::few) < kHeavy) GTEST_SKIP() << "fewer than four cores";
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t running = 0;
  std::atomic<std::size_t> met{0};
  for_each_uneven(
      1'000,
      [&](std::size_t i) {
        if (i >= kHeavy) return;
        std::unique_lock lock(mutex);
        ++running;
        arrived.notify_all();
        if (arrived.wait_for(lock, std::chrono::seconds(3), [&] { return running == kHeavy; })) met.fetch_add(1);
      },
      Width::few);
  EXPECT_EQ(met.load(), kHeavy);
}

TEST(ForEachIndex, TheFirstExceptionReachesTheCallerAfterTheOthersStop) {
  std::atomic<int> running{0};
  EXPECT_THROW(for_each_index(50'000, 512,
                              [&](std::size_t i) {
                                running.fetch_add(1);
                                if (i == 777) {
                                  running.fetch_sub(1);
                                  throw std::runtime_error("boom");
                                }
                                running.fetch_sub(1);
                              }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);  // nothing still runs once the call has returned
  // The pool still works after a failed call.
  Calls calls(10'000);
  for_each_index(calls.per_index.size(), 512, [&](std::size_t i) { calls.note(i); });
  EXPECT_TRUE(calls.each_once());
}

TEST(ForEachIndex, CallersAtOnceAndCallsFromInsideACallAllFinish) {
  constexpr std::size_t kOuter = 2'048;
  constexpr std::size_t kInner = 1'024;
  std::vector<std::jthread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      std::vector<std::atomic<int>> sums(kOuter);
      for_each_index(kOuter, 512, [&](std::size_t i) {
        if (i % 256 != 0) {
          sums[i] = 1;
          return;
        }
        // A call from inside a call: it must not wait for the helpers it runs on.
        std::atomic<int> inner{0};
        for_each_index(kInner, 64, [&](std::size_t) { inner.fetch_add(1); });
        sums[i] = inner.load() == static_cast<int>(kInner) ? 1 : 0;
      });
      for (const auto& s : sums) {
        if (s.load() != 1) wrong.fetch_add(1);
      }
    });
  }
  callers.clear();
  EXPECT_EQ(wrong.load(), 0);
}

// A child forked after the helpers started has none of them: it starts its own.
TEST(ForEachIndex, AForkedChildGetsHelpersOfItsOwn) {
  Calls warm(10'000);
  for_each_index(warm.per_index.size(), 512, [&](std::size_t i) { warm.note(i); });
  ASSERT_TRUE(warm.each_once());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Calls calls(10'000);
    for_each_index(calls.per_index.size(), 512, [&](std::size_t i) { calls.note(i); });
    ::_exit(calls.each_once() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace veltrix
