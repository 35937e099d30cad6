// The transitions of the durable session record: each writes the file first and changes
// the runtime only once the write succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_record.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::session {
namespace {

namespace fs = std::filesystem;
using ipc::dto::pr::PatProbeDto;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// Three transitions, persist_closed_intent, mark_signed_in and resume_session, run against a
// record file in a temporary folder, and the exact bytes on disk are compared with the runtime
// fields. The refusals for a closing session or an unaccepted git token come before the write, so
// they leave no file. A failed write keeps the session as it was, except that a resume from the
// signed-out state also records the connection as incomplete.
const git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};

class SessionTransitions : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so the folder must stand before the
  // runtime that takes its paths from it.
  veltrix::testing::TempDir dir;
  PrRuntime runtime = build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json");
  fs::path file() const { return runtime.session_path; }
  // A signed-in session with an account, a status and a token.
  void open_session() {
    runtime.origin = kOrigin;
    runtime.branch_prefix = "veltrix/ana/";
    runtime.cached_token = "ghp_cached";
    runtime.session_status = PatProbeDto{PatProbeDto::Invalid{}};
  }
  // Makes the next write fail: a folder where the file goes.
  void block_the_file() {
    // Removing a file that does not exist is no error, so this works with or without an earlier
    // record. A folder in the way stops the write even for root, which permission bits would not.
    fs::remove(file());
    fs::create_directory(file());
  }
};

TEST_F(SessionTransitions, AClosedIntentWritesFirstThenClosesKeepingTheOrigin) {
  open_session();
  // The record starts with git_token true, so the comparison below shows that closing changes
  // signed_out alone and carries the other field over.
  write_file(file(), R"({"version":1,"signed_out":false,"git_token":true})");
  ASSERT_TRUE(persist_closed_intent(runtime));
  EXPECT_EQ(read_file(file()), R"({"version":1,"signed_out":true,"git_token":true})");
  EXPECT_TRUE(runtime.signed_out);
  // The epoch goes from 0 to 1, which makes probes stamped with the old session stale.
  EXPECT_EQ(runtime.session_epoch, 1u);
  EXPECT_EQ(runtime.origin, kOrigin);
  EXPECT_FALSE(runtime.branch_prefix);
  EXPECT_FALSE(runtime.cached_token);
}

TEST_F(SessionTransitions, AFailedWriteChangesNothingInMemory) {
  open_session();
  block_the_file();
  const auto generation = runtime.status_generation;
  EXPECT_THAT(persist_closed_intent(runtime), FailsWith(kCouldNotSaveSession));
  EXPECT_THAT(mark_signed_in(runtime), FailsWith(kCouldNotSaveSession));
  // These are the values from before the two calls. Had either transition changed memory first,
  // the runtime and the record would disagree after the failure.
  EXPECT_EQ(runtime.session_epoch, 0u);
  EXPECT_EQ(runtime.status_generation, generation);
  EXPECT_FALSE(runtime.signed_out);
  EXPECT_EQ(runtime.branch_prefix, "veltrix/ana/");
  EXPECT_EQ(runtime.cached_token, "ghp_cached");
}

TEST_F(SessionTransitions, SigningInMarksTheGitTokenAndResumingKeepsIt) {
  runtime.signed_out = true;
  runtime.git_token_unaccepted = true;
  // An unaccepted git token cannot be resumed, only replaced by a new sign-in: mark_signed_in
  // clears the flag and records the token.
  EXPECT_THAT(resume_session(runtime), FailsWith(kGitTokenUnaccepted));
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(mark_signed_in(runtime));
  EXPECT_EQ(read_file(file()), R"({"version":1,"signed_out":false,"git_token":true})");
  EXPECT_FALSE(runtime.signed_out);
  EXPECT_FALSE(runtime.git_token_unaccepted);
  runtime.signed_out = true;
  ASSERT_TRUE(resume_session(runtime));
  EXPECT_EQ(read_file(file()), R"({"version":1,"signed_out":false,"git_token":true})");
  EXPECT_FALSE(runtime.signed_out);
}

TEST_F(SessionTransitions, DuringALogoutNeitherSignsInNorWrites) {
  runtime.signed_out = true;
  // Both calls must refuse while closing is set, or a late sign-in would reopen the session that
  // the logout is ending.
  runtime.closing = true;
  EXPECT_THAT(resume_session(runtime), FailsWith(kSessionClosing));
  EXPECT_THAT(mark_signed_in(runtime), FailsWith(kSessionClosing));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(runtime.signed_out);
}

TEST_F(SessionTransitions, AResumeThatCannotWriteLeavesTheConnectionIncomplete) {
  runtime.signed_out = true;
  block_the_file();
  EXPECT_THAT(resume_session(runtime), FailsWith(kCouldNotSaveSession));
  EXPECT_TRUE(runtime.signed_out);
  // The stored status shows although signed_out is still set, so the interface learns of the
  // unfinished connection and not just of a signed-out session.
  EXPECT_EQ(session_snapshot(runtime), PatProbeDto{PatProbeDto::ConnectionIncomplete{}});
  // An open session has nothing to mark.
  runtime.signed_out = false;
  // Dropping the status of the first half means that one found afterwards could come only from the
  // second resume.
  runtime.session_status.reset();
  EXPECT_THAT(resume_session(runtime), FailsWith(kCouldNotSaveSession));
  EXPECT_FALSE(runtime.session_status);
}

}  // namespace
}  // namespace veltrix_lib::pr::session
