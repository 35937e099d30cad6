// "--triage" against the built executable, in a profile of its own with a fake `claude`
// and a fake terminal that records its arguments and environment: the one line on the
// standard output, the exit code, the session folder and, without "--ui" and without a
// display, the result box's text on standard error.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/triage/outcome.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_main {
namespace {

namespace fs = std::filesystem;
namespace triage = veltrix_lib::triage;
using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Runs the executable with a controlled environment and judges it by its output, its exit code and
// the files it leaves. SetUp puts two small scripts in place: one to be found as claude, the other
// to stand in for the terminal and write down what it was started with. Tests change the variables
// map or the scripts before a run, and each run builds its environment from that map. Since the
// terminal works on its own, its records are read through recorded, which waits for them.
struct Ran {
  std::string out;
  std::string err;
  int exit_code = -1;
};

// Built with the program's own outcome_line, so these comparisons check the detail and the choice
// of error, while the JSON form itself is spelled out in other tests.
std::string failed_line(const std::string& detail) {
  triage::Outcome outcome;
  outcome.error = triage::OutcomeError{triage::OutcomeError::SessionFailed{detail}};
  return triage::outcome_line(outcome);
}

class TriageMode : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    // Has no commands because it is never run: the fake terminal records its arguments without
    // carrying them out.
    program(bin / "claude", "#!/bin/sh\n");
    const std::string argv = (dir / "argv").string();
    const std::string env = (dir / "env").string();
    // The arguments go to a temporary name, then the environment is written, and the rename comes
    // last. Once "argv" exists, both records are therefore complete.
    program(dir / "terminal", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv + ".tmp'\nenv > '" + env + "'\nmv '" +
                                  argv + ".tmp' '" + argv + "'\n");
    // GIT_DIR is set so that a test can see it removed from the terminal's environment.
    variables = {{"HOME", (dir / "home").string()},
                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                 {"XDG_STATE_HOME", (dir / "state").string()},
                 {"PATH", bin.string() + ":/usr/bin:/bin"},
                 {"TERMINAL", (dir / "terminal").string()},
                 {"GIT_DIR", (dir / "repo").string()},
                 {"LC_ALL", "C.UTF-8"}};
  }

  static void program(const fs::path& path, const std::string& script) {
    write_file(path, script);
    fs::permissions(path, fs::perms::owner_all);
  }

  Ran run(const std::vector<std::string>& args) const { return run_program(VELTRIX_EXE, args); }

  Ran run_program(const fs::path& exe, const std::vector<std::string>& args) const {
    veltrix::platform::Environment environment;
    for (const auto& [name, value] : variables) environment.set(name, value);
    // After 20 seconds the run counts as failed, so a hanging executable cannot block the suite.
    auto ran = veltrix::platform::run_child(
        {.program = exe, .arguments = args, .environment = environment, .working_folder = {}},
        {.input = std::nullopt, .time_limit = 20s});
    if (!ran) {
      ADD_FAILURE() << ran.error().message;
      return {};
    }
    // A run ended by a signal gives -1, which no test expects as an exit code.
    return {ran->stdout_bytes, ran->stderr_bytes, ran->status.signal ? -1 : ran->status.code};
  }

  // What the fake terminal recorded, once it has run.
  std::optional<std::string> recorded(const std::string& name) const {
    // Waits up to 1000 times 10 ms, about ten seconds, for "argv" whatever name is asked for,
    // since that file appears last.
    for (int tries = 0; tries < 1000 && !fs::exists(dir / "argv"); ++tries) std::this_thread::sleep_for(10ms);
    if (!fs::exists(dir / "argv")) return std::nullopt;
    return read_file(dir / name);
  }

  fs::path root() const { return dir / "state" / "com.veltrix.app" / "triage"; }

  veltrix::testing::TempDir dir;
  // Uses dir, so it has to be declared after it.
  const fs::path bin = dir / "bin";
  std::map<std::string, std::string> variables;
};

TEST_F(TriageMode, OpensClaudeInTheTerminal) {
  // A last "--session" drops the folder named before it: a new one is made.
  const Ran ran = run({"--triage", "--session", (dir / "elsewhere").string(), "--ui", "--session"});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  auto outcome = triage::read_outcome(ran.out);
  ASSERT_TRUE(outcome) << ran.out;
  ASSERT_TRUE(outcome->session_dir);
  const fs::path session = *outcome->session_dir;
  // The new session lies directly under the triage root, not in the folder named by the first
  // "--session".
  EXPECT_EQ(session.parent_path(), root());
  // Compares the whole line, with its key order and final newline. The paths are inserted without
  // escaping, which fits as long as the temporary folder's name needs none.
  EXPECT_EQ(ran.out, R"({"session_dir":")" + session.string() + R"(","prompt_file":")" +
                         (session / "prompt.md").string() + R"(","context_file":")" +
                         (session / "context.md").string() + R"(","launched":true,"error":null})" + "\n");

  const std::optional<std::string> argv = recorded("argv");
  ASSERT_TRUE(argv);
  // One argument per line. After "-c" comes the script, then "veltrix-triage" as its $0, the
  // session folder as $1 and the prompt as $2. Passing the paths as arguments keeps the shell from
  // interpreting characters in them. The script ends by becoming a shell, so the terminal stays
  // open after claude ends.
  EXPECT_EQ(*argv,
            "-T\nVeltrix - Diagnosticar un problema\n-e\nsh\n-c\ncd -- \"$1\" && claude \"$2\"; exec \"${SHELL:-sh}\"\n"
            "veltrix-triage\n" +
                session.string() + "\nRead the file " + (session / "prompt.md").string() +
                " and follow its instructions exactly. It is a diagnostic playbook from Veltrix: greet the "
                "user in Spanish and ask what went wrong.\n");
  // Can be read directly, because the wait for "argv" above also covers this file.
  const std::string env = read_file(dir / "env");
  EXPECT_THAT(env, testing::Not(testing::HasSubstr("GIT_DIR=")));
  EXPECT_THAT(env, testing::HasSubstr("\nLC_ALL=C.UTF-8\n"));
  EXPECT_THAT(env, testing::HasSubstr("\nCLAUDE_CODE_DISABLE_TERMINAL_TITLE=1\n"));
  // The user's .local/bin is added at the end, so folders already on the PATH keep their
  // precedence.
  EXPECT_THAT(env, testing::HasSubstr("\nPATH=" + bin.string() +
                                      ":/usr/bin:/bin:" + (dir / "home" / ".local" / "bin").string() + "\n"));
  EXPECT_THAT(env, testing::HasSubstr("\nPWD=" + session.string() + "\n"));

  // The ended diagnosis leaves its pid lock behind no more.
  EXPECT_TRUE(fs::is_empty(dir / "config" / "com.veltrix.app" / "instances"));
  // Starting the window leaves this file in the profile even when refused; its absence shows that
  // a diagnosis does not take the profile lock.
  EXPECT_FALSE(fs::exists(dir / "config" / "com.veltrix.app" / "instance.lock"));
  EXPECT_TRUE(fs::is_regular_file(session / "prompt.md"));
  EXPECT_TRUE(fs::is_regular_file(session / "context.md"));
}

TEST_F(TriageMode, WithoutClaudeTheSessionStaysForPasting) {
  // The search also covers /usr/bin and /bin, so the test needs a machine without claude in those
  // folders.
  fs::remove(bin / "claude");
  const Ran ran = run({"--triage"});
  // A missing claude has its own code, 2, apart from 1 for the other failures, because the session
  // is complete and can be used by hand.
  EXPECT_EQ(ran.exit_code, 2);
  auto outcome = triage::read_outcome(ran.out);
  ASSERT_TRUE(outcome) << ran.out;
  EXPECT_THAT(ran.out, testing::EndsWith(R"("launched":false,"error":{"kind":"claude_missing"}})"
                                         "\n"));
  // Without a session folder the path is empty, and the checks below fail instead of throwing.
  const fs::path session = outcome->session_dir.value_or("");
  EXPECT_TRUE(fs::is_regular_file(session / "prompt.md"));
  EXPECT_TRUE(fs::is_regular_file(session / "context.md"));
  EXPECT_TRUE(fs::is_regular_file(session / "templates" / "bug.md"));
  EXPECT_EQ(ran.err,
            "Claude Code (claude) was not found, so the diagnosis console did not open.\n\n"
            "The session was saved anyway. Open Claude Code or another agent in the session folder and paste "
            "the contents of the prompt file.\n\nFile to paste: prompt.md, in the session folder:\n" +
                session.string() + "\n");
  // The terminal script writes this record before "argv", so it would be the first final trace of
  // a launch.
  EXPECT_FALSE(fs::exists(dir / "env"));
}

TEST_F(TriageMode, WithoutATerminal) {
  variables["TERMINAL"] = (dir / "missing").string();
  // LANGUAGE makes the box Spanish although LC_ALL stays C.UTF-8. The technical detail remains
  // English, in the box and in the JSON line.
  variables["LANGUAGE"] = "es_AR.UTF-8";
  const Ran ran = run({"--triage"});
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_THAT(
      ran.out,
      testing::EndsWith(
          R"("launched":false,"error":{"kind":"launch_failed","detail":"no terminal emulator was found on the PATH"}})"
          "\n"));
  EXPECT_THAT(ran.err,
              testing::StartsWith(
                  "No se pudo abrir la consola del diagnóstico.\n\nArchivo para pegar en un agente: prompt.md"));
  EXPECT_THAT(ran.err, testing::EndsWith("\n\nDetalle: no terminal emulator was found on the PATH\n"));
  // With "--ui" the same failure leaves standard error empty; the caller learns of it from the
  // JSON line.
  EXPECT_EQ(run({"--triage", "--ui"}).err, "");
}

TEST_F(TriageMode, OnlyAFolderOfTheTriageRoot) {
  fs::create_directories(root() / "s1" / "sub");
  fs::create_directories(dir / "elsewhere");
  // The link lies in the triage root but leads out of it, so a check of the name alone would let
  // it through.
  fs::create_symlink(dir / "elsewhere", root() / "out");
  // Accepted is an existing folder directly below the root. These are the root itself, a folder
  // one level too deep, one outside, the link and a missing one.
  for (const std::string& given : {root().string(), (root() / "s1" / "sub").string(), (dir / "elsewhere").string(),
                                   (root() / "out").string(), (root() / "missing").string()}) {
    SCOPED_TRACE(given);
    const Ran ran = run({"--triage", "--ui", "--session", given});
    EXPECT_EQ(ran.exit_code, 1);
    // The message repeats the argument as it was given, not its resolved form.
    EXPECT_EQ(ran.out, failed_line(given + " is not a diagnosis session folder"));
  }
  // Refusal has to come before any file is written. The target of the link is covered by
  // "elsewhere".
  for (const fs::path& untouched : {root(), root() / "s1" / "sub", dir / "elsewhere"}) {
    EXPECT_FALSE(fs::exists(untouched / "prompt.md")) << untouched;
  }

  const std::string canonical = fs::canonical(root() / "s1").string();
  // Both spellings resolve to "s1" and the answer gives the canonical path. The second goes down
  // into "sub", up twice to the root and back into "s1", so "sub" has to exist.
  for (const std::string& given :
       {(root() / "s1").string() + "/", (root() / "s1" / "sub" / ".." / ".." / "s1").string()}) {
    SCOPED_TRACE(given);
    const Ran ran = run({"--triage", "--ui", "--session", given});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_THAT(ran.out, testing::StartsWith(R"({"session_dir":")" + canonical + R"(","prompt_file":")" + canonical +
                                             "/prompt.md\""));
  }

  // "--session" takes the next argument whatever it looks like. Here "--ui" becomes the folder's
  // name and no longer acts as an option, which is why the box's text appears on standard error.
  const Ran ui_as_folder = run({"--triage", "--session", "--ui"});
  EXPECT_EQ(ui_as_folder.exit_code, 1);
  EXPECT_EQ(ui_as_folder.out, failed_line("--ui is not a diagnosis session folder"));
  EXPECT_EQ(ui_as_folder.err,
            "The diagnosis session could not be prepared.\n\nDetails: --ui is not a diagnosis session folder\n");
}

TEST_F(TriageMode, WithoutApplicationDataFolders) {
  // All three have to go, since HOME alone is enough to derive the other two folders.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) variables.erase(name);
  const Ran ran = run({"--triage", "--ui"});
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_EQ(ran.out, failed_line("The system did not report the application data folders"));
}

TEST_F(TriageMode, PathsAsJsonText) {
  // The folder's name holds a backslash, spaces, quotes and an accented letter. In the JSON the
  // backslash and quotes are escaped, while the letter stays as UTF-8.
  variables["XDG_STATE_HOME"] = (dir / "a\\b \"é\"").string();
  const Ran quoted = run({"--triage", "--ui"});
  EXPECT_EQ(quoted.exit_code, 0);
  EXPECT_THAT(quoted.out, testing::StartsWith(R"({"session_dir":")" + dir.path().string() +
                                              R"(/a\\b \"é\"/com.veltrix.app/triage/)"));

  // The byte FF cannot appear in JSON text, so the answer shows U+FFFD instead. The line can still
  // be parsed, but the path in it is no longer the folder's exact name.
  variables["XDG_STATE_HOME"] = (dir / "x\xff").string();
  const Ran lossy = run({"--triage", "--ui"});
  auto outcome = triage::read_outcome(lossy.out);
  ASSERT_TRUE(outcome) << lossy.out;
  EXPECT_THAT(outcome->session_dir.value_or(""),
              testing::StartsWith(dir.path().string() + "/x\uFFFD/com.veltrix.app/triage/"));
}

TEST_F(TriageMode, AClosedStandardOutputKeepsTheExitCode) {
  fs::remove(bin / "claude");
  // The shell takes the executable as $0 and the rest as "$@", closes its standard output and then
  // replaces itself, so the exit code is the executable's own.
  const Ran ran = run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" >&-", VELTRIX_EXE, "--triage", "--ui"});
  // The missing claude gives 2, which differs from the 1 of a general failure, so a failed write
  // that changed the code would be seen.
  EXPECT_EQ(ran.exit_code, 2);
  EXPECT_EQ(ran.out, "");
}

}  // namespace
}  // namespace veltrix_main
