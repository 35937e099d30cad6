// The kept git answers of the watched data folder, on a real clone with a real watcher:
// kept while nothing moved, and dropped by an outside edit or commit, a checkout, our
// own recorded write and a pull; never kept on racy git files, failed answers or
// without a watcher.
#include "app/git/answer_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/pr/publishable.hpp"
#include "app/fs/self_writes.hpp"
#include "app/test_app.hpp"
#include "app/watcher/notify.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::write_file;

// What the test asks git: where HEAD is and what is ahead of main.
struct Answer {
  std::string head;
  std::vector<std::string> ahead;
  friend bool operator==(const Answer&, const Answer&) = default;
};

class GitAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = watcher::notify::start_watcher(test_app.app(), clone, self_writes, nullptr, "t/0");
    ASSERT_TRUE(started.has_value()) << started.error();
    watcher.emplace(std::move(*started));
    answers = test_app.app().state<GitAnswerCache>();
    ASSERT_NE(answers, nullptr);
    settle();
  }

  // Every git file older than the racy window, as on a clone nobody touched lately.
  void settle() {
    const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(clone / ".git")) {
      ::utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
    }
  }

  Answer ask() {
    return answers
        ->answer("test", clone,
                 [&]() -> std::expected<Answer, std::string> {
                   ++computed;
                   auto ahead = commands::publishable::files_ahead_of_main_impl(git, clone);
                   if (!ahead) return std::unexpected(std::move(ahead.error()));
                   return Answer{repos.git(clone, {"rev-parse", "HEAD"}), std::move(*ahead)};
                 })
        .value();
  }

  // Asks until git was asked again (the watcher's event may still be on its way).
  Answer ask_until_recomputed() {
    const int before = computed;
    Answer answer = ask();
    for (auto until = std::chrono::steady_clock::now() + 10s;
         computed == before && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(10ms);
      answer = ask();
    }
    EXPECT_GT(computed, before) << "the change never reached the cache";
    return answer;
  }

  // Asks twice after settling: git runs once, the second answer is the kept one.
  void expect_kept() {
    settle();
    const int before = computed;
    const Answer first = ask();
    EXPECT_EQ(ask(), first);
    EXPECT_EQ(computed, before + 1);
  }

  veltrix::testing::GitRepos repos;
  GitRunner git{repos.environment()};
  std::filesystem::path clone = repos.published_clone({{"prompts/a.md", "a\n"}, {"prompts/b.md", "b\n"}});
  std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes =
      std::make_shared<fs::self_writes::RecentSelfWrites>();
  testing::TestApp test_app;
  std::optional<watcher::notify::WatcherHandle> watcher;
  std::shared_ptr<GitAnswerCache> answers;
  int computed = 0;
};

TEST_F(GitAnswers, AnUnchangedCloneAnswersWithoutGit) {
  const Answer first = ask();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(), first);
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(first.ahead, std::vector<std::string>{});
}

TEST_F(GitAnswers, FreshGitFilesAreNeverTrusted) {
  ask();
  ::utimensat(AT_FDCWD, (clone / ".git" / "index").c_str(), nullptr, 0);  // modified now
  ask();
  ask();
  EXPECT_EQ(computed, 3);
}

TEST_F(GitAnswers, AnOutsideEditIsSeenThroughTheWatcher) {
  ask();
  write_file(clone / "prompts" / "a.md", "edited\n");
  EXPECT_EQ(ask_until_recomputed().ahead, std::vector<std::string>{"prompts/a.md"});
  expect_kept();
  // A new file in a new folder, and a removal.
  write_file(clone / "flows" / "f.md", "f\n");
  std::filesystem::remove(clone / "prompts" / "b.md");
  for (auto until = std::chrono::steady_clock::now() + 10s;
       ask().ahead.size() < 3 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ask().ahead, (std::vector<std::string>{"flows/f.md", "prompts/a.md", "prompts/b.md"}));
}

TEST_F(GitAnswers, AnOutsideCommitAndACheckoutAreSeenAtOnce) {
  const Answer before = ask();
  repos.commit(clone, {{"prompts/c.md", "c\n"}});
  const Answer committed = ask();
  EXPECT_EQ(computed, 2);
  EXPECT_NE(committed.head, before.head);
  expect_kept();

  repos.git(clone, {"checkout", "-q", "-b", "other", "origin/main"});
  const Answer checked_out = ask();
  EXPECT_EQ(checked_out.head, before.head);
  expect_kept();
  // A detached HEAD moving to another commit.
  repos.git(clone, {"checkout", "-q", "--detach", "main"});
  EXPECT_EQ(ask().head, committed.head);
}

TEST_F(GitAnswers, OurOwnWriteIsSeenBeforeItsEvent) {
  ask();
  // The register's record comes before the write: the kept answer goes already.
  self_writes->record(clone / "prompts" / "a.md");
  ask();
  EXPECT_EQ(computed, 2);
  write_file(clone / "prompts" / "a.md", "saved\n");
  EXPECT_EQ(ask_until_recomputed().ahead, std::vector<std::string>{"prompts/a.md"});
}

TEST_F(GitAnswers, APullIsSeenThoughItsFilesAreOurOwn) {
  const Answer before = ask();
  const auto teammate = repos.clone(repos.root() / "clone-origin.git", "teammate");
  repos.commit(teammate, {{"prompts/t.md", "t\n"}});
  repos.git(teammate, {"push", "-q", "origin", "HEAD:main"});
  // The pull's writes are hidden from the watcher's reload, as the product records the
  // whole folder first.
  self_writes->record_for(clone, 30s);
  repos.git(clone, {"pull", "-q", "--ff-only", "origin", "main"});
  const Answer pulled = ask();
  EXPECT_NE(pulled.head, before.head);
  EXPECT_EQ(pulled.ahead, std::vector<std::string>{});
  ask_until_recomputed();  // the pulled file's event
  expect_kept();
}

TEST_F(GitAnswers, FailuresAndUnwatchedFoldersAreNotKept) {
  using Result = std::expected<int, std::string>;
  auto failing = [&] {
    return answers->answer("failing", clone, [&] {
      ++computed;
      return Result(std::unexpected("no"));
    });
  };
  failing();
  failing();
  EXPECT_EQ(computed, 2);

  // Another folder, and the watched one once its watcher is gone.
  const auto elsewhere = repos.published_clone({{"x.md", "x\n"}}, "elsewhere");
  answers->answer("test", elsewhere, [&] { return Result(++computed); });
  answers->answer("test", elsewhere, [&] { return Result(++computed); });
  EXPECT_EQ(computed, 4);
  ask();
  watcher.reset();
  ask();
  ask();
  EXPECT_EQ(computed, 7);
}


// Callers that ask one question at once share one computation; one that asks after a
// change, or inside the computation itself, computes its own instead of waiting.
TEST_F(GitAnswers, QuestionsAskedAtOnceShareOneComputation) {
  using Result = std::expected<int, std::string>;
  std::atomic<int> runs{0};
  // Asks "slow" on `callers` threads while the first computation waits to be released.
  auto ask_at_once = [&](int callers, const std::function<void()>& meanwhile) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto slow = [&] {
      return answers->answer("slow", clone, [&] {
        const int run = ++runs;
        released.wait();
        return Result(run);
      });
    };
    std::vector<std::future<Result>> asked;
    for (int i = 0; i < callers; ++i) asked.push_back(std::async(std::launch::async, slow));
    for (auto until = std::chrono::steady_clock::now() + 10s; runs == 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);  // the others reach the cache meanwhile
    meanwhile();
    release.set_value();
    std::vector<Result> answers_given;
    for (auto& answer : asked) answers_given.push_back(answer.get());
    return answers_given;
  };

  EXPECT_EQ(ask_at_once(4, [&] { EXPECT_EQ(runs, 1); }), std::vector<Result>(4, Result(1)));

  // A change moves the generation: a caller after it does not wait for the older answer.
  settle();
  runs = 0;
  std::future<void> later;
  ask_at_once(1, [&] {
    write_file(clone / "prompts" / "a.md", "edited\n");
    later = std::async(std::launch::async, [&] {
      for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (answers->answer("slow", clone, [&] { return Result(++runs); }).value() > 1) return;
        std::this_thread::sleep_for(10ms);
      }
    });
    // Answered while the older computation still runs.
    EXPECT_EQ(later.wait_for(10s), std::future_status::ready);
  });
  later.get();
  EXPECT_GT(runs, 1);

  // The same question inside its own computation is computed apart, not waited for.
  settle();
  runs = 0;
  const Result outer = answers->answer("nested", clone, [&] {
    ++runs;
    return answers->answer("nested", clone, [&] { return Result(++runs); });
  });
  EXPECT_TRUE(outer.has_value());
  EXPECT_EQ(runs, 2);
}
}  // namespace
}  // namespace veltrix_lib::git
