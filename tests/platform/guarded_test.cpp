/*
 * Checks values that are reached only through an access object, which holds the lock for as long
 * as it lives. An exception that unwinds through an exclusive or write access poisons the value,
 * and later locks then give an error; one through a read access does not. throw_while_holding
 * produces that fault for both kinds of guard.
 */
#include "platform/guarded.hpp"
#include "support/expected_matchers.hpp"

#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;

void throw_while_holding(auto&& access) {
  try {
    [&] {
      // The access must become a local of the inner function, so that the exception destroys it.
      // Left with the caller, it would outlive the catch and end normally.
      auto held = std::move(access);
      held->push_back(99);
      throw std::runtime_error("fault mid-change");
    }();
  } catch (const std::runtime_error&) {
  }
}

TEST(Guarded, GivesTheValueAndKeepsChanges) {
  Guarded<std::vector<int>> guarded(std::vector<int>{1});
  {
    // The block ends this access before the next lock() on the same thread, which needs the lock
    // to be free.
    auto access = guarded.lock();
    ASSERT_THAT(access, Succeeds());
    (*access)->push_back(2);
  }
  EXPECT_EQ(**guarded.lock(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(guarded.is_poisoned());
}

TEST(Guarded, AnExceptionThroughAnAccessPoisonsLaterLocks) {
  Guarded<std::vector<int>> guarded;
  throw_while_holding(*guarded.lock());
  EXPECT_TRUE(guarded.is_poisoned());
  const auto again = guarded.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Poisoned{});
  // The lock was released by the unwinding and the half-made change is still there.
  EXPECT_EQ(*guarded.lock_even_if_poisoned(), (std::vector<int>{99}));
}

TEST(Guarded, ExceptionsThatDoNotLeaveTheAccessDoNotPoison) {
  Guarded<int> guarded(0);
  {
    // Declared outside the try, so the exception is caught without ever unwinding through it.
    auto access = guarded.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
      **access = 1;
    }
  }
  // An access that begins and ends inside a catch block ends cleanly as well.
  try {
    throw std::runtime_error("outside");
  } catch (const std::runtime_error&) {
    **guarded.lock() = 2;
  }
  // An access made by a destructor while another exception unwinds ends cleanly too.
  struct Cleanup {
    Guarded<int>& guarded;
    // An exception is already in flight when this access begins and still is when it ends, so
    // merely asking whether one is in flight would poison the value wrongly.
    ~Cleanup() { **guarded.lock() = 3; }
  };
  try {
    Cleanup cleanup{guarded};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.is_poisoned());
  EXPECT_EQ(**guarded.lock(), 3);
}

TEST(Guarded, SerialisesThreads) {
  Guarded<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary access lives to the end of the statement, so reading, adding and writing
      // back happen under one lock. Four threads of 10000 steps give 40000; a lost step would give
      // less.
      for (int i = 0; i < 10000; ++i) ++**counter.lock();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(**counter.lock(), 40000);
}

TEST(RwGuarded, AnExceptionThroughAWritePoisonsReadsAndWrites) {
  RwGuarded<std::vector<int>> guarded;
  throw_while_holding(*guarded.write());
  EXPECT_TRUE(guarded.is_poisoned());
  EXPECT_FALSE(guarded.read());
  EXPECT_FALSE(guarded.write());
}

TEST(RwGuarded, AnExceptionThroughAReadDoesNotPoison) {
  RwGuarded<std::string> guarded(std::string("kept"));
  try {
    auto access = guarded.read();
    ASSERT_THAT(access, Succeeds());
    throw std::runtime_error(**access);
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.is_poisoned());
  EXPECT_EQ(**guarded.write(), "kept");
}

TEST(RwGuarded, ReadersShareTheLock) {
  RwGuarded<int> guarded(5);
  // If readers shut each other out, the first would wait at the latch for a second that could not
  // get in, and the test would hang rather than fail.
  std::latch both_reading(2);
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      auto access = guarded.read();
      both_reading.arrive_and_wait();  // returns only while the other reader holds too
      EXPECT_EQ(**access, 5);
    });
  }
  for (auto& reader : readers) reader.join();
  **guarded.write() = 6;
  EXPECT_EQ(**guarded.read(), 6);
}

}  // namespace
}  // namespace veltrix::platform
