// One reading of each source per cycle: inside a scope a source is read once and every
// later reading gets those bytes; without one, every reading goes to the disk.
#include "app/sync/source_reads.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <set>

#include <gtest/gtest.h>

#include "core/parallel.hpp"

namespace veltrix_lib::sync::scan {
namespace {

// A reading of `on_disk` as it is at the time, counted in `reads`.
std::function<SourceRead()> counted_reader(int& reads, const std::string& on_disk) {
  return [&reads, &on_disk]() -> SourceRead {
    ++reads;
    return on_disk;
  };
}

TEST(SourceReads, AScopeReadsEachSourceOnceAndForgetsAtItsEnd) {
  int reads = 0;
  std::string on_disk = "first";
  const auto read = counted_reader(reads, on_disk);
  EXPECT_EQ(read_once("a", read), "first");
  EXPECT_EQ(reads, 1);
  {
    const SourceReadScope cycle;
    EXPECT_EQ(read_once("a", read), "first");
    on_disk = "second";
    {
      const SourceReadScope nested;  // shares the outer readings
      EXPECT_EQ(read_once("a", read), "first");
    }
    EXPECT_EQ(read_once("a", read), "first");
    EXPECT_EQ(read_once("b", read), "second");
    EXPECT_EQ(reads, 3);
  }
  EXPECT_EQ(read_once("a", read), "second");
  EXPECT_EQ(reads, 4);
}

TEST(SourceReads, ForgottenReadingsAreReadAgainInTheSameScope) {
  int reads = 0;
  std::string on_disk = "first";
  const auto read = counted_reader(reads, on_disk);
  forget_readings();  // no scope: nothing to forget
  const SourceReadScope cycle;
  EXPECT_EQ(read_once("a", read), "first");
  on_disk = "second";
  forget_readings();
  EXPECT_EQ(read_once("a", read), "second");
  EXPECT_EQ(read_once("a", read), "second");
  EXPECT_EQ(reads, 2);
}

// The last reader names its reads ahead: a reading goes with the last of them, and a
// later reading goes to the disk. A key named before its first reading is read once for
// all of its reads, by `read_each` too; one nobody named stays; without a scope nothing
// is kept or counted.
TEST(SourceReads, AReadingGoesWithTheLastReadNamedForIt) {
  int reads = 0;
  std::string on_disk = "first";
  const auto read = counted_reader(reads, on_disk);
  expect_last_read("a");
  EXPECT_EQ(read_last("a", read), "first");
  EXPECT_EQ(read_last("a", read), "first");
  EXPECT_EQ(reads, 2);

  reads = 0;
  const SourceReadScope cycle;
  EXPECT_EQ(read_once("a", read), "first");
  for (const char* key : {"a", "a", "b", "b", "d"}) expect_last_read(key);
  on_disk = "second";
  EXPECT_EQ(read_last("a", read), "first");
  EXPECT_EQ(read_last("b", read), "second");
  on_disk = "third";
  EXPECT_EQ(read_last("a", read), "first");
  EXPECT_EQ(read_last("b", read), "second");
  EXPECT_EQ(read_last("c", read), "third");
  std::vector<std::string> taken;
  read_each({"d"}, [&](std::size_t) { return read(); },
            [&](std::size_t, const SharedRead& reading) { taken.emplace_back(*reading); });
  EXPECT_EQ(taken, std::vector<std::string>{"third"});
  EXPECT_EQ(reads, 4);
  on_disk = "fourth";
  EXPECT_EQ(read_last("d", read), "third");
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(read_once("a", read), "fourth");
  EXPECT_EQ(read_once("b", read), "fourth");
  EXPECT_EQ(read_once("c", read), "third");
  EXPECT_EQ(read_once("d", read), "fourth");
  EXPECT_EQ(reads, 7);
}

TEST(SourceReads, ARefusalIsKeptLikeBytes) {
  int reads = 0;
  const SourceReadScope cycle;
  const auto refuse = [&]() -> SourceRead {
    ++reads;
    return std::unexpected(CopyFailure{FailureKind::invalid_source, "The source is not valid UTF-8"});
  };
  const SourceRead refused = std::unexpected(CopyFailure{FailureKind::invalid_source, "The source is not valid UTF-8"});
  EXPECT_EQ(read_once("bad", refuse), refused);
  EXPECT_EQ(read_once("bad", refuse), refused);
  EXPECT_EQ(reads, 1);
}

// Enough keys to spread over threads: the readings a helper made are kept in the
// caller's scope, in key order, and the ones the scope held are not made again.
TEST(SourceReads, ReadingsMadeOnHelpersAreKeptOnTheCaller) {
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("k" + std::to_string(i));
  keys.push_back("k7");  // named twice: the first reading answers both
  std::atomic<int> reads = 0;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const auto read = [&](std::size_t i) -> SourceRead {
    ++reads;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // long enough for the helpers to join
    {
      const std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (i % 50 == 3) return std::unexpected(CopyFailure{FailureKind::system, "bad " + keys[i]});
    return "bytes of " + keys[i] + (i == keys.size() - 1 ? " again" : "");
  };
  const SourceReadScope cycle;
  EXPECT_EQ(read_once("k5", [] -> SourceRead { return "held"; }), "held");
  std::vector<std::string> taken;
  read_each(keys, read, [&](std::size_t i, const SourceRead& reading) {
    EXPECT_EQ(i, taken.size());
    taken.push_back(reading ? *reading : "error: " + reading.error().text);
  });
  ASSERT_EQ(taken.size(), keys.size());
  EXPECT_EQ(taken[5], "held");
  EXPECT_EQ(taken[3], "error: bad k3");
  EXPECT_EQ(taken[199], "bytes of k199");
  EXPECT_EQ(taken[200], "bytes of k7");
  EXPECT_EQ(reads.load(), 200);  // all but the held one, the repeated one read too
  if (veltrix::usable_cores() > 1) {
    EXPECT_GT(threads.size(), 1u);
  }
  // Later readings on the caller come from the scope, refusals included.
  const auto never = []() -> SourceRead { return "read again"; };
  EXPECT_EQ(read_once("k150", never), "bytes of k150");
  EXPECT_EQ(read_once("k53", never), std::unexpected(std::string("bad k53")));
}

TEST(SourceReads, WithoutAScopeEachKeyIsReadAndNothingKept) {
  const std::vector<std::string> keys = {"a", "b", "a"};
  int calls = 0;
  std::vector<std::string> taken;
  read_each(keys, [&](std::size_t i) -> SourceRead { return keys[i] + std::to_string(i); },
            [&](std::size_t, const SourceRead& reading) { taken.push_back(*reading); });
  EXPECT_EQ(taken, (std::vector<std::string>{"a0", "b1", "a2"}));
  EXPECT_EQ(read_once("a", [&]() -> SourceRead { ++calls; return "disk"; }), "disk");
  EXPECT_EQ(calls, 1);
}

// Keys beyond one run: each run is read and taken before the next is read, with a
// scope and without, the takes stay in key order, and a key named again in a later run
// keeps its first reading inside a scope.
TEST(SourceReads, KeysAreReadAndTakenOneRunAtATime) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 2 * kReadRun + 7; ++i) keys.push_back("k" + std::to_string(i));
  keys.push_back("k3");  // in the last run, named first in the first
  for (const bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "in a scope" : "without a scope");
    std::optional<SourceReadScope> cycle;
    if (scoped) cycle.emplace();
    std::mutex mutex;
    std::vector<std::size_t> read_order;  // each read's index, as the helpers made them
    std::vector<std::pair<std::size_t, std::size_t>> takes;  // (index, reads made before it)
    read_each(keys, [&](std::size_t i) -> SourceRead {
      const std::lock_guard lock(mutex);
      read_order.push_back(i);
      return "bytes " + std::to_string(i);
    }, [&](std::size_t i, const SourceRead& reading) {
      const std::lock_guard lock(mutex);
      EXPECT_EQ(*reading, "bytes " + std::to_string(scoped && i == keys.size() - 1 ? 3 : i));
      takes.emplace_back(i, read_order.size());
    });
    ASSERT_EQ(takes.size(), keys.size());
    for (std::size_t t = 0; t < takes.size(); ++t) {
      const auto [i, reads_before] = takes[t];
      EXPECT_EQ(i, t);
      // Every key of the take's run was read, none of a later run.
      const std::size_t run_end = std::min(keys.size(), (i / kReadRun + 1) * kReadRun);
      const std::size_t expected = scoped && run_end == keys.size() ? run_end - 1 : run_end;
      EXPECT_EQ(reads_before, expected) << "take " << i;
    }
  }
}

// Texts the application holds are asked once per run, for the keys the scope lacks, and
// only where the keys' sources are named: a reading equal to its held text is kept as
// that text, one that differs or failed as read.
TEST(SourceReads, AReadingEqualToItsHeldTextSharesItsBuffer) {
  const std::filesystem::path root = "/data";
  const std::map<std::string, veltrix::SharedText> held_of = {
      {"same", std::string("bytes of same")}, {"changed", std::string("older bytes")}, {"refused", std::string("x")}};
  std::vector<std::string> asked;
  const HeldTexts held = [&](const std::filesystem::path& data_root, std::string_view context,
                             std::span<const std::string* const> keys, std::span<veltrix::SharedText> texts) {
    EXPECT_EQ(data_root, root);
    EXPECT_EQ(context, "acme");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      asked.push_back(*keys[i]);
      if (auto found = held_of.find(*keys[i]); found != held_of.end()) texts[i] = found->second;
    }
  };
  const std::vector<std::string> sources = {"same", "changed", "unheld", "refused"};
  const auto read = [&](std::size_t i) -> SourceRead {
    if (sources[i] == "refused") return std::unexpected(CopyFailure{FailureKind::invalid_source, "bad"});
    return "bytes of " + sources[i];
  };
  const SourcesAt at{root, "acme", sources};
  std::vector<SharedRead> taken;
  const auto keep = [&](std::size_t, const SharedRead& reading) { taken.push_back(reading); };

  read_each(sources, read, keep, &at);  // no scope: nothing asked, nothing kept
  EXPECT_TRUE(asked.empty());
  taken.clear();
  const SourceReadScope cycle(held);
  read_each(sources, read, keep);  // where the keys lie is not said: nothing asked
  EXPECT_TRUE(asked.empty());
  forget_readings();
  taken.clear();
  read_each(sources, read, keep, &at);
  EXPECT_EQ(asked, sources);
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0]->data(), held_of.at("same").data());
  EXPECT_EQ(*taken[1], "bytes of changed");
  EXPECT_EQ(*taken[2], "bytes of unheld");
  EXPECT_EQ(taken[3], SharedRead(std::unexpected(CopyFailure{FailureKind::invalid_source, "bad"})));
  // Kept: a later reading of the scope asks nothing and answers the same buffer.
  read_each(sources, read, keep, &at);
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_EQ(taken[4]->data(), held_of.at("same").data());
}

}  // namespace
}  // namespace veltrix_lib::sync::scan
