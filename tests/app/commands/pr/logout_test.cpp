// The sign-out through the command table with a real repository guard: the durable
// file first, then the runtime, then the event; the waits for a running write and the
// refusal of a second sign-out.
#include "app/commands/pr/lifecycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/lib/events.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/write_gate.hpp"
#include "app/test_app.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr::lifecycle {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::pr::build_pr_runtime;
using veltrix_lib::pr::ManagedPrRuntime;
namespace git = veltrix_lib::git;

// The origin that the fixture puts into the runtime and that a sign-out must leave there.
// Comparing the whole value shows that the session closes without forgetting its repository.
const git::RepoOrigin kOrigin{"acme", "prompts", "main", std::nullopt};

// Member order matters here: the runtime and the session path are built from dir, and the runtime
// is registered in test_app, so both must be declared before them.
struct LogoutApp {
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  std::filesystem::path session_file = dir / "repository-session.json";

  // Starts every test signed in, with a branch prefix to lose and a git_token flag to keep. The
  // guard ends with the constructor, so the sign-out can take the runtime lock afterwards.
  LogoutApp() {
    lib::events::mount_events(test_app.app(), lib::application_events());
    auto held = runtime->lock().value();
    held->origin = kOrigin;
    held->branch_prefix = "veltrix/ana/";
    write_file(session_file, R"({"version":1,"signed_out":false,"git_token":true})");
  }
  ipc::Answer logout() {
    return testing::call(test_app.app(), ipc::command_table(), "logout_github", "{}", test_app.current_headers());
  }
  // Matches the name with its quotes inside the event's JSON, so a longer name that merely
  // contains it is not counted.
  int cleared_events() {
    int count = 0;
    for (const auto& event : test_app.events()) {
      if (event.json.find("\"setup_cleared\"") != std::string::npos) ++count;
    }
    return count;
  }
};

const ipc::Answer kNull{true, "null"};

TEST(Logout, ClosesTheSessionDurablyKeepingItsOrigin) {
  LogoutApp a;
  ASSERT_EQ(a.logout(), kNull);
  EXPECT_EQ(read_file(a.session_file), R"({"version":1,"signed_out":true,"git_token":true})");
  {
    // The block drops the guard before the second sign-out below, which needs the same lock.
    auto held = a.runtime->lock().value();
    EXPECT_TRUE(held->signed_out);
    EXPECT_FALSE(held->closing);
    EXPECT_EQ(held->session_epoch, 1u);
    EXPECT_EQ(held->origin, kOrigin);
    EXPECT_FALSE(held->branch_prefix);
  }
  EXPECT_EQ(a.cleared_events(), 1);
  EXPECT_NE(read_file(a.dir / "pr-log.json").find("setup_cleared"), std::string::npos);
  // Signed out already: it writes and tells again.
  ASSERT_EQ(a.logout(), kNull);
  EXPECT_EQ(a.cleared_events(), 2);
  // The epoch rises with each successful sign-out, from 0 to 1 to 2, even when the session was
  // already signed out.
  EXPECT_EQ(a.runtime->lock().value()->session_epoch, 2u);
}

TEST(Logout, ASessionFileThatCannotBeWrittenChangesNothing) {
  LogoutApp a;
  // A directory under the file's name makes the save fail. As the file comes first, the runtime
  // and the events must then be untouched.
  std::filesystem::remove(a.session_file);
  std::filesystem::create_directory(a.session_file);
  EXPECT_EQ(a.logout(), (ipc::Answer{false, "\"Could not save the repository session\""}));
  auto held = a.runtime->lock().value();
  EXPECT_FALSE(held->signed_out);
  EXPECT_FALSE(held->closing);
  EXPECT_EQ(held->session_epoch, 0u);
  EXPECT_EQ(held->branch_prefix, "veltrix/ana/");
  EXPECT_EQ(a.cleared_events(), 0);
}

TEST(Logout, WaitsForARunningWriteAndRefusesASecondSignOut) {
  LogoutApp a;
  // The handle is copied out and the guard ends with the statement, so only the write gate is held
  // while the sign-out waits, not the runtime lock.
  veltrix_lib::pr::WriteGateHandle gate = a.runtime->lock().value()->write_gate;
  auto write = veltrix_lib::pr::try_hold_write(*gate);
  ASSERT_TRUE(write);
  // The async policy forces a separate thread. A deferred call would run only at get(), and the
  // closing state would not appear in the loop below.
  auto first = std::async(std::launch::async, [&] { return a.logout(); });
  // The first is closing and waits for the write.
  for (int i = 0; i < 200 && !a.runtime->lock().value()->closing; ++i) std::this_thread::sleep_for(10ms);
  // This call runs on the test's own thread while the gate is still held, so the refusal must come
  // without waiting for the write.
  EXPECT_EQ(a.logout(), (ipc::Answer{false, "\"The Veltrix session is already closing\""}));
  EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
  // The durable step also waits for the running write: the file still says signed in although
  // closing is already set.
  EXPECT_EQ(read_file(a.session_file), R"({"version":1,"signed_out":false,"git_token":true})");
  // Giving up the gate lets the first sign-out finish. The get() below blocks until then, so the
  // checks after it see the final state.
  write.reset();
  EXPECT_EQ(first.get(), kNull);
  EXPECT_TRUE(a.runtime->lock().value()->signed_out);
  EXPECT_EQ(a.cleared_events(), 1);
}

TEST(Logout, AFailedSendAfterTheSignOutStillAnswersNull) {
  LogoutApp a;
  // Makes sending the event fail. By then the file and the runtime are already changed, so the
  // answer stays a success.
  a.test_app.sink_failure = "no window";
  EXPECT_EQ(a.logout(), kNull);
  EXPECT_TRUE(a.runtime->lock().value()->signed_out);
  EXPECT_EQ(read_file(a.session_file), R"({"version":1,"signed_out":true,"git_token":true})");
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::lifecycle
