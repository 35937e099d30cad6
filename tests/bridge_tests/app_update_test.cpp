// Updating the application over the bridge: the update check against a loopback HTTPS
// feed under a `.test` name, and `install_app_update` downloading, verifying and
// installing a signed package over an install path that holds a shell script, which
// the bridge then starts in its own process.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/update_install/feed.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/minisign.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
namespace json = veltrix::json;
using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Both texts include the quotes of a JSON string, because they are compared with the raw reply
// body.
constexpr std::string_view kUnreachable = R"("The update feed could not be reached")";
constexpr std::string_view kUnreadable = R"("The update feed could not be read")";

// The feed and the package as the stand-in serves them; a test changes them as it goes.
class UpdateServer {
 public:
  UpdateServer() {
    server.on([this](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
      // Held until the handler returns, so a request sees feed, package, status and stall flag in
      // one consistent state. The produce function below locks the same mutex itself, so it may
      // run only after this handler has returned.
      std::lock_guard lock(mutex_);
      if (request.target == "/latest.json") return hosting::respond(200, feed_);
      // Other targets get no answer from this handler; a test registers them itself, as it does
      // for "/moved.json".
      if (request.target != "/veltrix") return std::nullopt;
      if (package_status_ != 200) return hosting::respond(package_status_, "");
      if (!stall_) return hosting::respond(200, package_, {{"Content-Type", "application/octet-stream"}});
      veltrix::testing::http::StreamResponse stream;
      stream.content_type = "application/octet-stream";
      // Sends half of the package at once, so that the download has something to report, and holds
      // back the rest until the stall is lifted or the server stops.
      stream.produce = [this](veltrix::testing::http::StreamSink& sink) {
        std::string first;
        std::string rest;
        {
          // The halves are copied under the lock and written without it, so a slow send does not
          // block a test that calls offer() or stall() meanwhile.
          std::lock_guard held(mutex_);
          first = package_.substr(0, package_.size() / 2);
          rest = package_.substr(package_.size() / 2);
        }
        if (!sink.write(first)) return;
        // The wait is cut into steps of 50 ms because stall() notifies the condition but a
        // stopping server does not; stopping() has to be polled.
        std::unique_lock waiting(mutex_);
        while (stall_ && !sink.stopping()) released_.wait_for(waiting, 50ms);
        waiting.unlock();
        sink.write(rest);
      };
      return stream;
    });
  }

  // The feed offering `version` of `package`, signed for `signed_version`.
  void offer(const std::string& version, const std::string& package, std::string signed_version = {}) {
    // Giving another signed_version yields a package with intact bytes whose signed text names a
    // different release than the feed does.
    if (signed_version.empty()) signed_version = version;
    const std::string platform = veltrix_lib::update_install::feed::platform_key();
    // The signature covers the package together with a text of the form "veltrix 2.2.0
    // <platform>", which ties it to one release and one platform.
    const std::string signature = key.sign(package, "veltrix " + signed_version + " " + platform);
    // Signing is done before the lock is taken. Package and feed then change under one lock, so no
    // request meets a feed whose signature belongs to the previous package.
    std::lock_guard lock(mutex_);
    package_ = package;
    feed_ = R"({"version":)" + json_text(version) + R"(,"platforms":{)" + json_text(platform) + R"(:{"url":)" +
            json_text(base() + "/veltrix") + R"(,"signature":)" + json_text(signature) + "}}}";
  }
  void set_feed(std::string body) {
    std::lock_guard lock(mutex_);
    feed_ = std::move(body);
  }
  void set_package_status(int status) {
    std::lock_guard lock(mutex_);
    package_status_ = status;
  }
  void stall(bool on) {
    {
      // The flag changes under the mutex, so a download that has just tested it cannot miss the
      // notification that follows.
      std::lock_guard lock(mutex_);
      stall_ = on;
    }
    released_.notify_all();
  }

  std::string base() const { return server.base(hosting::kUpdateHost); }
  // The command-line arguments that make a bridge trust this server's CA and signing key and
  // resolve its names; an empty `feed` stands for the server's own "/latest.json".
  std::vector<std::string> arguments(const fs::path& install_path, std::string feed = {}) const {
    if (feed.empty()) feed = base() + "/latest.json";
    const veltrix::platform::http::TestNetwork network = server.network();
    std::vector<std::string> out;
    for (const std::string& entry : network.resolve) out.insert(out.end(), {"--test-resolve", entry});
    out.insert(out.end(), {"--test-ca", network.ca_file.string(), "--update-feed", feed, "--update-pubkey",
                           key.public_key(), "--update-install-path", install_path.string()});
    return out;
  }

  veltrix::testing::MinisignKey key;
  hosting::HostingStandIn server;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::string feed_;
  std::string package_;
  int package_status_ = 200;
  bool stall_ = false;
};

// The payloads sent on "progress:<id>" so far, as compact JSON, in order.
std::vector<std::string> progress(EventStreamReader& events, std::uint32_t id) {
  std::vector<std::string> out;
  const std::string received = events.received();
  std::size_t at = 0;
  // Every call scans the whole stream from its start, so results grow from call to call. A frame
  // still arriving has no newline yet: end is then npos, the rest of the text is tried as JSON,
  // and the next search ends the loop.
  while ((at = received.find("data: ", at)) != std::string::npos) {
    const std::size_t end = received.find('\n', at);
    auto frame = json::parse(received.substr(at + 6, end - at - 6));
    // Moved on before the checks below, so a skipped frame is not found again.
    at = end;
    if (!frame || !frame->is_object()) continue;
    const json::Value* channel = frame->as_object().find("channel");
    // The whole channel name is compared, so "progress:1" does not pick up "progress:12".
    if (channel && channel->is_string() && channel->as_string() == "progress:" + std::to_string(id)) {
      out.push_back(json::write_compact(*frame->as_object().find("payload")));
    }
  }
  return out;
}

class AppUpdateOverTheBridge : public ::testing::Test {
 protected:
  // Returns once the event stream has sent its ready line, so that progress of the first command
  // already has a listener.
  void start(std::vector<std::string> arguments) {
    bridge.emplace(BridgeProcess::Options{.extra_arguments = std::move(arguments)});
    ASSERT_TRUE(bridge->ready());
    events.emplace(bridge->url("/events?token=" + bridge->token()));
    ASSERT_TRUE(events->wait_for(": ready"));
  }
  HttpReply check() { return bridge->command("plugin:updater|check"); }
  // The rid of the update the check offers; 0 when it offers none.
  std::uint32_t checked_rid() {
    HttpReply answer = check();
    auto value = json::parse(answer.body);
    // A check without an offer answers null, which parses but is no object, and so ends here as 0.
    if (answer.status != 200 || !value || !value->is_object()) return 0;
    return static_cast<std::uint32_t>(value->as_object().find("rid")->as_u64());
  }
  // `channel` is the number that progress() looks for in "progress:<id>".
  HttpReply install(std::uint32_t rid, std::uint32_t channel) {
    return bridge->command("install_app_update",
                           R"({"rid":)" + std::to_string(rid) + R"(,"onProgress":)" + std::to_string(channel) + "}",
                           bridge->context());
  }

  // Members are destroyed from the last to the first: the event reader and the bridge go before
  // the folder and the update server they depend on.
  UpdateServer updates;
  TempDir files;
  fs::path install_path = files / "veltrix";
  std::optional<BridgeProcess> bridge;
  std::optional<EventStreamReader> events;
};

TEST_F(AppUpdateOverTheBridge, TheCheckOffersOnlyANewerReleaseOfThisPlatform) {
  write_file(install_path, "#!/bin/sh\n");
  start(updates.arguments(install_path));
  // The running version is 2.1.0. The same version, an older one and one that differs only in
  // build metadata are all no update.
  for (const std::string version : {"2.1.0", "2.0.9", "2.1.0+build.7"}) {
    updates.offer(version, "package");
    EXPECT_EQ(check().body, "null") << version;
  }
  // The version is newer, but the feed has no package for the platform the bridge runs on.
  updates.set_feed(R"({"version":"2.2.0","platforms":{"linux-none":{"url":"https://x/p","signature":"c2ln"}}})");
  EXPECT_EQ(check().body, "null");
  updates.offer("2.2.0", "package");
  HttpReply offered = check();
  EXPECT_EQ(offered.status, 200);
  // The rid is still 1 after four checks that offered nothing.
  EXPECT_EQ(offered.body, R"({"currentVersion":"2.1.0","rid":1,"version":"2.2.0"})");

  // The body has 2097154 bytes, nearly all of them blanks. It arrives with status 200, so the
  // answer is "could not be read" and not "could not be reached".
  updates.set_feed(std::string(2 * 1024 * 1024, ' ') + "{}");
  EXPECT_EQ(check().body, kUnreadable);
  // The redirect leads from HTTPS to a plain http address, and the check does not accept the feed
  // behind it.
  updates.server.on("GET", "/moved.json",
                    hosting::respond(302, "", {{"Location", "http://" + std::string(hosting::kUpdateHost) + "/latest.json"}}));
  // The feed address is a start argument, so each new address needs a restart.
  bridge->restart({.extra_arguments = updates.arguments(install_path, updates.base() + "/moved.json")});
  EXPECT_EQ(check().body, kUnreachable);
  bridge->restart({.extra_arguments = updates.arguments(install_path, "http://" + std::string(hosting::kUpdateHost) + "/latest.json")});
  EXPECT_EQ(check().body, kUnreachable);

  hosting::HostingStandIn untrusted(hosting::Certificate::untrusted);
  untrusted.on("GET", "/latest.json", hosting::respond(200, "{}"));
  // These arguments still name the first server's CA. With the second server's names added below,
  // the bridge can find that server but has no reason to trust its certificate.
  std::vector<std::string> arguments = updates.arguments(install_path, untrusted.base(hosting::kUpdateHost) + "/latest.json");
  for (const std::string& entry : untrusted.network().resolve) arguments.insert(arguments.end(), {"--test-resolve", entry});
  bridge->restart({.extra_arguments = arguments});
  EXPECT_EQ(check().body, kUnreachable);
}

TEST_F(AppUpdateOverTheBridge, AnInstallationThisUserDoesNotOwnIsNotOffered) {
  write_file(install_path, "#!/bin/sh\n");
  // Giving a file to another user needs privileges, so this test stops here when run without them.
  ASSERT_EQ(::chown(install_path.c_str(), 65534, 65534), 0);
  updates.offer("2.2.0", "package");
  start(updates.arguments(install_path));
  EXPECT_EQ(check().body, R"("This installation is managed by the system; update it with its package manager")");
  // No request arrived at all: the owner of the installed file is examined before the feed is
  // fetched.
  EXPECT_TRUE(updates.server.requests().empty());

  // Without update arguments the bridge is a development build: the check still answers 200, and
  // an installation is refused whatever its rid.
  bridge->restart({});
  EXPECT_EQ(check().status, 200);
  EXPECT_EQ(check().body, R"({"configured":false})");
  EXPECT_EQ(install(1, 5).body, R"("development_build")");
}

TEST_F(AppUpdateOverTheBridge, RefusalsComeBeforeAnyProgress) {
  write_file(install_path, "#!/bin/sh\n");
  updates.offer("2.2.0", "#!/bin/sh\nexit 0\n");
  start(updates.arguments(install_path));
  // The rid is text where a number belongs, yet the answer is "stale": the missing context is
  // noticed before the arguments are judged.
  HttpReply stale = bridge->command("install_app_update", R"({"rid":"not read","onProgress":1})");
  EXPECT_EQ(stale.body, R"({"kind":"repository_access","reason":"stale"})");
  EXPECT_EQ(install(99, 1).body, R"("unavailable")");
  const std::uint32_t rid = checked_rid();
  ASSERT_NE(rid, 0u);
  EXPECT_EQ(bridge->command("plugin:resources|close", R"({"rid":)" + std::to_string(rid) + "}").body, "null");
  // Closing the same rid a second time gives the same answer as the first time.
  EXPECT_EQ(bridge->command("plugin:resources|close", R"({"rid":)" + std::to_string(rid) + "}").body, "null");
  EXPECT_EQ(install(rid, 1).body, R"("unavailable")");

  // A package whose signature names another release, and one that is not there.
  updates.offer("2.2.0", "#!/bin/sh\nexit 0\n", "2.3.0");
  // The wrong signature shows only once the package has been fetched, so this failure does send
  // progress, unlike the refusals above. It is answered with the same "download" as the 404 below.
  EXPECT_EQ(install(checked_rid(), 2).body, R"("download")");
  // Events come on their own stream, a moment after the answer.
  EXPECT_TRUE(events->wait_for(R"("progress:2")"));
  std::vector<std::string> sent = progress(*events, 2);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(sent.empty());
  for (const std::string& message : sent) EXPECT_TRUE(message.starts_with(R"({"kind":"downloading","pct":)")) << message;
  updates.set_package_status(404);
  EXPECT_EQ(install(checked_rid(), 3).body, R"("download")");
  EXPECT_EQ(read_file(install_path), "#!/bin/sh\n");
  // Channel 1 was given only to the calls refused before a download: the stale one, the unknown
  // rid and the closed rid.
  EXPECT_TRUE(progress(*events, 1).empty());
}

TEST_F(AppUpdateOverTheBridge, ASecondInstallationIsBusyAndASwitchedRepositoryStopsTheFirst) {
  write_file(install_path, "#!/bin/sh\n");
  veltrix::testing::GitRepos repos;
  const fs::path clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
                                                {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nB\n"}});
  // With 64 KiB in all, the stalled download gets 32 KiB and then waits.
  updates.offer("2.2.0", std::string(64 * 1024, '#'));
  start(updates.arguments(install_path));
  const std::uint32_t rid = checked_rid();
  updates.stall(true);
  HttpReply first;
  // The call blocks until the installation ends, so it needs its own thread. `first` may be read
  // only after join().
  std::thread installing([&] { first = install(rid, 1); });
  // A loaded machine may take a while to send the first progress; a failure still lets
  // the stalled download go, so the installing thread can be joined.
  for (int i = 0; i < 600 && progress(*events, 1).empty(); ++i) std::this_thread::sleep_for(50ms);
  if (progress(*events, 1).empty()) {
    updates.stall(false);
    installing.join();
    FAIL() << "no progress of the first installation";
  }

  // The same rid is used again while its first installation is held in the download, so the
  // refusal comes from the running installation, not from an unknown rid.
  EXPECT_EQ(install(rid, 2).body, R"("busy")");
  // Read once before the switch and used for both commands that carry it out.
  const std::string context = bridge->context();
  EXPECT_EQ(bridge->command("set_data_folder_path", R"({"path":)" + json_text(clone.string()) + "}", context).body, "null");
  EXPECT_EQ(bridge->command("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}", context).body,
            "null");
  updates.stall(false);
  installing.join();
  // The first installation began under the old repository. Its download completes after the
  // switch, and the change is noticed only then.
  EXPECT_EQ(first.body, R"("repository_changed")");
  EXPECT_TRUE(events->wait_for(R"("progress:1","payload":{"kind":"waiting_for_writes"})"));
  std::vector<std::string> sent = progress(*events, 1);
  ASSERT_GE(sent.size(), 2u);
  // The last message is the wait for writes; no "installing" follows, so the installation stopped
  // before it touched the file.
  EXPECT_EQ(sent.back(), R"({"kind":"waiting_for_writes"})");
  EXPECT_TRUE(progress(*events, 2).empty());
  // A context read after the switch is accepted, so the bridge goes on serving commands for the
  // new repository.
  EXPECT_EQ(bridge->command("data_folder_present", "{}", bridge->context()).status, 200);
  EXPECT_EQ(read_file(install_path), "#!/bin/sh\n");
}

TEST_F(AppUpdateOverTheBridge, InstallsTheSignedPackageAndStartsItInThisProcess) {
  write_file(install_path, "#!/bin/sh\n");
  // Group write is set on purpose: the installed file is expected to have 0755 further down, not
  // these bits.
  ASSERT_EQ(::chmod(install_path.c_str(), 0775), 0);
  const fs::path marker = files / "started";
  // The script records its own process id. The padding of 200 KiB is one shell comment, which
  // makes the download longer without changing what the script does.
  const std::string package = "#!/bin/sh\necho $$ > " + marker.string() + "\n" + std::string(200 * 1024, '#') + "\n";
  updates.offer("2.2.0", package);
  start(updates.arguments(install_path));

  // An install path turned into a folder after the check: nothing is written.
  const std::uint32_t rid = checked_rid();
  fs::remove(install_path);
  write_file(install_path / "kept", "x");
  EXPECT_EQ(install(rid, 1).body, R"("install")");
  // The folder standing at the install path is the only entry left, so the failed installation
  // leaves no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), {}), 1);
  EXPECT_EQ(bridge->command("repository_context").status, 200);
  EXPECT_TRUE(events->wait_for(R"("progress:1","payload":{"kind":"installing"})"));

  fs::remove_all(install_path);
  write_file(install_path, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(install_path.c_str(), 0775), 0);
  const pid_t bridge_pid = bridge->pid();
  // A successful installation replaces the process that should answer, so this request does not
  // end with status 200.
  HttpReply never = install(checked_rid(), 2);
  EXPECT_NE(never.status, 200);
  // The exit code is the script's: it took over the bridge's process and ended after its echo.
  EXPECT_EQ(bridge->wait_exit(), 0);
  EXPECT_TRUE(events->wait_for(R"("progress:2","payload":{"kind":"installing"})"));
  EXPECT_EQ(read_file(install_path), package);
  EXPECT_EQ(fs::status(install_path).permissions() & fs::perms::mask, fs::perms(0755));
  ASSERT_TRUE(fs::exists(marker));
  const std::string pid = read_file(marker);
  // Replacing a process image keeps its id, while a child would have had another. Equal ids
  // therefore show that the package was started in the bridge's own process.
  EXPECT_EQ(pid, std::to_string(bridge_pid) + "\n");

  std::vector<std::string> sent = progress(*events, 2);
  ASSERT_GE(sent.size(), 3u);
  // Starting at -1 lets the first percentage be 0.
  int last = -1;
  // Leaves out the last two messages, which carry no percentage and are compared on their own
  // below. Repeated percentages are allowed, falling ones are not.
  for (std::size_t i = 0; i + 2 < sent.size(); ++i) {
    auto message = json::parse(sent[i]);
    ASSERT_TRUE(message && message->is_object()) << sent[i];
    const int pct = static_cast<int>(message->as_object().find("pct")->as_u64());
    EXPECT_GE(pct, last);
    last = pct;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(sent[sent.size() - 2], R"({"kind":"waiting_for_writes"})");
  EXPECT_EQ(sent.back(), R"({"kind":"installing"})");
}

}  // namespace
}  // namespace veltrix_bridge::testing
