/*
 * Runs real shell scripts and small programs through the three ways of starting a child: to
 * completion, detached, and as a session that is talked to while it runs. Small helpers build the
 * command and the options, and others look in /proc and ask waitpid what is left afterwards. The
 * waitpid check covers the whole test process, so a child left behind by one test can fail a later
 * one. In a session the order is start, send, close the input, read to the end, finish; the reads
 * and finish all share the session's time limit.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;
using namespace std::chrono_literals;

// The environment starts out without the caller's variables, so PATH is set for the commands the
// scripts call by name. The shell itself is given by its full path, because a bare "sh" is
// refused.
ChildCommand shell(std::string script) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.arguments = {"-c", std::move(script)};
  command.environment.set("PATH", "/usr/bin:/bin");
  return command;
}

// Sets no arguments and no variables, so what the child sees is what the test adds.
ChildCommand program(std::filesystem::path path) {
  ChildCommand command;
  command.program = std::move(path);
  return command;
}

RunOptions with_input(std::string input) {
  RunOptions options;
  options.input = std::move(input);
  return options;
}

// The limit is how long the child may run. The grace is how long it then has to react to SIGTERM
// before it is killed.
RunOptions limited(std::chrono::milliseconds time_limit, std::chrono::milliseconds grace) {
  RunOptions options;
  options.time_limit = time_limit;
  options.kill_grace = grace;
  return options;
}

SessionOptions session_limit(std::chrono::milliseconds time_limit,
                             std::chrono::milliseconds grace = 2s) {
  SessionOptions options;
  options.time_limit = time_limit;
  options.kill_grace = grace;
  return options;
}

// True once `pid` is gone or only a zombie waiting for someone else.
bool process_ended(pid_t pid) {
  // The entry in /proc disappears when a process is reaped, so a file that cannot be opened means
  // it is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold spaces or a ')', so the search is
  // for the last one. The state letter comes two characters later: in "123 (sh) Z 1" the
  // parenthesis is at 7 and the Z at 9. Text without that shape counts as still running.
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits up to about 2 seconds (200 times 10 ms). Needed for processes that are not our children,
// since somebody else reaps them in their own time.
bool eventually_ended(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_ended(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// We have no child left, running or zombie.
bool no_children_left() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Field `index` (1-based, as in proc(5)) of /proc/<pid>/stat, read from `text`.
long stat_field(const std::string& text, int index) {
  // The text after the last ") " begins with field 3, so the loop starts there: index 5 takes
  // three words, the state, the parent and the process group. The index must be at least 4, as
  // field 3 is a letter and not a number.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= index; ++i) rest >> field;
  return std::stol(field);
}

TEST(RunChild, CapturesBothStreamsAndTheExitCode) {
  auto output = run_child(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_bytes, "out");
  EXPECT_EQ(output->stderr_bytes, "err");
  // The pair is the exit code and the signal; a child that exits by itself has signal 0.
  EXPECT_EQ(output->status, (ExitStatus{3, 0}));
  EXPECT_FALSE(output->status.success());
  EXPECT_EQ(output->status.describe(), "exit code: 3");
  EXPECT_TRUE(no_children_left());
}

// The code is 0 here, just as for a clean exit, so a caller that looks at the code alone would
// take a killed child for a success. success() has to look at the signal too.
TEST(RunChild, ASignalNeverReadsAsSuccess) {
  auto output = run_child(shell("kill -9 $$"));
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->status.signal, SIGKILL);
  EXPECT_EQ(output->status.code, 0);
  EXPECT_FALSE(output->status.success());
  EXPECT_EQ(output->status.describe(), "signal: 9 (SIGKILL)");
}

// The child fills stderr first, with far more than a pipe holds. A parent that read stdout to its
// end before turning to stderr would wait for a child that is itself stuck writing. The last 1000
// bytes check that stderr is still read after stdout's bulk: 3,000,000 + 1000 = 3,001,000.
TEST(RunChild, DrainsLargeOutputOnBothPipesWithoutDeadlock) {
  auto output = run_child(
      shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000 /dev/zero >&2"));
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_bytes.size(), 2000000u);
  EXPECT_EQ(output->stderr_bytes.size(), 3001000u);
  EXPECT_TRUE(output->status.success());
}

// The plain run is the measure for the secret one. The output of seq differs from line to line, so
// a piece lost, doubled or out of place while the text grows to over a million bytes shows up in
// the comparison.
TEST(RunChild, SecretOutputArrivesWholeOnBothStreams) {
  const std::string script = "seq 1 200000; seq 5 7 >&2; seq 1 100000 >&2; printf x";
  auto plain = run_child(shell(script));
  RunOptions secret;
  secret.secret_output = true;
  auto wiped = run_child(shell(script), std::move(secret));
  ASSERT_TRUE(plain && wiped);
  EXPECT_GT(wiped->stdout_bytes.size(), 1000000u);
  EXPECT_EQ(wiped->stdout_bytes, plain->stdout_bytes);
  EXPECT_EQ(wiped->stderr_bytes, plain->stderr_bytes);
  // A second options object, because the first was moved into the call above.
  RunOptions small;
  small.secret_output = true;
  auto short_answer = run_child(shell("printf 'password=x'"), std::move(small));
  ASSERT_THAT(short_answer, Succeeds());
  EXPECT_EQ(short_answer->stdout_bytes, "password=x");
}

// cat writes back while it is still being fed. If all the input were written before any output was
// read, both pipes would fill and neither side could go on.
TEST(RunChild, FeedsLargeInputWhileReadingTheEcho) {
  std::string input;
  for (int i = 0; input.size() < 4000000; ++i) input += std::to_string(i) + '\n';
  auto output = run_child(program("/bin/cat"), with_input(input));
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_bytes, input);
  EXPECT_TRUE(output->status.success());
}

// The 2,000,000 bytes do not fit into the pipe, so writing goes on after the child has left and
// meets a closed pipe. That must neither fail the run nor kill the test process with SIGPIPE.
TEST(RunChild, AChildThatIgnoresItsInputStillSucceeds) {
  auto output = run_child(shell("exit 0"), with_input(std::string(2000000, 'x')));
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_TRUE(output->status.success());
}

// Setting B a second time replaces its value and keeps its place before A. The comparison is with
// the whole output, so any variable slipping in from the caller would break it.
TEST(RunChild, EnvironmentIsExactlyAsGiven) {
  ChildCommand command = program("/usr/bin/env");
  command.environment.set("B", "two words");
  command.environment.set("A", "1");
  command.environment.set("B", "replaced");
  auto output = run_child(command);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_bytes, "B=replaced\nA=1\n");
}

TEST(Environment, InheritedCopiesThisProcessAndRemovesByPrefix) {
  setenv("VELTRIX_CHILD_TEST_A", "1", 1);
  setenv("VELTRIX_CHILD_TEST_B", "2", 1);
  Environment environment = Environment::inherited();
  EXPECT_EQ(environment.find("VELTRIX_CHILD_TEST_A"), "1");
  environment.remove_prefixed("VELTRIX_CHILD_TEST_");
  EXPECT_FALSE(environment.find("VELTRIX_CHILD_TEST_A"));
  EXPECT_FALSE(environment.find("VELTRIX_CHILD_TEST_B"));
  environment.remove("VELTRIX_CHILD_TEST_A");  // removing a missing name is harmless
  // setenv changed the test process itself, so the names are taken out again for the tests that
  // follow.
  unsetenv("VELTRIX_CHILD_TEST_A");
  unsetenv("VELTRIX_CHILD_TEST_B");
}

TEST(RunChild, ClosesEveryDescriptorAboveTwo) {
  testing::TempDir dir;
  testing::write_file(dir / "held", "x");
  int leaked = open((dir / "held").c_str(), O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 3);
  // The copy at 200 lies well away from the low numbers, so closing just the first few descriptors
  // would not pass. dup2 leaves close-on-exec off on the copy as well.
  int high = dup2(leaked, 200);
  ASSERT_EQ(high, 200);
  std::string probe;
  // $$ is the shell's own pid, so the probe looks at the descriptors of the started child. The
  // first three must be open even though no input was given.
  for (int fd : {0, 1, 2, leaked, high}) {
    probe += "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo open || echo closed; ";
  }
  auto output = run_child(shell(probe));
  // Closed before the assertions, which may leave the test early.
  close(leaked);
  close(high);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->stdout_bytes, "open\nopen\nopen\nclosed\nclosed\n");
}

TEST(RunChild, RunsInANewSessionInTheGivenFolder) {
  testing::TempDir dir;
  auto output = run_child([&] {
    ChildCommand command = shell("pwd; cat /proc/$$/stat");
    command.working_folder = dir.path();
    return command;
  }());
  ASSERT_TRUE(output) << output.error().message;
  std::string text = output->stdout_bytes;
  std::size_t lf = text.find('\n');
  // The temporary folder may lie behind a link, and pwd reports the resolved path, so the expected
  // side is resolved too.
  EXPECT_EQ(std::filesystem::path(text.substr(0, lf)), std::filesystem::canonical(dir.path()));
  std::string stat = text.substr(lf + 1);
  // stol stops at the first space and so gives field 1, the pid. Process group and session both
  // equal to it mean that the child leads a new session.
  long pid = std::stol(stat);
  EXPECT_EQ(stat_field(stat, 5), pid);  // process group
  EXPECT_EQ(stat_field(stat, 6), pid);  // session
}

// The child starts with no signal blocked or ignored whatever the caller's thread has,
// and the caller's own mask and dispositions are as they were. The C library keeps its
// own signals below SIGRTMIN from every program's hands; one the test's parent ignored
// stays so (the library installs its handlers itself where it needs them).
TEST(RunChild, StartsWithDefaultSignalsAndLeavesTheCallersAsTheyWere) {
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &kept), 0);

  // exec turns the shell into grep, so /proc/self describes the started child itself. Blocked and
  // ignored signals survive an exec, which is why they would show here if the caller's had been
  // passed on.
  auto output = run_child(shell("exec grep -E '^Sig(Blk|Ign)' /proc/self/status"));

  // The caller's state is recorded and then put back before the first assertion, so a failing one
  // cannot leave the changed signals to later tests. The sigaction call does both at once: it
  // restores the old action and returns the current one.
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  struct sigaction usr2 {};
  sigaction(SIGUSR2, &kept, &usr2);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(output) << output.error().message;
  const std::string& status = output->stdout_bytes;
  ASSERT_TRUE(status.starts_with("SigBlk:\t0000000000000000\nSigIgn:\t")) << status;
  std::uint64_t ignored = std::stoull(status.substr(status.find("SigIgn:\t") + 8), nullptr, 16);
  // Signal n is bit n-1 of the mask. Where SIGRTMIN is 34, this clears the bits of 32 and 33, that
  // is 0x180000000, and every other ignored signal still fails the test.
  for (int library_signal = 32; library_signal < SIGRTMIN; ++library_signal) {
    ignored &= ~(std::uint64_t{1} << (library_signal - 1));
  }
  EXPECT_EQ(ignored, 0u) << status;
  EXPECT_EQ(sigismember(&now, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&now, SIGTERM), sigismember(&before, SIGTERM));
  EXPECT_EQ(usr2.sa_handler, SIG_IGN);
}

TEST(RunChild, SpawnFailuresAreReportedWithTheSystemText) {
  testing::TempDir dir;
  struct Case {
    std::string path;
    std::filesystem::path folder;
    std::string message;
  };
  // The message is compared whole, so it must name the program or the folder at fault and cannot
  // carry any of the input passed below. The path with a NUL byte is built with its length, 9, or
  // the string would end at /bin/sh.
  for (const auto& [path, folder, message] :
       {Case{"sh", {}, "cannot start sh: the program path is not absolute"},
        Case{"/nonexistent/git", {}, "cannot start /nonexistent/git: No such file or directory"},
        Case{"/bin/sh", dir / "missing", "cannot enter " + (dir / "missing").string() +
                                             ": No such file or directory"},
        Case{std::string("/bin/sh\0x", 9), {}, "cannot start " + std::string("/bin/sh\0x", 9) +
                                                    ": a path holds a NUL byte"}}) {
    SCOPED_TRACE(path);
    ChildCommand command = program(path);
    command.working_folder = folder;
    auto output = run_child(command, with_input("password=hunter2"));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, ChildFailureKind::spawn);
    EXPECT_EQ(output.error().message, message);
  }
  // Passed on as a C string, the script would be cut at the NUL and the shell would run a shorter
  // command without complaint.
  ChildCommand truncated = shell(std::string("echo cut\0 short", 16));
  auto refused = run_child(truncated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot start /bin/sh: an argument holds a NUL byte");
  EXPECT_TRUE(no_children_left());
}

// An ignored signal stays ignored in the programs a shell starts, so the sleep withstands SIGTERM
// as well and the whole group has to be killed. The limit and the grace add up to 400 ms, far
// below the 3 seconds allowed and the 30 the sleep would take.
TEST(RunChild, TimeLimitKillsAGroupThatIgnoresSigterm) {
  testing::TempDir dir;
  auto pids = dir / "pids";
  auto started = std::chrono::steady_clock::now();
  auto output = run_child(
      shell("trap '' TERM; sleep 30 & echo $! > '" + pids.string() + "'; echo $$ >> '" +
            pids.string() + "'; wait"),
      limited(300ms, 100ms));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ChildFailureKind::timed_out);
  EXPECT_LT(elapsed, 3s);
  std::istringstream ids(testing::read_file(pids));
  pid_t sleeper = 0, shell_pid = 0;
  ids >> sleeper >> shell_pid;
  ASSERT_GT(sleeper, 0);
  // The sleep was the shell's child and not ours, so its end may take a moment to show. The shell
  // was reaped before run_child returned, so it is checked once, without waiting.
  EXPECT_TRUE(eventually_ended(sleeper));
  EXPECT_TRUE(process_ended(shell_pid));
  EXPECT_TRUE(no_children_left());
}

// A trapped signal interrupts the shell's wait, so it exits with 0 soon after SIGTERM and well
// within the grace. That clean exit code must not hide that the limit was reached.
TEST(RunChild, ExitDuringTheGracePeriodIsStillATimeout) {
  auto output = run_child(shell("trap 'exit 0' TERM; sleep 30 & wait"),
                          limited(200ms, 2s));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ChildFailureKind::timed_out);
}

TEST(StartDetached, LeavesNoZombieAndRunsInItsOwnSession) {
  testing::TempDir dir;
  auto marker = dir / "pid";
  // The pid is written under another name and then renamed, so once the marker exists its content
  // is complete. The sleep at the end keeps the process alive for the checks below.
  auto started = start_detached(
      shell("echo $$ > '" + marker.string() + ".tmp'; mv '" + marker.string() + ".tmp' '" +
            marker.string() + "'; sleep 1"));
  ASSERT_TRUE(started) << started.error().message;
  // Checked while the program may still be running: it must not be our child at all, because
  // nobody here would reap it later.
  EXPECT_TRUE(no_children_left());
  for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  pid_t pid = std::stoi(testing::read_file(marker));
  EXPECT_EQ(getsid(pid), pid);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  EXPECT_NE(stat_field(text, 4), getpid());  // parent
  kill(pid, SIGKILL);
}

// The program is not our child, yet a failed exec must still come back to the caller as an error,
// with the same text as from run_child.
TEST(StartDetached, FailsWhenTheProgramCannotRun) {
  auto started = start_detached(program("/nonexistent/xdg-open"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, ChildFailureKind::spawn);
  EXPECT_EQ(started.error().message, "cannot start /nonexistent/xdg-open: No such file or directory");
  EXPECT_TRUE(no_children_left());
}

TEST(ChildSession, AnswersRequestsWhileTheyAreStillBeingWritten) {
  auto session = ChildSession::start(program("/bin/cat"), session_limit(10s));
  ASSERT_TRUE(session) << session.error().message;
  std::string requests;
  for (int i = 0; requests.size() < 3000000; ++i) requests += "line " + std::to_string(i) + '\n';
  // Nothing has been read at this point, so send must not wait until all 3,000,000 bytes are
  // through: cat would block on its unread echo and both sides would stand still.
  session->send(requests);
  // Closing applies after what was sent, so the queued rest must still arrive. Without it cat
  // would go on waiting for input and the loop below would not reach an end.
  session->close_input();
  auto first = session->read_line();
  ASSERT_THAT(first, Succeeds());
  EXPECT_EQ(*first, "line 0\n");
  auto exact = session->read_exact(7);
  ASSERT_THAT(exact, Succeeds());
  EXPECT_EQ(*exact, "line 1\n");
  std::string rest;
  for (;;) {
    auto line = session->read_line();
    ASSERT_THAT(line, Succeeds());
    // An empty string means the end of the output; a blank line would come as a single line feed.
    if (line->empty()) break;
    rest += *line;
  }
  // The two reads above took 7 bytes each, so the rest starts at 14.
  EXPECT_EQ(rest, requests.substr(14));
  auto status = session->finish();
  ASSERT_THAT(status, Succeeds());
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(no_children_left());
}

TEST(ChildSession, LastLineWithoutLineFeedAndEarlyEnd) {
  auto session = ChildSession::start(shell("printf 'a\\nbc'"));
  ASSERT_THAT(session, Succeeds());
  EXPECT_EQ(session->read_line().value(), "a\n");
  // Two bytes are left when five are asked for. The failed read must not consume them: the next
  // read_line still gets "bc", and the one after that the empty end.
  auto short_read = session->read_exact(5);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().kind, ChildFailureKind::end_of_file);
  EXPECT_EQ(session->read_line().value(), "bc");
  EXPECT_EQ(session->read_line().value(), "");
  EXPECT_TRUE(session->finish()->success());
}

TEST(ChildSession, TimeLimitEndsTheSession) {
  // exec keeps the ignored SIGTERM, so the sleep outlasts the limit and has to be killed after the
  // 50 ms of grace.
  auto session =
      ChildSession::start(shell("trap '' TERM; exec sleep 30"), session_limit(200ms, 50ms));
  ASSERT_THAT(session, Succeeds());
  auto line = session->read_line();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind, ChildFailureKind::timed_out);
  const auto timed_out = FailsWith(::testing::Field(&ChildFailure::kind, ChildFailureKind::timed_out));
  // Once the limit has struck, the session keeps giving the same answer, and finish too reports
  // the timeout instead of a status.
  EXPECT_THAT(session->read_exact(1), timed_out);
  EXPECT_THAT(session->finish(), timed_out);
  EXPECT_TRUE(no_children_left());
}

TEST(ChildSession, DroppingTheSessionKillsAndReapsTheChild) {
  pid_t pid = 0;
  {
    // exec replaces the shell under the same pid, so the number printed is that of the sleep,
    // which would run for 30 seconds if left alone.
    auto session = ChildSession::start(shell("echo $$; exec sleep 30"));
    ASSERT_THAT(session, Succeeds());
    pid = std::stoi(session->read_line().value());
  }
  // Checked without waiting: when the block ends, the session's destructor must have killed and
  // reaped the child already.
  EXPECT_TRUE(process_ended(pid));
  EXPECT_TRUE(no_children_left());
}

}  // namespace
}  // namespace veltrix::platform
