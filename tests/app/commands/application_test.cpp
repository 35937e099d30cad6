// The application commands through the application's own command table: the flags
// file they read and write, the sync poller they wake, the catalog they publish or
// withdraw, and the browser they start.
#include "app/commands/application.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/commands/command_table.hpp"
#include "app/data_folder/boot.hpp"
#include "app/repository/access.hpp"
#include "app/sync/workflow_types.hpp"
#include "app/test_app.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::testing::Succeeds;
using ipc::Answer;
using veltrix::testing::repository_refusal;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Builds the expected JSON with the same function the commands' error texts go through, so the
// tests need not escape quotes by hand.
std::string text_value(std::string_view text) { return ipc::error_value_from_text(text); }

// A set-up application: the profile folder under a temporary XDG_CONFIG_HOME, the flags
// read from it and a sync runtime whose files lie in it.
class ApplicationCommands : public ::testing::Test {
 protected:
  // Unlike set-up proper, the fixture creates the profile folder itself, so that flags and catalog
  // files can be written to it straight away.
  ApplicationCommands() {
    env.set("XDG_CONFIG_HOME", config.path().string());
    std::filesystem::create_directories(profile);
  }

  // Left to each test instead of the constructor, because the flags are read here: a test that
  // wants other values writes the flags file first.
  void set_up() {
    flags = integration::manage_flags(app(), profile);
    runtime = app().manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
        std::nullopt, profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
  }

  // Goes through the command table with the current headers, so the admission checks and the
  // reading of arguments are tested along with the command.
  Answer send(std::string command, std::string body = "{}") {
    return testing::call(app(), ipc::command_table(), std::move(command), std::move(body),
                         test_app.current_headers());
  }
  // The empty headers carry no repository context: gated commands refuse this as stale, ungated
  // ones must answer it.
  Answer send_without_context(std::string command, std::string body) {
    return testing::call(app(), ipc::command_table(), std::move(command), std::move(body), {});
  }
  lib::App& app() { return test_app.app(); }
  std::filesystem::path flags_file() const { return profile / "integration-flags.json"; }
  // Asking uses the wake-up: after one raise the first call gives true and the next false. A test
  // can therefore count raises, but must not ask twice for the same one.
  bool poller_woken() { return (*runtime->lock())->poll_notify->try_take(); }

  veltrix::testing::TempDir config;
  veltrix::testing::ScopedEnv env;
  // Computed from `config`, so it has to be declared after it.
  std::filesystem::path profile = config / "com.veltrix.app";
  testing::TestApp test_app;
  // Both pointers are null until `set_up()` runs. They are kept so that a test can poison the very
  // objects the commands use.
  std::shared_ptr<integration::ManagedFlags> flags;
  std::shared_ptr<sync::ManagedSyncRuntime> runtime;
};

TEST_F(ApplicationCommands, WithoutAFlagsFileTheDefaultsAnswer) {
  set_up();
  EXPECT_EQ(send("integration_flags"), (Answer{true, R"({"corvane_integration":true})"}));
  EXPECT_EQ(send("ownership_notice"), (Answer{true, R"({"seen":false,"removed_link_memories":0})"}));
  // Answering with defaults must not write them: the file appears only once something is changed.
  EXPECT_FALSE(std::filesystem::exists(flags_file()));
}

TEST_F(ApplicationCommands, AcceptingTheNoticeWritesTheFileAndWakesThePoller) {
  write_file(flags_file(), R"({"corvane_integration": false, "removed_link_memories": 3})");
  set_up();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // With the file removed, the `false` and the 3 can only come from the flags held in memory, so
    // accepting has to write the complete set and not just its own field. The second round shows
    // that accepting again writes and wakes just the same.
    std::filesystem::remove(flags_file());
    EXPECT_EQ(send("accept_ownership_notice"), (Answer{true, R"({"seen":true,"removed_link_memories":3})"}));
    EXPECT_EQ(read_file(flags_file()), "{\n  \"corvane_integration\": false,\n  \"ownership_notice_seen\": true,\n"
                                       "  \"removed_link_memories\": 3\n}");
    EXPECT_TRUE(poller_woken());
    EXPECT_FALSE(poller_woken());
  }
  EXPECT_EQ(send("ownership_notice"), (Answer{true, R"({"seen":true,"removed_link_memories":3})"}));
}

TEST_F(ApplicationCommands, AFailedWriteOfTheNoticeChangesNothing) {
  set_up();
  // Without the folder the write fails, and the command is expected to report that and not to make
  // the folder again.
  std::filesystem::remove_all(profile);
  Answer answer = send("accept_ownership_notice");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with("\"write " + flags_file().string() + ": ")) << answer.json;
  EXPECT_FALSE(poller_woken());
  // The flags in memory must still say "not seen". Otherwise the notice would count as accepted in
  // this run and come back after a restart.
  EXPECT_EQ(send("ownership_notice"), (Answer{true, R"({"seen":false,"removed_link_memories":0})"}));
}

// Bare file names have no parent folder, so no profile folder can be derived from the runtime,
// although the flags were read from a valid one.
TEST_F(ApplicationCommands, TheNoticeNeedsTheSyncRuntimesProfileFolder) {
  flags = integration::manage_flags(app(), profile);
  runtime = app().manage(std::make_shared<sync::ManagedSyncRuntime>(
      sync::SyncRuntime::create(std::nullopt, "sync-targets.json", "sync-state.json", "sync-log.json")));
  EXPECT_EQ(send("accept_ownership_notice"), (Answer{false, text_value("The profile folder is unknown")}));
  // Poisoning the same runtime changes the answer from the missing folder to the lock, so the two
  // failures stay distinct. Neither leaves a file behind.
  testing::poison(*runtime);
  EXPECT_EQ(send("accept_ownership_notice"), (Answer{false, text_value("sync runtime lock poisoned")}));
  EXPECT_FALSE(std::filesystem::exists(flags_file()));
}

TEST_F(ApplicationCommands, APoisonedFlagsLockIsReportedByEveryFlagCommand) {
  set_up();
  testing::poison(*flags);
  const std::string poisoned = text_value("integration flags lock poisoned");
  EXPECT_EQ(send("integration_flags"), (Answer{false, poisoned}));
  EXPECT_EQ(send("ownership_notice"), (Answer{false, poisoned}));
  EXPECT_EQ(send("accept_ownership_notice"), (Answer{false, poisoned}));
  // The arguments are valid, which leaves the poisoned lock as the only cause of the refusal.
  EXPECT_EQ(send("set_corvane_integration", R"({"enabled":true})"), (Answer{false, poisoned}));
  EXPECT_FALSE(poller_woken());
  EXPECT_FALSE(std::filesystem::exists(flags_file()));
}

TEST_F(ApplicationCommands, SwitchingTheIntegrationOffWithdrawsTheCatalog) {
  set_up();
  write_file(profile / "workflow-types.json", "{}");
  // In the second round the catalog is already gone and the flag already off; the command must
  // succeed all the same.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(send("set_corvane_integration", R"({"enabled":false})"),
              (Answer{true, R"({"corvane_integration":false})"}));
    EXPECT_FALSE(std::filesystem::exists(profile / "workflow-types.json"));
    // Read from the disk and not through a command, which shows that the switch was saved as well
    // as held in memory.
    EXPECT_EQ(integration::read_flags(profile), (integration::IntegrationFlags{false, false, 0}));
  }
  EXPECT_EQ(send("integration_flags"), (Answer{true, R"({"corvane_integration":false})"}));
  EXPECT_EQ(sync::workflow_types::publish_requests(app()), 0u);
}

// A publication that checked the flag before the switch-off still writes; the switch-off
// removes the file only after it, so no catalog outlives the integration.
TEST_F(ApplicationCommands, ASwitchOffDuringAPublicationRemovesWhatItWrote) {
  set_up();
  // Declared outside the block on purpose. A future from `std::async` waits for its task when it
  // is destroyed; declared after `publishing` in the block, it would go first and wait for a task
  // that is itself waiting for the catalog.
  std::future<Answer> answer;
  {
    auto publishing = sync::workflow_types::hold_catalog(app());
    answer = std::async(std::launch::async, [&] { return send("set_corvane_integration", R"({"enabled":false})"); });
    // Still unanswered after 200 ms: the switch-off is waiting for the held catalog. The file is
    // written during that wait, and the end of the block lets the command go on.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    write_file(profile / "workflow-types.json", "{}");
  }
  EXPECT_EQ(answer.get(), (Answer{true, R"({"corvane_integration":false})"}));
  EXPECT_FALSE(std::filesystem::exists(profile / "workflow-types.json"));
}

TEST_F(ApplicationCommands, SwitchingTheIntegrationOnPublishesTheCatalog) {
  write_file(flags_file(), R"({"corvane_integration": false, "ownership_notice_seen": true})");
  set_up();
  EXPECT_EQ(send("set_corvane_integration", R"({"enabled":true})"),
            (Answer{true, R"({"corvane_integration":true})"}));
  EXPECT_EQ(sync::workflow_types::publish_requests(app()), 1u);
  // The file said the notice had been seen, and that has to survive a change to the other flag.
  EXPECT_EQ(integration::read_flags(profile), (integration::IntegrationFlags{true, true, 0}));
  // Switching on what is already on still asks for a publication, so the count goes from 1 to 2.
  EXPECT_EQ(send("set_corvane_integration", R"({"enabled":true})"),
            (Answer{true, R"({"corvane_integration":true})"}));
  EXPECT_EQ(sync::workflow_types::publish_requests(app()), 2u);
}

TEST_F(ApplicationCommands, AnEnabledFlagOfTheWrongTypeWritesNothing) {
  set_up();
  // The text "false" is not taken for the boolean, and the message names the argument, the command
  // and the type that was found.
  EXPECT_EQ(send("set_corvane_integration", R"({"enabled":"false"})"),
            (Answer{false, text_value("invalid args `enabled` for command `set_corvane_integration`: invalid type: "
                                      "string \"false\", expected a boolean")}));
  EXPECT_EQ(send("set_corvane_integration", "{}"),
            (Answer{false, text_value("invalid args `enabled` for command `set_corvane_integration`: command "
                                      "set_corvane_integration missing required key enabled")}));
  EXPECT_FALSE(std::filesystem::exists(flags_file()));
}

TEST_F(ApplicationCommands, AnUnknownConfigurationFolderFailsTheSwitch) {
  set_up();
  // Removed after set-up has run, so the failure shows that this command looks the folder up on
  // each call and does not reuse the path it was set up with.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  Answer answer = send("set_corvane_integration", R"({"enabled":false})");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with("\"resolve config dir: ")) << answer.json;
  // The failed switch must leave the flag in memory as it was.
  EXPECT_EQ(send("integration_flags"), (Answer{true, R"({"corvane_integration":true})"}));
}

TEST_F(ApplicationCommands, TheFlagCommandsAreGated) {
  set_up();
  for (std::string_view command : {"integration_flags", "ownership_notice", "accept_ownership_notice"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(send_without_context(std::string(command), "{}"), (Answer{false, repository_refusal("stale")}));
  }
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  // The 7 is not a valid argument, yet the answer is the recovery refusal: the gate is checked
  // before the arguments are read.
  EXPECT_EQ(send("set_corvane_integration", R"({"enabled":7})"), (Answer{false, repository_refusal("recovery")}));
  EXPECT_FALSE(std::filesystem::exists(flags_file()));
}

TEST_F(ApplicationCommands, RepositoryContextAnswersWithoutAnyAdmission) {
  Answer first = send_without_context("repository_context", "");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.json, "\"" + repository_context::current_token(app()) + "\"");
  EXPECT_TRUE(first.json.ends_with("/0\""));
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  // With recovery set and the gate held exclusively, a command that needed either would be
  // refused. The answer must equal the first one.
  auto exclusive = repository_access::try_exclusive_lease(app());
  ASSERT_THAT(exclusive, Succeeds());
  // An empty text, an array and an object are all sent as bodies over the test, so the body plays
  // no part in the answer.
  EXPECT_EQ(send_without_context("repository_context", "[]"), first);
  repository_context::context(app())->advance();
  // The last three characters of the JSON are `/0"`. Cutting them and adding `/1"` shows that
  // advancing changes only the counter at the end of the token.
  EXPECT_EQ(send_without_context("repository_context", "{}").json,
            first.json.substr(0, first.json.size() - 3) + "/1\"");
}

// These tests never call `set_up()` and send no headers, so opening an address must need neither
// the flags nor the sync runtime nor a repository context.
class OpenUrl : public ApplicationCommands {
 protected:
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::vector<std::string>> started() {
    std::lock_guard lock(test_app.launches->mutex);
    return test_app.launches->started;
  }
  void install(std::initializer_list<std::string> programs) {
    std::lock_guard lock(test_app.launches->mutex);
    test_app.launches->installed.insert(programs);
  }
  // The JSON writer escapes the address, so quotes, control characters and even a NUL arrive at
  // the command as given and do not break the body.
  Answer open(std::string_view url) {
    std::string body;
    veltrix::json::ObjectWriter object(body);
    veltrix::json::append_string(object.key("url"), url);
    object.close();
    return send_without_context("open_url", body);
  }
};

TEST_F(OpenUrl, RefusesAnythingButPlainHttpAddresses) {
  // An opener is available, so an empty list of launches at the end is due to the refusals and not
  // to a missing program.
  install({"xdg-open"});
  struct Case {
    std::string_view url;
    std::string_view error;
  };
  // The scheme is compared with its case, and a leading space is not trimmed, so both make an
  // address non-http. The last case gives its length: 20 characters up to the final slash, the
  // NUL, and 5 more make 26. Without it the view would end at the NUL and look like an ordinary
  // address.
  for (const auto& [url, error] : {
           Case{"HTTPS://example.com", "refusing to open a non-http(s) URL: HTTPS://example.com"},
           Case{"Http://example.com", "refusing to open a non-http(s) URL: Http://example.com"},
           Case{"ftp://example.com/x", "refusing to open a non-http(s) URL: ftp://example.com/x"},
           Case{"file:///etc/passwd", "refusing to open a non-http(s) URL: file:///etc/passwd"},
           Case{"mailto:someone@example.com", "refusing to open a non-http(s) URL: mailto:someone@example.com"},
           Case{"--help", "refusing to open a non-http(s) URL: --help"},
           Case{" https://example.com", "refusing to open a non-http(s) URL:  https://example.com"},
           Case{"https://example.com/\"onload",
                "refusing to open a URL containing a quote: https://example.com/\"onload"},
           Case{"https://example.com/\r\nSet-Cookie: a", "refusing to open a URL containing a control character"},
           Case{"https://example.com/\ta", "refusing to open a URL containing a control character"},
           Case{"https://example.com/\x7f", "refusing to open a URL containing a control character"},
           Case{std::string_view("https://example.com/\0.evil", 26), "a path holds a NUL byte"},
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(open(url), (Answer{false, text_value(error)}));
  }
  EXPECT_TRUE(started().empty());
}

TEST_F(OpenUrl, StartsTheDefaultOpenerWithTheAddressAsOneArgument) {
  install({"xdg-open", "firefox"});
  // The space and the `&` stay inside the one argument; nothing splits or encodes the address.
  EXPECT_EQ(open("https://example.com/a?b=1&c=2 d"), (Answer{true, "null"}));
  // The scheme alone is enough to pass: the check does not ask for a host.
  EXPECT_EQ(open("http://"), (Answer{true, "null"}));
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", "https://example.com/a?b=1&c=2 d"},
                                                              {"/usr/bin/xdg-open", "http://"}}));
}

TEST_F(OpenUrl, FallsBackToAnInstalledBrowser) {
  // `firefox-esr` is named first here, but `chromium` is started: the choice follows the command's
  // own order of browsers.
  install({"firefox-esr", "chromium"});
  EXPECT_EQ(open("https://example.com"), (Answer{true, "null"}));
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{"/usr/bin/chromium", "https://example.com"}}));
}

TEST_F(OpenUrl, ReportsAMissingBrowserAndAFailedStart) {
  EXPECT_EQ(open("https://example.com"),
            (Answer{false, text_value("Couldn't open \"https://example.com\": no working default browser and no "
                                      "installed browser found. Set a default browser in Settings → Default "
                                      "Applications.")}));
  // Now a browser is found but its start fails, which gives a different message, with the full
  // path of the program and the reason.
  install({"firefox"});
  test_app.launches->start_failure = "No such file or directory";
  EXPECT_EQ(open("https://example.com"),
            (Answer{false, text_value("launch /usr/bin/firefox: No such file or directory")}));
}

TEST_F(OpenUrl, IsAnsweredWhileTheGateIsHeldAndDuringRecovery) {
  install({"xdg-open"});
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  // The lease is held until the test ends, so the address is opened while the gate is taken and
  // the recovery flag is set.
  auto exclusive = repository_access::try_exclusive_lease(app());
  ASSERT_THAT(exclusive, Succeeds());
  EXPECT_EQ(open("https://example.com"), (Answer{true, "null"}));
  EXPECT_EQ(started().size(), 1u);
}

TEST(OpenUrlProcess, StartsTheRealOpenerFromPath) {
  veltrix::testing::TempDir bin;
  veltrix::testing::ScopedEnv env;
  const std::filesystem::path out = bin / "argv.txt";
  // The script writes the number of arguments and then each one on its own line. It writes to a
  // `.part` file and renames it, so once the final name exists its content is complete.
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OPENER_OUT.part\"\n"
                               "mv \"$OPENER_OUT.part\" \"$OPENER_OUT\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The relative entry comes first and must not keep the search from reaching the script's folder.
  // The system folders stay in the list because the script itself needs `mv`.
  env.set("PATH", "relative/bin:" + bin.path().string() + ":/usr/bin:/bin");
  env.set("OPENER_OUT", out.string());
  testing::TestApp test_app(testing::TestApp::Launcher::system);
  EXPECT_EQ(testing::call(test_app.app(), ipc::command_table(), "open_url",
                          R"({"url":"https://example.com/?a=1&b=$HOME"})", {}),
            (Answer{true, "null"}));
  // The command answers without waiting for the program, so the test looks for the output for up
  // to about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The 1 shows that the address arrived as a single argument, and the unexpanded `$HOME` that no
  // shell read it on the way.
  EXPECT_EQ(read_file(out), "1\nhttps://example.com/?a=1&b=$HOME\n");
}

}  // namespace
}  // namespace veltrix_lib::commands
