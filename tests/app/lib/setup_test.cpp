// The set-up without the window: the state it places from the XDG folders, what it
// keeps, how it fails, and that every command of the table then finds its state.
#include "app/lib/setup.hpp"

#include <gtest/gtest.h>

#include "app/data_folder/boot.hpp"
#include "app/data_folder/selection.hpp"
#include "app/integration.hpp"
#include "app/ipc/command_table.hpp"
#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::lib {
namespace {

using veltrix::testing::write_file;

// Points HOME and the two XDG variables into a temporary folder, so set-up reads and writes
// nothing of the user running the tests. The folder is declared first and therefore goes last,
// after the environment and the application that use it.
class Setup : public ::testing::Test {
 protected:
  Setup() {
    env.set("HOME", (home / "user").string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
  }

  App& app() { return test_app.app(); }
  // The profile sits directly below XDG_CONFIG_HOME. The fixture does not create it, so a test can
  // begin without it or put something in its way.
  std::filesystem::path profile() const { return home / "config" / "com.veltrix.app"; }

  veltrix::testing::TempDir home;
  veltrix::testing::ScopedEnv env;
  testing::TestApp test_app;
};

TEST_F(Setup, PlacesTheStateFromTheProfileFolders) {
  // Has to be in place before set-up, which reads the flags. The file gives one flag; the other
  // two fields are expected as false and 0 below.
  write_file(profile() / "integration-flags.json", R"({"corvane_integration": false})");
  ASSERT_TRUE(setup_application(app(), application_events()));

  EXPECT_TRUE(app().state<events::ManagedEventRegistry>());
  auto recovery = app().state<data_folder::boot::BootRecovery>();
  ASSERT_TRUE(recovery);
  EXPECT_FALSE(recovery->is_set());
  auto mounted = app().state<data_folder::selection::MountedClone>();
  ASSERT_TRUE(mounted);
  EXPECT_EQ(mounted->check(), data_folder::selection::CloneCheck::same);

  auto runtime = app().state<sync::ManagedSyncRuntime>();
  ASSERT_TRUE(runtime);
  auto held = runtime->lock();
  ASSERT_TRUE(held);
  EXPECT_EQ((*held)->home, home / "user");
  EXPECT_EQ((*held)->targets_path, profile() / "sync-targets.json");
  EXPECT_EQ((*held)->state_path, profile() / "sync-state.json");
  EXPECT_EQ((*held)->log_path, profile() / "sync-log.json");

  auto flags = app().state<integration::ManagedFlags>();
  ASSERT_TRUE(flags);
  auto read = flags->lock();
  ASSERT_TRUE(read);
  EXPECT_EQ(**read, (integration::IntegrationFlags{false, false, 0}));
}

TEST_F(Setup, CreatesTheProfileFolderAndKeepsStatePlacedBefore) {
  // Set-up places an unset recovery when there is none, as the test above shows. This one is set
  // beforehand, so is_set() being true afterwards proves that it was kept and not replaced.
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  ASSERT_TRUE(setup_application(app(), application_events()));
  EXPECT_TRUE(std::filesystem::is_directory(profile()));
  EXPECT_TRUE(app().state<data_folder::boot::BootRecovery>()->is_set());
  EXPECT_EQ(log_folder(), home / "state" / "com.veltrix.app" / "logs");
}

TEST_F(Setup, FailsWithoutAUsableProfileFolder) {
  {
    // Overrides the fixture's variables for this block alone. The second half of the test relies
    // on them being back, since it expects the error to name profile(). "relative" stands for a
    // value that is present but not absolute, which leaves the log folder unknown as well.
    veltrix::testing::ScopedEnv unset;
    unset.set("XDG_CONFIG_HOME", std::nullopt);
    unset.set("XDG_STATE_HOME", "relative");
    unset.set("HOME", std::nullopt);
    auto set_up = setup_application(app(), application_events());
    ASSERT_FALSE(set_up);
    EXPECT_EQ(set_up.error(),
              "the user's configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME names an absolute folder");
    EXPECT_FALSE(log_folder());
  }
  // A plain file where the configuration folder should be makes creating the profile below it
  // fail. The comparison stops after the path because the rest of the message is the reason for
  // the failure.
  write_file(home / "config", "a file where the folder should be");
  auto set_up = setup_application(app(), application_events());
  ASSERT_FALSE(set_up);
  EXPECT_TRUE(set_up.error().starts_with("create " + profile().string() + ": ")) << set_up.error();
}

TEST_F(Setup, EveryCommandFindsItsState) {
  test_app.launches->installed = {"xdg-open"};
  ASSERT_TRUE(setup_application(app(), application_events()));
  for (const ipc::CommandEntry& entry : ipc::command_table().entries) {
    SCOPED_TRACE(entry.name);
    // These two commands get valid arguments, so their calls can get past the reading of the body
    // and as far as the state they need.
    const std::string body = entry.name == "set_corvane_integration" ? R"({"enabled":true})"
                             : entry.name == "open_url"               ? R"({"url":"https://example.com"})"
                                                                      : "{}";
    const ipc::Answer answer =
        testing::call(app(), ipc::command_table(), std::string(entry.name), body, test_app.current_headers());
    // Commands with arguments refuse the empty body; none may miss its state.
    EXPECT_EQ(answer.json.find("state not managed"), std::string::npos) << answer.json;
    // Without arguments the empty body is complete, so such a command must succeed outright and
    // not just avoid the missing state error.
    if (entry.argument_count == 0) {
      EXPECT_TRUE(answer.ok) << answer.json;
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::lib
