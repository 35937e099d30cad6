// The application run in a forked child with a set-up hook of the test's: how a start
// failure, a failure after set-up and a signal end it, on standard error, in the log
// and in the exit code. The child has no display, so every box is its text on standard
// error; a run that reaches its window gets a private Xvfb. It claims a real profile, so these tests run apart from every started
// `veltrix` (RESOURCE_LOCK).
#include "app/boot/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/lib/app.hpp"
#include "app/lib/profile_instance.hpp"
#include "support/expected_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace veltrix_lib::lib {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

struct ChildEnd {
  int exit_code = -1;
  std::string err;
};

class AppRun : public ::testing::Test {
 protected:
  AppRun() {
    env.set("HOME", (home / "user").string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.set(name, std::nullopt);
    env.set("LANG", "C.UTF-8");
  }

  // Runs `run(hook)` in a forked child, on a thread of its own so that an exception
  // escaping it meets the terminate handler as in the executable; `while_running` runs
  // in the parent meanwhile with the child's pid.
  ChildEnd run_in_child(const SetupHook& hook, const std::function<void(pid_t)>& while_running = {}) {
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(err[1], 2);
      std::thread([&] { std::_Exit(run(hook)); }).join();
      std::_Exit(99);
    }
    ::close(err[1]);
    if (while_running) while_running(child);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(err[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  std::filesystem::path log_file() const { return home / "state" / "com.veltrix.app" / "logs" / "veltrix.log"; }
  std::string log_text() const { return std::filesystem::exists(log_file()) ? read_file(log_file()) : ""; }
  static std::string box(std::string_view key) {
    return profile_instance::refusal_text(profile_instance::startup_message(key, profile_instance::Language::en),
                                          profile_instance::Language::en) +
           "\n";
  }

  veltrix::testing::TempDir home;
  veltrix::testing::ScopedEnv env;
};

TEST_F(AppRun, AFailureBeforeTheSetUpFinishedIsAStartFailure) {
  struct Case {
    std::string name;
    SetupHook hook;
    std::string text;
  };
  const Case cases[] = {
      {"an error", [](App&, const auto&, std::atomic<bool>&) -> std::expected<void, std::string> {
         return std::unexpected("the disk is full");
       },
       "the disk is full"},
      {"a throw", [](App&, const auto&, std::atomic<bool>&) -> std::expected<void, std::string> {
         throw std::runtime_error("set-up broke");
       },
       "set-up broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home / "state");
    const ChildEnd end = run_in_child(c.hook);
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(end.err, box("startFailed"));
    EXPECT_NE(log_text().find("] [error] [veltrix_lib] Veltrix could not start: " + c.text + "\n"),
              std::string::npos)
        << log_text();
  }
}

TEST_F(AppRun, AThrowAfterTheSetUpFinishedEndsWith101) {
  const ChildEnd end = run_in_child([](App&, const auto&, std::atomic<bool>& finished) -> std::expected<void, std::string> {
    finished.store(true);
    throw std::runtime_error("after the start");
  });
  EXPECT_EQ(end.exit_code, 101);
  EXPECT_EQ(end.err.find(box("startFailed")), std::string::npos) << end.err;
  EXPECT_EQ(log_text().find("could not start"), std::string::npos) << log_text();
}

TEST_F(AppRun, AnUnwritableLogFolderIsAStartFailure) {
  write_file(home / "state", "a file where the state folder should be");
  const ChildEnd end = run_in_child([](App&, const auto&, std::atomic<bool>&) -> std::expected<void, std::string> {
    std::_Exit(98);
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_EQ(end.err, box("startFailed"));
}

TEST_F(AppRun, SigintAndSigtermEndTheWindowWithZero) {
  auto xvfb = veltrix::testing::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  env.set("DISPLAY", (*xvfb)->display());
  env.set("NO_AT_BRIDGE", "1");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::filesystem::path ready = home / ("ready-" + std::to_string(signal));
    const ChildEnd end = run_in_child(
        [&](App&, const auto&, std::atomic<bool>& finished) -> std::expected<void, std::string> {
          finished.store(true);
          write_file(ready, "set up");
          return {};
        },
        [&](pid_t child) {
          EXPECT_TRUE(veltrix::testing::wait_for_text(ready, "set up", std::chrono::seconds(20)));
          ::kill(child, signal);
        });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.err, "");
  }
}

TEST_F(AppRun, ARefusedStartRunsNoSetUpAndWritesNoLog) {
  std::filesystem::create_directories(home / "config" / "com.veltrix.app");
  auto held = veltrix::platform::open_lock_file(home / "config" / "com.veltrix.app" / "instance.lock");
  ASSERT_THAT(held, Succeeds());
  const ChildEnd end = run_in_child([](App&, const auto&, std::atomic<bool>&) -> std::expected<void, std::string> {
    std::_Exit(98);
  });
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.err, box("busy"));
  EXPECT_FALSE(std::filesystem::exists(home / "state" / "com.veltrix.app" / "logs"));
}

}  // namespace
}  // namespace veltrix_lib::lib
