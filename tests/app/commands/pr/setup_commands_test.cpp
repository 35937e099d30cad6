// The account set-up's repository commands through the command table, on a real clone
// mounted as the workspace: `detect_origin` and `configure_git_identity`.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "app/data_folder_fixture.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::testing {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::pr::ManagedPrRuntime;
using Answer = ipc::Answer;

// Runs both commands on a fresh repository in root and checks their answers, the Git configuration
// on disk and the session in the runtime. detect_origin reads the clone's origin and binds the
// session to it, which raises session_epoch when the origin changes. configure_git_identity has to
// be given the clone's directory and that epoch as text, and refuses when either no longer fits.
// It also respects the write gate: a running write makes it answer busy, a background read makes
// it wait. The repository must exist before load().
class SetupCommands : public DataFolderTest {
 protected:
  SetupCommands() {
    std::filesystem::remove_all(root / ".git");
    git({"init", "-q", "-b", "main"});
    load();
  }

  std::string git(std::vector<std::string> arguments) { return repos.git(root, std::move(arguments)); }
  // Writing the key directly works whether or not an origin exists, so a test can change the URL
  // again and again; adding a remote would fail the second time.
  void set_origin(const std::string& url) {
    git({"config", "remote.origin.url", url});
  }
  std::uint64_t epoch() { return runtime()->lock().value()->session_epoch; }
  std::shared_ptr<ManagedPrRuntime> runtime() { return app().state<ManagedPrRuntime>(); }

  Answer identity(const std::string& directory, const std::string& generation, const std::string& name,
                  const std::string& email) {
    // Encodes a value as a JSON string with its quotes, so that a TAB or a line break in a name
    // reaches the command as data and does not break the request.
    auto text = [](const std::string& value) { return veltrix::json::write_compact(veltrix::json::Value(value)); };
    return send("configure_git_identity", R"({"context":{"directory":)" + text(directory) + R"(,"generation":)" +
                                              text(generation) + R"(},"name":)" + text(name) + R"(,"email":)" +
                                              text(email) + "}");
  }
  // Sends the context that is valid at this moment: the epoch is read anew for each call, so a
  // bind in between does not make it stale.
  Answer identity(const std::string& name, const std::string& email) {
    return identity(root.string(), std::to_string(epoch()), name, email);
  }

  veltrix::testing::GitRepos repos;
};

TEST_F(SetupCommands, DetectOriginAnswersEachKindOfOrigin) {
  struct Case {
    std::string url;
    Answer answer;
  };
  // The Azure URL is kept as written, with its port and %20, while the owner is decoded to "My
  // Proj". The same kind of path over plain http is refused with an empty host. The token before
  // the at sign is dropped from the https host, but the ssh form keeps its user and port. No
  // branch refs exist here, so "main" is the answer without a remote HEAD.
  for (const auto& [url, answer] : {
           Case{"git@github.com:o/r.git", {true, R"({"azure_url":null,"owner":"o","repo":"r","default_branch":"main"})"}},
           Case{"https://ado.example.test:8443/tfs/coll/My%20Proj/_git/repo",
                {true, R"({"azure_url":"https://ado.example.test:8443/tfs/coll/My%20Proj/_git/repo",)"
                       R"("owner":"My Proj","repo":"repo","default_branch":"main"})"}},
           Case{"http://ado.example.test/tfs/coll/proj/_git/repo", {false, R"({"host":"","kind":"not_git_hub"})"}},
           Case{"https://tok@gitlab.example/x/y.git", {false, R"({"host":"gitlab.example","kind":"not_git_hub"})"}},
           Case{"ssh://user@host:22/x", {false, R"({"host":"user@host:22","kind":"not_git_hub"})"}},
       }) {
    SCOPED_TRACE(url);
    set_origin(url);
    EXPECT_EQ(send("detect_origin"), answer);
  }
}

TEST_F(SetupCommands, DetectOriginReadsTheDefaultBranchExactly) {
  set_origin("https://github.com/o/r");
  // The remote branch made below needs a commit to point to, and a new repository has none.
  git({"commit", "-q", "--allow-empty", "-m", "one"});
  // "Main" differs from the accepted name only in its capital letter, so the comparison must
  // respect case.
  for (std::string branch : {"master", "Main"}) {
    SCOPED_TRACE(branch);
    git({"update-ref", "refs/remotes/origin/" + branch, "HEAD"});
    // Sets by hand what a clone would have recorded as the remote's default branch, so no server
    // is needed.
    git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/" + branch});
    EXPECT_EQ(send("detect_origin"),
              (Answer{false, R"({"branch":")" + branch + R"(","kind":"default_branch_not_main"})"}));
  }
}

TEST_F(SetupCommands, DetectOriginWithoutCloneOrOrigin) {
  EXPECT_EQ(send("detect_origin"), (Answer{false, R"({"kind":"no_origin"})"}));
  std::filesystem::remove_all(root / ".git");
  // The admission now asks for recovery, which the command answers as its own failure.
  Answer answer = send("detect_origin");
  EXPECT_TRUE(answer == (Answer{false, R"({"kind":"not_git_repo"})"}) ||
              answer == (Answer{false, R"({"kind":"unavailable"})"}))
      << answer.json;
  // Neither failure may leave an origin bound to the session.
  EXPECT_FALSE(runtime()->lock().value()->origin);
}

TEST_F(SetupCommands, DetectOriginBindsTheSessionAndKeepsItForTheSameOrigin) {
  set_origin("https://github.com/o/r");
  ASSERT_TRUE(send("detect_origin").ok);
  // The epoch after the first bind is the measure for the rest: the same origin must leave it
  // alone, and a different one must raise it.
  const std::uint64_t bound = epoch();
  EXPECT_EQ(runtime()->lock().value()->origin,
            (git::RepoOrigin{"o", "r", "main", std::nullopt}));
  ASSERT_TRUE(send("detect_origin").ok);
  EXPECT_EQ(epoch(), bound);
  set_origin("https://github.com/o/other");
  ASSERT_TRUE(send("detect_origin").ok);
  EXPECT_GT(epoch(), bound);
  EXPECT_EQ(runtime()->lock().value()->origin->repo, "other");
  // A refused admission is the command's own failure, and binds nothing.
  EXPECT_EQ(call(app(), ipc::command_table(), "detect_origin", "{}", {}), (Answer{false, R"({"kind":"unavailable"})"}));
}

TEST_F(SetupCommands, GitIdentityIsWrittenToTheCloneOnly) {
  // Known content for the user's global file. The exact comparison further down would show any
  // write that went there instead of to the clone.
  write_file(dir / "home/.gitconfig", "[core]\n\tautocrlf = false\n");
  // The spaces around the name are removed before it is saved and before it appears in the answer.
  EXPECT_EQ(identity(" Ann ", "ann@example.com"),
            (Answer{true, R"({"status":"saved","author":"Ann <ann@example.com>","committer":"Ann <ann@example.com>"})"}));
  EXPECT_EQ(git({"config", "--local", "user.name"}), "Ann\n");
  EXPECT_EQ(git({"config", "--local", "user.email"}), "ann@example.com\n");
  EXPECT_EQ(read_file(dir / "home/.gitconfig"), "[core]\n\tautocrlf = false\n");
  // An address without an at sign is accepted; a TAB, a control character, is not.
  EXPECT_TRUE(identity("Ann B", "ann").ok);
  EXPECT_EQ(git({"config", "--local", "user.email"}), "ann\n");
  EXPECT_EQ(identity("Ann\tB", "ann@example.com").json, R"({"status":"invalid"})");
  // Still the address from the call before, so an invalid name stops the address from being
  // written too.
  EXPECT_EQ(git({"config", "--local", "user.email"}), "ann\n");
}

TEST_F(SetupCommands, GitIdentityRefusesWithoutWriting) {
  // Read once for the whole test, which works because refused calls do not move the epoch; the
  // accepted call at the end uses it again.
  const std::string generation = std::to_string(epoch());
  struct Case {
    std::string directory;
    std::string generation;
    std::string name;
    std::string email;
    std::string status;
  };
  // The last three rows carry a good name and address and differ only in the context. With an
  // epoch of 3 they would send "4", then "03", then the right generation with another directory.
  // "03" is refused although it is the same number, so the generation has to match as written.
  for (const auto& c : {
           Case{root.string(), generation, "Ann\nB", "a@b", "invalid"},
           Case{root.string(), generation, "   ", "a@b", "invalid"},
           Case{root.string(), generation, "Ann", "<x>", "invalid"},
           Case{root.string(), std::to_string(epoch() + 1), "Ann", "a@b", "repository_changed"},
           Case{root.string(), "0" + generation, "Ann", "a@b", "repository_changed"},
           Case{(dir / "other").string(), generation, "Ann", "a@b", "repository_changed"},
       }) {
    SCOPED_TRACE(c.name + " " + c.email + " " + c.generation + " " + c.directory);
    EXPECT_EQ(identity(c.directory, c.generation, c.name, c.email),
              (Answer{true, R"({"status":")" + c.status + "\"}"}));
  }
  // All the refusals together have not written even a part of an identity.
  EXPECT_EQ(read_file(root / ".git/config").find("[user]"), std::string::npos);
  // A trailing slash still names the same directory, so the context is not compared as plain text
  // there.
  EXPECT_TRUE(identity(root.string() + "/", generation, "Ann", "a@b").ok);
}

TEST_F(SetupCommands, GitIdentityIsBusyOrFailed) {
  {
    auto gate = runtime()->lock().value()->write_gate;
    // The hold lasts to the end of the block, and the command gives up at once instead of waiting
    // for it.
    auto held = pr::try_hold_write(*gate);
    ASSERT_TRUE(held);
    EXPECT_EQ(identity("Ann", "a@b"), (Answer{true, R"({"status":"busy"})"}));
  }
  {
    // A background tick's read is waited out, not answered busy.
    auto gate = runtime()->lock().value()->write_gate;
    std::optional<pr::ReadHold> read = pr::try_begin_background_read(*gate);
    ASSERT_TRUE(read);
    // On its own thread, since the call does not return while the read is held. The 200 ms without
    // an answer show that it waits.
    auto saved = std::async(std::launch::async, [&] { return identity("Ann", "a@b"); });
    EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    read.reset();
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(saved.get(), (Answer{true, R"({"status":"saved","author":"Ann <a@b>","committer":"Ann <a@b>"})"}));
  }
  // Git creates this lock file itself before it changes the configuration and gives up if it is
  // already there, which makes the write fail without touching permissions.
  write_file(root / ".git/config.lock", "");
  EXPECT_EQ(identity("Ann", "a@b"), (Answer{true, R"({"status":"failed"})"}));
  // Without a context header the command is not admitted, but it still answers with ok true and a
  // status, unlike detect_origin, which fails.
  EXPECT_EQ(call(app(), ipc::command_table(), "configure_git_identity",
                 R"({"context":{"directory":"/","generation":"0"},"name":"Ann","email":"a@b"})", {}),
            (Answer{true, R"({"status":"repository_changed"})"}));
}

}  // namespace
}  // namespace veltrix_lib::testing
