// A sign-in attempt is resolved once: whichever of cancel and complete comes first wins,
// and only the first continuation starts it.
#include "app/pr/sign_in_attempt.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/uuid.hpp"

namespace veltrix_lib::pr {
namespace {

// An attempt has one resolution that leaves open a single time, plus a separate started flag;
// cancel, complete and start_once return true to the call that made the change and false to later
// ones. The tests look at a new record, then at calls made in turn, then at two threads racing for
// the resolution.
TEST(SignInAttempt, FreshRecordsCopyTheirValuesUnderANewId) {
  git::RepoOrigin origin{"project", "repo", "main", "https://devops.example/c/project/_git/repo"};
  auto first = session::new_session_record(origin, "/data/clone", 7);
  auto second = session::new_session_record(origin, "/data/clone", 7);

  EXPECT_EQ(veltrix::read_uuid(first->id), first->id);
  // In the text form of a UUID, index 14 is the version digit, and 4 marks a random one.
  EXPECT_EQ(first->id[14], '4');
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(first->origin, origin);
  EXPECT_EQ(first->data_folder, "/data/clone");
  EXPECT_EQ(first->session_generation, 7u);
  EXPECT_FALSE(first->started.load());
  EXPECT_EQ(first->resolution.load(), SignInAttempt::Resolution::open);
}

TEST(SignInAttempt, ResolvesOnceAndStartsOnce) {
  auto cancelled = session::new_session_record({}, {}, 0);
  EXPECT_TRUE(cancelled->cancel());
  EXPECT_FALSE(cancelled->cancel());
  EXPECT_FALSE(cancelled->complete());
  EXPECT_TRUE(cancelled->is_cancelled());

  auto completed = session::new_session_record({}, {}, 0);
  EXPECT_TRUE(completed->complete());
  EXPECT_FALSE(completed->cancel());
  EXPECT_FALSE(completed->is_cancelled());

  // Starting is tracked apart from the resolution, so an attempt that is already complete still
  // grants its first start.
  EXPECT_TRUE(completed->start_once());
  EXPECT_FALSE(completed->start_once());
}

TEST(SignInAttempt, ACancelRacingTheCompletionLeavesExactlyOneWinner) {
  for (int round = 0; round < 500; ++round) {
    auto attempt = session::new_session_record({}, {}, 0);
    // The latch releases both threads once each has arrived, so the two calls can overlap.
    std::latch both(2);
    bool cancelled = false;
    std::thread canceller([&] {
      both.arrive_and_wait();
      cancelled = attempt->cancel();
    });
    both.arrive_and_wait();
    const bool completed = attempt->complete();
    // The flag is a plain bool; joining the thread first makes reading it here free of a data
    // race.
    canceller.join();
    // Two winners or two losers would both make the values equal, so inequality means exactly one
    // winner.
    ASSERT_NE(cancelled, completed) << "round " << round;
    EXPECT_EQ(attempt->is_cancelled(), cancelled);
  }
}

}  // namespace
}  // namespace veltrix_lib::pr
