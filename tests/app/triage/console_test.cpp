#include "app/triage/console.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::triage {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

void write_program(const fs::path& path, std::string_view script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

TEST(TriageSearchPath, TheProcessPathThenWhatItLacks) {
  struct Case {
    std::string process;
    std::optional<std::string> user;
    std::string home;
    std::string joined;
  };
  const Case cases[] = {
      {"/usr/bin:/bin", std::nullopt, "", "/usr/bin:/bin"},
      {"/usr/bin:/bin", std::nullopt, "/home/u", "/usr/bin:/bin:/home/u/.local/bin"},
      {"/usr/bin:/home/u/.local/bin", std::nullopt, "/home/u", "/usr/bin:/home/u/.local/bin"},
      {"/usr/bin", "/opt/v/bin: /usr/bin ::/x", "/home/u", "/usr/bin:/opt/v/bin:/x:/home/u/.local/bin"},
      {"/usr/bin", "/x:/x", "", "/usr/bin:/x"},
      {"", "/x", "/h", "/x:/h/.local/bin"},
      {"", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process + " | " + c.user.value_or("none") + " | " + c.home);
    EXPECT_EQ(console_search_path(c.process, c.user, c.home), c.joined);
  }
}

TEST(TriageSearchPath, ReadsTheUserPathEntry) {
  veltrix::testing::TempDir dir;
  veltrix::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  env.set("HOME", (dir / "home").string());
  env.set("PATH", "/usr/bin");
  write_file(dir / "config" / "environment.d" / "60-veltrix.conf", "PATH=${PATH:+$PATH:}/opt/veltrix/bin\n");
  EXPECT_EQ(console_search_path(), "/usr/bin:/opt/veltrix/bin:" + (dir / "home" / ".local" / "bin").string());
  write_file(dir / "config" / "environment.d" / "60-veltrix.conf", "something else\n");
  EXPECT_EQ(console_search_path(), "/usr/bin:" + (dir / "home" / ".local" / "bin").string());
}

TEST(TriageInstruction, ThePromptPathAsOneCleanArgument) {
  EXPECT_EQ(playbook_instruction("/s/prompt.md"),
            "Read the file /s/prompt.md and follow its instructions exactly. It is a diagnostic playbook from "
            "Veltrix: greet the user in Spanish and ask what went wrong.");
  EXPECT_THAT(playbook_instruction("/a\"b\r\nc\xff/prompt.md"),
              testing::StartsWith("Read the file /ab  c\uFFFD/prompt.md and"));
}

TEST(TriageConsoleEnvironment, NoRepositoryVariablesAndTheSearchPath) {
  veltrix::platform::Environment inherited;
  for (const char* name : {"GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS",
                           "GIT_CONFIG_COUNT", "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE",
                           "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE", "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS",
                           "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR"}) {
    inherited.set(name, "x");
  }
  inherited.set("GIT_AUTHOR_NAME", "kept");
  inherited.set("LC_ALL", "es_AR.UTF-8");
  inherited.set("PATH", "/old");
  const auto environment = console_environment(inherited, "/a:/b");
  using Entry = std::pair<std::string, std::string>;
  EXPECT_THAT(environment.entries(),
              testing::ElementsAre(Entry{"GIT_AUTHOR_NAME", "kept"}, Entry{"LC_ALL", "es_AR.UTF-8"},
                                   Entry{"PATH", "/a:/b"}, Entry{"CLAUDE_CODE_DISABLE_TERMINAL_TITLE", "1"}));
}

class TriageConsoleLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(session);
    env.set("TERMINAL", std::nullopt);
  }
  // A terminal that records its arguments, one a line, once it has run.
  void add_recording_terminal(const std::string& name) {
    write_program(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "argv.tmp").string() + "\"\nmv \"" +
                                  (dir / "argv.tmp").string() + "\" \"" + (dir / "argv").string() + "\"\n");
  }
  std::string recorded_argv() {
    for (int tries = 0; tries < 500 && !fs::exists(dir / "argv"); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(dir / "argv") ? read_file(dir / "argv") : std::string();
  }
  std::string search() const { return bin.string() + ":/usr/bin:/bin"; }

  veltrix::testing::ScopedEnv env;
  veltrix::testing::TempDir dir;
  const fs::path bin = dir / "bin";
  const fs::path session = dir / "s'; rm -rf x; '";
};

TEST_F(TriageConsoleLaunch, ClaudeIsLookedForFirst) {
  auto both_missing = launch_agent_console(session, session / "prompt.md", bin.string());
  ASSERT_FALSE(both_missing);
  EXPECT_EQ(both_missing.error().text(), "claude was not found on the PATH");
  add_recording_terminal("x-terminal-emulator");
  auto no_claude = launch_agent_console(session, session / "prompt.md", bin.string());
  ASSERT_FALSE(no_claude);
  EXPECT_TRUE(std::holds_alternative<LaunchError::ClaudeNotFound>(no_claude.error().value));
}

TEST_F(TriageConsoleLaunch, WithoutATerminal) {
  write_program(bin / "claude", "#!/bin/sh\n");
  write_file(bin / "x-terminal-emulator", "not executable");
  env.set("TERMINAL", (dir / "missing-terminal").string());
  auto launched = launch_agent_console(session, session / "prompt.md", bin.string());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().text(), "no terminal emulator was found on the PATH");
}

TEST_F(TriageConsoleLaunch, TheFallbackTerminalGetsTheFixedScriptAndItsParameters) {
  write_program(bin / "claude", "#!/bin/sh\n");
  add_recording_terminal("x-terminal-emulator");
  env.set("TERMINAL", "no-such-terminal");
  ASSERT_TRUE(launch_agent_console(session, session / "prompt.md", search()));
  EXPECT_EQ(recorded_argv(),
            "-T\nVeltrix - Diagnosticar un problema\n-e\nsh\n-c\n"
            "cd -- \"$1\" && claude \"$2\"; exec \"${SHELL:-sh}\"\nveltrix-triage\n" +
                session.string() + "\n" + playbook_instruction(session / "prompt.md") + "\n");
}

TEST_F(TriageConsoleLaunch, TerminalNamedByNameOrPath) {
  write_program(bin / "claude", "#!/bin/sh\n");
  add_recording_terminal("my-term");
  for (const std::string& chosen : {std::string("my-term"), (bin / "my-term").string()}) {
    SCOPED_TRACE(chosen);
    fs::remove(dir / "argv");
    env.set("TERMINAL", chosen);
    ASSERT_TRUE(launch_agent_console(session, session / "prompt.md", search()));
    EXPECT_THAT(recorded_argv(), testing::StartsWith("-T\n"));
  }
}

}  // namespace
}  // namespace veltrix_lib::triage
