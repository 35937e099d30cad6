// The inotify layer on real folders: new folders walked at once, folders moved in, out
// and within, links never followed below a root, a root that is a link, two roots on
// one folder, an injected overflow and an injected watch limit.
#include "platform/fs_watch.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "support/recorded_watches.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using namespace std::chrono_literals;
using testing::write_file;
using Kind = FsEvent::Kind;

bool everything(std::string_view) { return true; }

// Reads batches until `done` holds for what was gathered, or 10 seconds pass.
struct Gathered {
  std::vector<FsEvent> events;
  std::vector<std::string> errors;
  // Looks at each path of an event, so a rename matches by its old path as well as by its new one.
  bool has(Kind kind, const std::filesystem::path& path) const {
    return std::ranges::any_of(events, [&](const FsEvent& e) {
      return e.kind == kind && std::ranges::find(e.paths, path) != e.paths.end();
    });
  }
  // A prefix test on the text, not on path components: root/in also finds root/in/sub, and would
  // find root/inner too. The tests use it to show that nothing under a path was reported.
  bool mentions(const std::filesystem::path& path) const {
    return std::ranges::any_of(events, [&](const FsEvent& e) {
      return std::ranges::any_of(e.paths, [&](const auto& p) { return p.native().starts_with(path.native()); });
    });
  }
};

// Returns whatever came, even when the limit passed first, so callers check the result again
// afterwards. The condition is tested before the first read, and events keep the order in which
// their batches came.
Gathered gather(FsWatch& watch, const std::function<bool(const Gathered&)>& done,
                std::chrono::milliseconds limit = 10s) {
  Gathered got;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done(got) && std::chrono::steady_clock::now() < until) {
    // Each wait lasts at most 100 ms, or less when the limit is nearer, so that the condition and
    // the limit are looked at again between batches.
    auto batch = watch.next_batch(std::min(until, std::chrono::steady_clock::now() + 100ms));
    // No batch comes after stop(), for one, so waiting on until the limit would gain nothing.
    if (!batch) break;
    for (auto& e : batch->events) got.events.push_back(std::move(e));
    for (auto& e : batch->errors) got.errors.push_back(std::move(e));
  }
  return got;
}

// Everything that arrives within `quiet`.
Gathered drain(FsWatch& watch, std::chrono::milliseconds quiet = 300ms) {
  // The condition never holds, so the reading goes on for the quiet time instead of ending at the
  // first event.
  return gather(watch, [](const Gathered&) { return false; }, quiet);
}

// Tests pass their own AddWatch to count the watches asked for or to refuse some of them. A failed
// create fails the test and gives null.
std::unique_ptr<FsWatch> make(AddWatch add = {}) {
  auto made = FsWatch::create(std::move(add));
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return made ? std::move(*made) : nullptr;
}

// Gives each test a folder to watch and one beside it that is not watched. Both lie in one
// temporary folder, so a rename between them is a plain move within one file system.
class FsWatchTree : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Built from dir, which therefore has to be declared first: members are initialised in the order
  // of their declaration.
  std::filesystem::path root = dir / "root";
  std::filesystem::path outside = dir / "outside";
  FsWatchTree() {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(outside);
  }
};

TEST_F(FsWatchTree, ANewFolderIsWalkedAtOnceAndItsFilesReported) {
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  // The three folders and the file are made in one go, before any batch is read here, so f.md can
  // be in place before its folder has a watch. Walking the new folders has to find it then.
  std::filesystem::create_directories(root / "a" / "b" / "c");
  write_file(root / "a" / "b" / "c" / "f.md", "x");
  auto got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::created, root / "a/b/c/f.md"); });
  EXPECT_TRUE(got.has(Kind::created, root / "a/b/c/f.md"));
  // One watch each for root, a, b and c.
  EXPECT_EQ(watch->watch_count(), 4u);
  // By now c has a watch of its own, so this write is seen directly and comes as a modification.
  write_file(root / "a" / "b" / "c" / "g.md", "y");
  got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::modified, root / "a/b/c/g.md"); });
  EXPECT_TRUE(got.has(Kind::modified, root / "a/b/c/g.md"));
}

// A mode changed alone is a change of the file: its copies carry the mode.
TEST_F(FsWatchTree, AModeChangedAloneIsAModification) {
  write_file(root / "run.sh", "echo\n");
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  std::filesystem::permissions(root / "run.sh", std::filesystem::perms(0755), std::filesystem::perm_options::replace);
  const auto got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::modified, root / "run.sh"); });
  // Ends the test when no modification came, since the search below would then give the end
  // iterator, which must not be dereferenced.
  ASSERT_TRUE(got.has(Kind::modified, root / "run.sh"));
  const auto event = std::ranges::find_if(got.events, [&](const FsEvent& e) { return e.kind == Kind::modified; });
  EXPECT_TRUE(event->complete);
}

TEST_F(FsWatchTree, FoldersMovedInOutAndWithin) {
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  // In: each file already there is reported as created.
  std::filesystem::create_directories(outside / "in" / "sub");
  write_file(outside / "in" / "one.md", "1");
  write_file(outside / "in" / "sub" / "two.md", "2");
  // inotify tells only of the moved folder itself. Both files were written before any watch
  // covered them, so their events have to come from a walk of the folder.
  std::filesystem::rename(outside / "in", root / "in");
  auto got = gather(*watch, [&](const Gathered& g) {
    return g.has(Kind::created, root / "in/one.md") && g.has(Kind::created, root / "in/sub/two.md");
  });
  EXPECT_TRUE(got.has(Kind::renamed_to, root / "in"));
  EXPECT_TRUE(got.has(Kind::created, root / "in/one.md"));
  EXPECT_TRUE(got.has(Kind::created, root / "in/sub/two.md"));
  EXPECT_EQ(watch->watch_count(), 3u);

  // Within: the watches follow, and later writes come under the new path.
  std::filesystem::rename(root / "in", root / "moved");
  got = gather(*watch, [&](const Gathered& g) { return !g.events.empty(); });
  ASSERT_FALSE(got.events.empty());
  // Both ends of the move lie below the root, so it comes as one event with the old path first,
  // not as a renamed_from and a renamed_to.
  EXPECT_EQ(got.events[0], (FsEvent{Kind::renamed, {root / "in", root / "moved"}}));
  write_file(root / "moved" / "sub" / "three.md", "3");
  got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::modified, root / "moved/sub/three.md"); });
  EXPECT_TRUE(got.has(Kind::modified, root / "moved/sub/three.md"));
  // An inotify watch stays on its folder through a move, while the path kept for it does not
  // change by itself. A stale path for sub would show up here as root/in/sub.
  EXPECT_FALSE(got.mentions(root / "in"));
  EXPECT_EQ(watch->watch_count(), 3u);

  // Out: nothing more from it, and its watches are gone.
  std::filesystem::rename(root / "moved", outside / "gone");
  got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::renamed_from, root / "moved"); });
  EXPECT_TRUE(got.has(Kind::renamed_from, root / "moved"));
  // The watches would follow the folders out of the root as well, so this write would still be
  // reported if they had not been removed.
  write_file(outside / "gone" / "sub" / "four.md", "4");
  got = drain(*watch);
  EXPECT_TRUE(got.events.empty());
  EXPECT_EQ(watch->watch_count(), 1u);
}

TEST_F(FsWatchTree, NoLinkBelowARootIsFollowedButARootLinkIs) {
  std::filesystem::create_directories(outside / "big" / "x" / "y");
  std::filesystem::create_directory_symlink(outside / "big", root / "link");
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  // Following the link would have added big, x and y, for a count of 4.
  EXPECT_EQ(watch->watch_count(), 1u);
  write_file(outside / "big" / "x" / "f.md", "f");
  EXPECT_TRUE(drain(*watch).events.empty());

  const std::filesystem::path alias = dir / "alias";
  std::filesystem::create_directory_symlink(root, alias);
  auto through = make();
  ASSERT_TRUE(through->watch(alias, everything));
  write_file(root / "g.md", "g");
  // Events carry the path that was given to watch(), not that of the folder the link leads to; the
  // check on root below proves the second half.
  auto got = gather(*through, [&](const Gathered& g) { return g.has(Kind::modified, alias / "g.md"); });
  EXPECT_TRUE(got.has(Kind::modified, alias / "g.md"));
  EXPECT_FALSE(got.mentions(root));
}

TEST_F(FsWatchTree, APredicatePrunesFolders) {
  std::filesystem::create_directories(root / ".git" / "objects");
  std::filesystem::create_directories(root / "prompts");
  auto watch = make();
  // The predicate gets paths relative to the root, such as ".git" or ".git/objects", and false
  // keeps a folder from being watched.
  ASSERT_TRUE(watch->watch(root, [](std::string_view relative) { return !relative.starts_with(".git"); }));
  EXPECT_EQ(watch->watch_count(), 2u);
  write_file(root / ".git" / "objects" / "o", "o");
  std::filesystem::create_directories(root / ".git" / "refs");
  auto got = drain(*watch);
  EXPECT_FALSE(got.mentions(root / ".git/objects"));
  // refs was made inside the pruned folder, so the count stays at root and prompts.
  EXPECT_EQ(watch->watch_count(), 2u);
}

TEST_F(FsWatchTree, TwoRootsOnOneFolderShareItsWatch) {
  const std::filesystem::path alias = dir / "alias";
  std::filesystem::create_directory_symlink(root, alias);
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  ASSERT_TRUE(watch->watch(alias, everything));
  // inotify gives the same descriptor when one folder is added twice to an instance. The two roots
  // therefore share one watch, and a single write has to be reported under both paths.
  EXPECT_EQ(watch->watch_count(), 1u);
  write_file(root / "a.md", "a");
  auto got = gather(*watch, [&](const Gathered& g) {
    return g.has(Kind::modified, root / "a.md") && g.has(Kind::modified, alias / "a.md");
  });
  EXPECT_TRUE(got.has(Kind::modified, alias / "a.md"));

  // The shared watch must outlive the first root, since alias still needs it. Only the second
  // unwatch brings the count from 1 to 0.
  watch->unwatch(root);
  EXPECT_EQ(watch->watch_count(), 1u);
  write_file(root / "b.md", "b");
  got = gather(*watch, [&](const Gathered& g) { return g.has(Kind::modified, alias / "b.md"); });
  EXPECT_TRUE(got.has(Kind::modified, alias / "b.md"));
  EXPECT_FALSE(got.mentions(root));
  watch->unwatch(alias);
  EXPECT_EQ(watch->watch_count(), 0u);
}

TEST_F(FsWatchTree, AnOverflowRestoresTheWatchesAndReportsEveryFile) {
  std::filesystem::create_directories(root / "p");
  write_file(root / "p" / "a.md", "a");
  write_file(root / "b.md", "b");
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  // Zeroed first, so len is 0 and no name is expected after the header in the injected bytes.
  inotify_event overflow{};
  // The kernel reports an overflow with descriptor -1, which belongs to no folder. Nothing tells
  // where events were lost, so each file below the root has to be reported.
  overflow.wd = -1;
  overflow.mask = IN_Q_OVERFLOW;
  watch->inject(std::as_bytes(std::span(&overflow, 1)));
  auto got = gather(*watch, [&](const Gathered& g) { return !g.errors.empty(); });
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_NE(got.errors[0].find("events were lost"), std::string::npos) << got.errors[0];
  // The set folds repeats: a file may be reported twice, but a missing or an extra path fails the
  // comparison.
  const std::set<std::filesystem::path> modified = [&] {
    std::set<std::filesystem::path> paths;
    for (const auto& e : got.events) {
      if (e.kind == Kind::modified) paths.insert(e.paths.begin(), e.paths.end());
    }
    return paths;
  }();
  EXPECT_EQ(modified, (std::set<std::filesystem::path>{root / "p/a.md", root / "b.md"}));
  EXPECT_EQ(watch->watch_count(), 2u);
  // The count alone would not show that the restored watch on p still works, so a new file is
  // written there.
  write_file(root / "p" / "c.md", "c");
  EXPECT_TRUE(gather(*watch, [&](const Gathered& g) { return g.has(Kind::modified, root / "p/c.md"); })
                  .has(Kind::modified, root / "p/c.md"));
}

TEST_F(FsWatchTree, TheWatchLimitAtTheStartAndLater) {
  std::filesystem::create_directories(root / "a");
  // How many more watches are granted. The lambda holds it by reference, so setting it again later
  // changes what the same watch object may do.
  int allowed = 1;
  auto limited = [&](int fd, const char* path, std::uint32_t mask) {
    // The test comes before the decrement: with 1 allowed, the first call sees 1 and goes through,
    // and the second sees 0 and fails with ENOSPC, as the kernel does at its limit.
    if (allowed-- <= 0) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  };
  auto watch = make(limited);
  auto refused = watch->watch(root, everything);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "watch " + (root / "a").string() + ": the inotify watch limit is reached (fs.inotify.max_user_watches)");
  // root had taken the one watch before a was refused; a start that fails partway has to give it
  // back.
  EXPECT_EQ(watch->watch_count(), 0u);

  // Enough for root and a, so that the new folder b is the first to be refused.
  allowed = 2;
  ASSERT_TRUE(watch->watch(root, everything));
  std::filesystem::create_directories(root / "b" / "c");
  // Once the root is watched there is no call left to fail, so the limit arrives as an error in a
  // batch, and the creation of b is still reported beside it.
  auto got = gather(*watch, [&](const Gathered& g) { return !g.errors.empty(); });
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0], "watch " + (root / "b").string() +
                               ": the inotify watch limit is reached (fs.inotify.max_user_watches) (1 folder left "
                               "unwatched)");
  EXPECT_TRUE(got.has(Kind::created, root / "b"));
}

TEST_F(FsWatchTree, StopEndsAWaitWithoutDeadline) {
  auto watch = make();
  ASSERT_TRUE(watch->watch(root, everything));
  // The pause lets the main thread reach next_batch first, so that stop() has to wake a call that
  // is already waiting.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    watch->stop();
  });
  EXPECT_EQ(watch->next_batch(std::nullopt).has_value(), false);
  stopper.join();
  // Stopping lasts: a later call without a deadline must also return empty instead of waiting for
  // ever.
  EXPECT_FALSE(watch->next_batch(std::nullopt));
}

TEST_F(FsWatchTree, AMissingRootIsRefused) {
  auto watch = make();
  auto refused = watch->watch(dir / "missing", everything);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "watch " + (dir / "missing").string() + ": No such file or directory");
}

// A spread that really runs its calls on several threads at once.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // next++ hands out the old value. With a count of 2, two draws get 0 and 1, and each later
      // draw gets 2 or more and ends its thread.
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A tree of 40 subtrees three folders deep, beside a skipped folder and a file: walked
// through the spread, every folder is watched once under its own path, and a failure
// deep in one subtree fails the watch with that folder's text and leaves none.
TEST_F(FsWatchTree, ASpreadWalkWatchesWhatOneWalkWatches) {
  for (int i = 0; i < 40; ++i) std::filesystem::create_directories(root / "c" / std::to_string(i) / "x" / "y");
  std::filesystem::create_directories(root / "skip" / "below");
  write_file(root / "c" / "file.md", "f");
  const auto descend = [](std::string_view relative) { return !relative.starts_with("skip"); };
  veltrix::testing::RecordedWatches watches;
  // A multiset keeps repeats, so a folder asked for twice would make the two walks differ, while
  // the order of the calls does not matter.
  std::multiset<std::filesystem::path> asked;
  const auto counted = watches.add_watch(asked);

  auto sequential = make(counted);
  ASSERT_TRUE(sequential->watch(root, descend));
  // Takes the record of the first walk and leaves asked empty for the second.
  const std::multiset<std::filesystem::path> one_walk = std::exchange(asked, {});
  // root and c, then the numbered folder, x and y of each subtree: 2 + 120 = 122. The skipped
  // folder and the one below it are not counted.
  EXPECT_EQ(one_walk.size(), 2u + 40u * 3u);

  auto watch = make(counted);
  ASSERT_TRUE(watch->watch(root, descend, on_threads));
  EXPECT_EQ(asked, one_walk);
  EXPECT_EQ(watch->watch_count(), one_walk.size());
  // One file at the bottom of a subtree and one at its top, in different subtrees, show that
  // watches added from several threads were matched to the right paths.
  write_file(root / "c" / "17" / "x" / "y" / "deep.md", "d");
  write_file(root / "c" / "3" / "top.md", "t");
  auto got = gather(*watch, [&](const Gathered& g) {
    return g.has(Kind::created, root / "c/17/x/y/deep.md") && g.has(Kind::created, root / "c/3/top.md");
  });
  EXPECT_TRUE(got.has(Kind::created, root / "c/17/x/y/deep.md"));
  EXPECT_TRUE(got.has(Kind::created, root / "c/3/top.md"));

  watches.refused = std::filesystem::canonical(root / "c" / "23" / "x");
  auto limited = make(counted);
  auto refused = limited->watch(root, descend, on_threads);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "watch " + (root / "c/23/x").string() +
                                 ": the inotify watch limit is reached (fs.inotify.max_user_watches)");
  // Other subtrees may have been given watches by the time this one failed, and those have to be
  // removed too.
  EXPECT_EQ(limited->watch_count(), 0u);
}

}  // namespace
}  // namespace veltrix::platform
