// One `veltrix` per user profile, against the built executable (a refused start without a
// display, one that opens its window under a private Xvfb): what makes a second start busy (the profile lock held, another process named
// "veltrix" of this user that holds no pid lock in the profile) and what does not.
// A busy start says so on standard error after about two seconds and exits with 0,
// leaving no log and no saved state; a start that is not refused runs until SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/lib/profile_instance.hpp"
#include "platform/lock_file.hpp"
#include "platform/process_scan.hpp"
#include "support/started_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace veltrix_main {
namespace {

namespace fs = std::filesystem;
namespace instance = veltrix_lib::profile_instance;
using namespace std::chrono_literals;
using veltrix::testing::Finished;
using veltrix::testing::StartedProcess;

class ProfileInstance : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> variables{{"PATH", "/usr/bin:/bin"},
                                                 {"HOME", (home / "user").string()},
                                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"XDG_STATE_HOME", (home / "state").string()},
                                                 {"LANG", "C.UTF-8"}};
    // Without a session bus the web view autolaunches one through dbus-launch, several
    // seconds each time, and a window then outlasts the wait after SIGTERM.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) variables.emplace("DBUS_SESSION_BUS_ADDRESS", bus);
    return variables;
  }
  fs::path profile() const { return home / "config" / "com.veltrix.app"; }
  fs::path logs() const { return home / "state" / "com.veltrix.app" / "logs"; }

  // Without a display: a refused start needs none.
  std::optional<StartedProcess> start_veltrix() const { return StartedProcess::start(VELTRIX_EXE, {}, environment()); }
  // Under a private Xvfb, for a start that opens its window.
  std::optional<StartedProcess> start_displayed_veltrix() {
    if (!xvfb) {
      auto server = veltrix::testing::Xvfb::start();
      if (!server) {
        ADD_FAILURE() << server.error();
        return std::nullopt;
      }
      xvfb = std::move(*server);
    }
    auto variables = environment();
    variables.insert({{"DISPLAY", xvfb->display()}, {"NO_AT_BRIDGE", "1"}});
    return StartedProcess::start(VELTRIX_EXE, {}, variables);
  }

  // A copy of `sleep` under `name`, running until the test ends, seen in /proc by then.
  std::optional<StartedProcess> start_sleeper(const std::string& name) const {
    const fs::path copy = home / "bin" / name;
    fs::create_directories(copy.parent_path());
    fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
    auto sleeper = StartedProcess::start(copy, {"60"}, {{"PATH", "/usr/bin:/bin"}});
    if (!sleeper) return std::nullopt;
    for (int tries = 0; tries < 500; ++tries) {
      auto seen = veltrix::platform::read_process(sleeper->pid());
      if (seen && *seen && (*seen)->exe_name == name) return sleeper;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << name << " did not start";
    return std::nullopt;
  }

  std::set<std::string> profile_entries() const {
    std::set<std::string> names;
    if (!fs::exists(profile())) return names;
    for (const auto& entry : fs::directory_iterator(profile())) names.insert(entry.path().filename().string());
    return names;
  }

  static std::string busy_box() {
    return instance::refusal_text(instance::startup_message("busy", instance::Language::en), instance::Language::en) +
           "\n";
  }

  veltrix::testing::TempDir home;
  std::unique_ptr<veltrix::testing::Xvfb> xvfb;
};

TEST_F(ProfileInstance, ABusyProfileIsRefusedAfterTwoSeconds) {
  struct Case {
    std::string name;
    std::function<std::optional<StartedProcess>()> arrange;  // what blocks, kept until the end
  };
  std::optional<veltrix::platform::LockFile> held;
  const Case cases[] = {
      {"instance.lock held",
       [&]() -> std::optional<StartedProcess> {
         fs::create_directories(profile());
         held.emplace(std::move(veltrix::platform::open_lock_file(profile() / "instance.lock").value()));
         return std::nullopt;
       }},
      {"a process named veltrix", [&] { return start_sleeper("veltrix"); }},
      {"a process named VELTRIX", [&] { return start_sleeper("VELTRIX"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<StartedProcess> blocker = c.arrange();
    auto second = start_veltrix();
    ASSERT_TRUE(second);
    const Finished end = second->wait(10s);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.err, busy_box());
    EXPECT_GE(end.ran, 1900ms);
    EXPECT_LE(end.ran, 5000ms);  // slack for a loaded machine
    EXPECT_FALSE(fs::exists(logs()));
    EXPECT_TRUE(profile_entries() == (std::set<std::string>{"instance.lock", "instances"}))
        << testing::PrintToString(profile_entries());
    held.reset();
  }
}

TEST_F(ProfileInstance, WhatDoesNotBlockAStart) {
  struct Case {
    std::string name;
    std::function<std::optional<StartedProcess>()> arrange;
    bool at_once = false;  // the start may not wait for the claim's deadline
  };
  std::optional<veltrix::platform::LockFile> pid_lock;
  const Case cases[] = {
      {"nothing", [] { return std::optional<StartedProcess>(); }},
      {"a process named veltrix-x", [&] { return start_sleeper("veltrix-x"); }},
      {"a veltrix that holds its pid lock",
       [&] {
         auto sleeper = start_sleeper("veltrix");
         if (sleeper) {
           fs::create_directories(profile() / "instances");
           pid_lock.emplace(std::move(
               veltrix::platform::open_lock_file(profile() / "instances" / (std::to_string(sleeper->pid()) + ".lock"))
                   .value()));
         }
         return sleeper;
       }},
      {"stale lock files of an ended process",
       [&] {
         fs::create_directories(profile() / "instances");
         (void)veltrix::platform::open_lock_file(profile() / "instance.lock");
         (void)veltrix::platform::open_lock_file(profile() / "instances" / "999999999.lock");
         return std::optional<StartedProcess>();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / "state");
    std::optional<StartedProcess> other = c.arrange();
    const auto started = std::chrono::steady_clock::now();
    auto veltrix = start_displayed_veltrix();
    ASSERT_TRUE(veltrix);
    ASSERT_TRUE(veltrix::testing::wait_for_text(logs() / "veltrix.log", "Veltrix 2.1.0 started", 60s));
    if (c.at_once) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
    }
    veltrix->signal(SIGTERM);
    const Finished end = veltrix->wait(10s);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.err, "");
    pid_lock.reset();
  }
}

}  // namespace
}  // namespace veltrix_main
