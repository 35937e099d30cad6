// A writer killed at any moment never leaves its target torn or missing.
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/saved_state/atomic_write.hpp"
#include "support/killed_child.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::TempDir;

TEST(WriteFileAtomicCrash, AKilledWriterLeavesTheOldOrTheNewTextInFull) {
  TempDir dir;
  const auto target = dir / "sync-state.json";
  // Different lengths and bytes, large enough to take several writes of the kernel.
  const std::string old_text(300000, 'o');
  const std::string new_text(200000, 'n');
  ASSERT_TRUE(write_file_atomic(target, old_text));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_us(0, 15000);

  // At least two seconds and more than 20 rounds: a loaded machine gets more time, not fewer kills.
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  while (std::chrono::steady_clock::now() < start + std::chrono::seconds(2) ||
         (rounds <= 20 && std::chrono::steady_clock::now() < start + std::chrono::seconds(60))) {
    ASSERT_TRUE(veltrix::testing::run_until_killed(
        [&](unsigned i) { return write_file_atomic(target, i % 2 == 0 ? new_text : old_text).has_value(); },
        std::chrono::microseconds(pause_us(random))))
        << "the writer failed instead of being killed";

    const std::string now = read_file(target);
    ASSERT_TRUE(now == old_text || now == new_text)
        << "round " << rounds << ": " << now.size() << " bytes";
    ++rounds;
  }
  EXPECT_GT(rounds, 20);
}

}  // namespace
}  // namespace veltrix_lib::saved_state
