/*
 * Checks how command-line switches choose the program's mode, first on the selecting function
 * alone and then on the built executable. The first test is a plain table of arguments and modes;
 * the second starts a process per row and compares its exit code, error output and, for some rows,
 * its log.
 */
#include "main/cli_mode.hpp"

#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/profile_instance.hpp"

#include "support/started_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace veltrix_main {
namespace {

TEST(CliSwitches, ExactBytesInAnyPositionInTableOrder) {
  struct Case {
    std::vector<std::string> args;
    CliMode mode;
  };
  // The near misses differ by case, an added value, a trailing space or a single dash, and all
  // mean the application. With two switches given, position does not decide: `--triage` beats
  // `--register-cli` in either order.
  const Case cases[] = {
      {{"veltrix"}, CliMode::application},
      {{}, CliMode::application},
      {{"veltrix", "--selected-data-folder"}, CliMode::selected_data_folder},
      {{"veltrix", "--Selected-Data-Folder"}, CliMode::application},
      {{"veltrix", "--register-cli=x"}, CliMode::application},
      {{"veltrix", "--triage "}, CliMode::application},
      {{"veltrix", "-triage"}, CliMode::application},
      {{"veltrix", "junk", "--unregister-cli", "more"}, CliMode::unregister_cli},
      {{"veltrix", "--register-cli", "--triage"}, CliMode::triage},
      {{"veltrix", "--triage", "--register-cli"}, CliMode::triage},
      {{"veltrix", "--unregister-cli", "--register-cli"}, CliMode::register_cli},
      {{"veltrix", "--triage", "--selected-data-folder"}, CliMode::selected_data_folder},
      // Argument 0 takes part like any other.
      {{"--register-cli"}, CliMode::register_cli},
  };
  for (const auto& [args, mode] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(select_cli_mode(args), mode);
  }
}

// The executable in a profile of its own: a row that starts the application opens its
// window under a private Xvfb and runs until SIGTERM ends it with 0, once its log shows
// the start; without a display it is a start failure; a mode ends by itself.
TEST(CliSwitches, ExitCodesOfTheExecutable) {
  struct Case {
    // `application` marks rows that must be stopped with SIGTERM; `display` decides whether the
    // process is told of the Xvfb display.
    std::vector<std::string> args;
    bool application;
    bool display;
    int exit_code;
    std::string err;
  };
  // Built with the application's own message functions, so a change of wording there needs no
  // change here. The newline counts, because the error output is compared whole.
  const std::string start_failed =
      veltrix_lib::profile_instance::refusal_text(
          veltrix_lib::profile_instance::startup_message("startFailed", veltrix_lib::profile_instance::Language::en),
          veltrix_lib::profile_instance::Language::en) +
      "\n";
  const Case cases[] = {
      {{}, true, true, 0, ""},
      {{"--Selected-Data-Folder"}, true, true, 0, ""},
      {{"--register-cli=x"}, true, true, 0, ""},
      {{}, false, false, 1, start_failed},
      {{"x", "--unregister-cli"}, false, false, 0, ""},
  };
  // One X server serves all rows, while each row gets its own home folder.
  auto xvfb = veltrix::testing::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A fresh folder per row keeps the log of an earlier start from satisfying the wait below. The
    // log path follows from XDG_STATE_HOME.
    veltrix::testing::TempDir home;
    std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"},
                                                   {"HOME", (home / "user").string()},
                                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                                   {"XDG_STATE_HOME", (home / "state").string()},
                                                   {"LANG", "C.UTF-8"}};
    if (c.display) environment.insert({{"DISPLAY", (*xvfb)->display()}, {"NO_AT_BRIDGE", "1"}});
    auto exe = veltrix::testing::StartedProcess::start(VELTRIX_EXE, c.args, environment);
    ASSERT_TRUE(exe);
    const auto log = home / "state" / "com.veltrix.app" / "logs" / "veltrix.log";
    if (c.application) {
      // EXPECT rather than ASSERT: if the line never appears, the process is still signalled and
      // waited for.
      EXPECT_TRUE(veltrix::testing::wait_for_text(log, "Veltrix 2.1.0 started", std::chrono::seconds(20)));
      exe->signal(SIGTERM);
    }
    const veltrix::testing::Finished end = exe->wait(std::chrono::seconds(20));
    EXPECT_EQ(end.exit_code, c.exit_code);
    EXPECT_EQ(end.err, c.err);
    // The first row has no arguments either, so the missing display singles out the failed start.
    // The process has already ended, hence the short wait.
    if (c.args.empty() && !c.display) {
      EXPECT_TRUE(veltrix::testing::wait_for_text(log, "Veltrix could not start: no display", std::chrono::seconds(1)));
    }
  }
}

}  // namespace
}  // namespace veltrix_main
