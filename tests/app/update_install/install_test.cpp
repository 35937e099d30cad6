// The installation's own parts in process: the progress percentage, the single
// installation, the installation check, and the command's wait for the exclusive
// lease, during which gated commands are refused as busy.
#include "app/repository/access.hpp"
#include "app/update_install/install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/commands/command_table.hpp"
#include "app/lib/product.hpp"
#include "app/test_app.hpp"
#include "app/update_install/feed.hpp"
#include "support/expected_matchers.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/minisign.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::update_install {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;
using veltrix::testing::TempDir;
using veltrix::testing::FailsWith;

TEST(UpdateProgress, IsTheWholePercentOfTheAnnouncedTotal) {
  // Near this value, multiplying the received count by 100 would overflow 64 bits.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint8_t> chunks;
  for (std::uint64_t received : {300u, 600u, 900u, 1000u}) chunks.push_back(progress_percent(received, 1000));
  EXPECT_EQ(chunks, (std::vector<std::uint8_t>{30, 60, 90, 100}));
  // An unknown total and a total of zero both report 0, so nothing is divided by zero.
  EXPECT_EQ(progress_percent(500, std::nullopt), 0);
  EXPECT_EQ(progress_percent(500, 0), 0);
  // Percentages round down: one byte short of the total is still 99, and kMax / 2 is just under
  // half because kMax is odd, so it gives 49.
  EXPECT_EQ(progress_percent(kMax - 1, kMax), 99);
  EXPECT_EQ(progress_percent(kMax / 2, kMax), 49);
  // More bytes than announced stay at 100.
  EXPECT_EQ(progress_percent(1200, 1000), 100);
}

TEST(UpdateInstall, OneInstallationAtATime) {
  TestApp test;
  // The returned object is the claim itself. While it lives a second try gets nothing, and
  // destroying it frees the place.
  auto first = ActiveInstall::try_begin(test.app());
  ASSERT_TRUE(first);
  EXPECT_FALSE(ActiveInstall::try_begin(test.app()));
  first.reset();
  EXPECT_TRUE(ActiveInstall::try_begin(test.app()));
}

TEST(UpdateInstall, OffersUpdatesOnlyForAnInstallationThisUserOwns) {
  TempDir folder;
  const std::filesystem::path executable = folder / "veltrix";
  veltrix::testing::write_file(executable, "#!/bin/sh\n");
  EXPECT_TRUE(check_installation(executable));
  // Giving a file to another user needs root or the matching capability, so the test stops here
  // without it.
  ASSERT_EQ(::chown(executable.c_str(), 65534, 65534), 0);
  EXPECT_THAT(check_installation(executable), FailsWith(kSystemManagedText));
  // A folder, a missing file and a system program get the same text as a file owned by someone
  // else.
  EXPECT_THAT(check_installation(folder.path()), FailsWith(kSystemManagedText));
  EXPECT_THAT(check_installation(folder / "missing"), FailsWith(kSystemManagedText));
  EXPECT_THAT(check_installation("/usr/bin/sh"), FailsWith(kSystemManagedText));
}

TEST(UpdateInstall, ResourcesKeepTheSixteenNewest) {
  UpdateResources held;
  std::vector<std::uint32_t> ids;
  // Adds versions 2.2.0 to 2.2.16, one more than is kept, so the first id is gone and the last
  // still finds 2.2.16.
  for (int i = 0; i < 17; ++i) ids.push_back(held.add(UpdateResource{"2.2." + std::to_string(i), "https://u", "s"}));
  EXPECT_FALSE(held.find(ids.front()));
  EXPECT_EQ(held.find(ids.back())->version, "2.2.16");
  // Closing reports whether the id was held, so a second close of the same id is false.
  EXPECT_TRUE(held.close(ids[5]));
  EXPECT_FALSE(held.find(ids[5]));
  EXPECT_FALSE(held.close(ids[5]));
}

// Runs a whole update against a local server while this thread holds a read lease. The install
// command has to wait for that lease, and other gated commands are refused during the wait.
// Releasing the lease lets the command go on to its planned failure.
TEST(InstallAppUpdate, GatedCommandsAreBusyWhileItWaitsForTheExclusiveLease) {
  namespace hosting = veltrix::testing::hosting;
  const veltrix::testing::MinisignKey key;
  const std::string package = "#!/bin/sh\nexit 0\n";
  hosting::HostingStandIn server;
  const std::string platform = feed::platform_key();
  // The feed entry carries a signature made over the same package bytes served below, with a
  // trusted comment naming the same version and platform.
  server.on("GET", "/latest.json",
            hosting::respond(200, R"({"version":"2.2.0","platforms":{")" + platform +
                                      R"(":{"url":")" + server.base(hosting::kUpdateHost) +
                                      R"(/veltrix","signature":")" + key.sign(package, "veltrix 2.2.0 " + platform) +
                                      R"("}}})"));
  server.on("GET", "/veltrix", hosting::respond(200, package));

  TempDir folder;
  const std::filesystem::path installed = folder / "veltrix";
  veltrix::testing::write_file(installed, "#!/bin/sh\nexit 1\n");
  TestApp test;
  lib::App& app = test.app();
  app.manage(std::make_shared<veltrix::platform::http::TestNetwork>(server.network()));
  auto placed = std::make_shared<Settings>();
  placed->feed = server.base(hosting::kUpdateHost) + "/latest.json";
  placed->public_key = key.public_key();
  placed->installed = installed;
  app.manage(placed);

  auto checked = check_for_update(app);
  ASSERT_TRUE(checked) << checked.error();
  // The check hands out an id for the release it found, and the install command names that release
  // by it.
  const std::uint64_t rid = checked->as_object().find("rid")->as_u64();

  // A folder in its place makes the installation fail instead of starting anything.
  std::filesystem::remove(installed);
  // The write also creates the folder, and the file inside keeps it from being empty.
  veltrix::testing::write_file(installed / "kept", "x");

  auto held = repository_access::read_lease(app);
  ASSERT_TRUE(held) << held.error();
  std::atomic<bool> answered{false};
  // Written by the caller thread and read here only after the join. The atomic flag is what may be
  // looked at while that thread is running.
  ipc::Answer answer;
  std::thread caller([&] {
    answer = testing::call(app, ipc::command_table(), "install_app_update",
                           R"({"rid":)" + std::to_string(rid) + R"(,"onProgress":7})", test.current_headers());
    answered = true;
  });
  auto waiting = [&] {
    for (const testing::SentEvent& event : test.events()) {
      if (event.json == R"({"kind":"waiting_for_writes"})") return true;
    }
    return false;
  };
  // Polls for up to 10 seconds, 200 rounds of 50 ms, and ends as soon as the waiting event shows
  // up.
  for (int i = 0; i < 200 && !waiting(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(waiting());
  std::this_thread::sleep_for(100ms);  // the exclusive request queues behind the read lease
  EXPECT_FALSE(answered.load());
  // The waiting request already blocks newcomers, although only a read lease is held at this
  // point.
  ipc::Answer refused = testing::call(app, ipc::command_table(), "list", "{}", test.current_headers());
  EXPECT_EQ(refused, (ipc::Answer{false, R"({"kind":"repository_access","reason":"busy"})"}));

  // Assigning an error destroys the lease held in the result, which lets the exclusive request
  // through.
  held = std::unexpected(std::string("released"));
  caller.join();
  EXPECT_EQ(answer, (ipc::Answer{false, R"("install")"}));
  EXPECT_TRUE(std::filesystem::is_directory(installed));
  // The folder that blocked the installation is the only entry left, so the failed attempt left no
  // package file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  // The 7 passed as onProgress selects the channel of every event.
  for (const testing::SentEvent& event : test.events()) EXPECT_EQ(event.channel, "progress:7");
  EXPECT_EQ(test.events().back().json, R"({"kind":"installing"})");
  // A failed installation must give up its claim, or no later one could begin.
  EXPECT_TRUE(ActiveInstall::try_begin(app));
}

}  // namespace
}  // namespace veltrix_lib::update_install
