// veltrix-test-bridge --port P --ready-file F [--ui DIR] [--github-api-base URL]
//                     [--test-resolve HOST:PORT:127.0.0.1]... [--test-ca FILE]
//                     [--pause-before-commit F] [--hold-first-run F] [--hold-watcher F]
//                     [--credential-service S] [--pr-poller]
//                     [--update-feed URL --update-install-path F [--update-pubkey KEY]]
// veltrix-test-bridge --triage [--session DIR] [--ui]   (the program's triage mode)
//
// The application's set-up without its window, serving the command protocol, the event
// stream and the built interface over HTTP on 127.0.0.1 until SIGTERM or SIGINT. The
// set-up mounts the profile's saved data-folder selection as the application does.
// Once it accepts requests it writes {"port":N,"token":"…"} to F (mode 0600). Exit
// codes: 0 after a signal, 1 when it cannot start, 2 for faulty arguments. Programs it
// would start and files it would place on the clipboard are only written to its log.
// `--github-api-base` points the pull-request runtime at a GitHub stand-in; with
// `--test-resolve` and `--test-ca` every hosting request goes to the listed loopback
// names and trusts only that CA. `--pr-poller` lets set-up start the pull-request
// poller (none runs without it). `--update-feed`, `--update-pubkey` and
// `--update-install-path` take the place of the build's update settings: an installed
// update replaces that file and starts it with the bridge's own arguments. Without them
// the bridge is a development build.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/boot/setup.hpp"
#include "app/data_folder/change.hpp"
#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/profile_instance.hpp"
#include "app/pr/runtime.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/sync/target_run.hpp"
#include "app/update_install/install.hpp"
#include "app/watcher/notify.hpp"
#include "bridge.hpp"
#include "command_thread.hpp"
#include "desktop_log.hpp"
#include "event_stream.hpp"
#include "platform/credentials.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/process_args.hpp"
#include "token.hpp"

namespace {

// Events a listener has not taken yet, at most, and their size; a listener further
// behind is dropped.
constexpr std::size_t kListenerQueue = 4096;
constexpr std::size_t kListenerQueueBytes = 16 * 1024 * 1024;

int fail(const std::string& text) {
  std::fprintf(stderr, "veltrix-test-bridge: %s\n", text.c_str());
  return 1;
}

// The ready file appears whole and readable by its owner only: its temporary sibling
// is created under the umask 077, and a stale file was removed before, so no earlier
// permission bits are carried over. The umask is the process's, but no other thread
// creates a file yet: every request that could needs the token this file carries.
std::expected<void, std::string> write_ready_file(const std::filesystem::path& path, std::uint16_t port,
                                                  const std::string& token) {
  const mode_t previous = ::umask(077);
  auto written = veltrix_lib::saved_state::write_file_atomic(path, veltrix_bridge::ready_text(port, token));
  ::umask(previous);
  if (!written) return std::unexpected("write " + path.string() + ": " + written.error().message());
  return {};
}

// Replaces this process by the triage program in the bridge's folder, with the same
// arguments; answers only when it cannot.
int run_triage_beside(char** argv) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return fail("find the bridge's own program: " + failed.message());
  const std::string triage = (self.parent_path() / "veltrix-test-triage").string();
  ::execv(triage.c_str(), argv);
  return fail("start " + triage + ": " + std::error_code(errno, std::generic_category()).message());
}

}  // namespace

int main(int argc, char** argv) {
  // `start_triage` restarts the running image in triage mode: over the bridge that is
  // this program, which hands the whole command line to the real mode, built beside it
  // on its own: its dialog needs GTK, which would slow every start of the bridge.
  const std::vector<std::string> whole(argv, argv + argc);
  if (std::find(whole.begin() + 1, whole.end(), "--triage") != whole.end()) {
    return run_triage_beside(argv);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = veltrix_bridge::parse_options(args);
  if (!options) {
    std::fprintf(stderr, "veltrix-test-bridge: %s\n%s\n", options.error().c_str(),
                 std::string(veltrix_bridge::kUsage).c_str());
    return 2;
  }

  veltrix::platform::grow_descriptor_table();  // as the application does, before any thread
  // Every thread started from here on inherits the mask, so only sigwait sees these.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::error_code removed;
  std::filesystem::remove(options->ready_file, removed);
  if (removed) return fail("remove the stale " + options->ready_file.string() + ": " + removed.message());

  if (auto folder = veltrix_lib::lib::log_folder()) {
    if (auto configured = veltrix::platform::configure_log({.folder = *folder}); !configured) {
      return fail("start the log: " + configured.error());
    }
  } else {
    return fail(folder.error());
  }

  auto token = veltrix_bridge::make_token();
  if (!token) return fail(token.error());

  std::optional<veltrix_bridge::StaticFiles> ui;
  if (options->ui) {
    auto opened = veltrix_bridge::StaticFiles::open(*options->ui);
    if (!opened) return fail(opened.error());
    ui.emplace(std::move(*opened));
  }

  veltrix_bridge::EventHub hub(kListenerQueue, kListenerQueueBytes);
  // Every field named: a defaulted clipboard would be GTK's, and link it in.
  veltrix_lib::lib::App app(veltrix_lib::lib::AppOptions{
      .event_sink = [&hub](std::string_view channel, std::string_view json) -> std::expected<void, std::string> {
        hub.publish(channel, json);
        return {};
      },
      .launcher = veltrix_bridge::logging_launcher(),
      .clipboard = veltrix_bridge::logging_clipboard(),
      .runtime = {},
  });
  if (options->test_ca) {
    app.manage(std::make_shared<veltrix::platform::http::TestNetwork>(
        veltrix::platform::http::TestNetwork{options->test_resolve, *options->test_ca}));
  }
  if (options->credential_service) {
    app.manage(veltrix::platform::credentials::secret_service_store(*options->credential_service));
  }
  if (options->pause_before_commit) {
    veltrix_lib::data_folder::switching::ActivationSeam seam;
    seam.before_commit = [marker = *options->pause_before_commit] {
      static_cast<void>(veltrix_lib::saved_state::write_file_atomic(marker, std::string("paused")));
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    app.manage(std::make_shared<veltrix_lib::data_folder::switching::ActivationSeam>(std::move(seam)));
  }
  if (options->hold_first_run) {
    veltrix_lib::sync::target_run::testing::before_native_layout = [marker = *options->hold_first_run] {
      static std::atomic<bool> held{false};
      if (held.exchange(true)) return;
      static_cast<void>(veltrix_lib::saved_state::write_file_atomic(marker, std::string("held")));
      while (std::filesystem::exists(marker)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
  }
  if (options->hold_watcher) {
    veltrix_lib::watcher::notify::seams::before_batch = [marker = *options->hold_watcher] {
      // Bounded, so that a test failing while it holds still lets the bridge stop.
      for (int waited = 0; waited < 6000 && std::filesystem::exists(marker); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
  }
  auto update_settings = std::make_shared<veltrix_lib::update_install::Settings>();
  update_settings->arguments = veltrix::platform::process_arguments();
  if (options->update_feed) {
    update_settings->feed = *options->update_feed;
    update_settings->public_key = options->update_pubkey.value_or("");
    update_settings->installed = std::filesystem::path(*options->update_install_path);
  }
  update_settings->drain_events = [&hub](std::chrono::milliseconds limit) { hub.drain(limit); };
  app.manage(std::move(update_settings));
  // The stand-in's API base is in the runtime before set-up, which keeps a runtime
  // placed earlier, so a poller's first tick already asks the stand-in.
  if (options->github_api_base || options->pr_poll_timings) {
    auto folders = veltrix_lib::profile_instance::profile_folder_path();
    if (!folders) return fail("set the GitHub API base: " + folders.error());
    veltrix_lib::pr::PrRuntime runtime = veltrix_lib::pr::profile_pr_runtime(folders->profile);
    if (options->github_api_base) runtime.api_base = *options->github_api_base;
    if (options->pr_poll_timings) {
      runtime.timings.period = options->pr_poll_timings->first;
      runtime.timings.recently_closed = options->pr_poll_timings->second;
    }
    app.manage(std::make_shared<veltrix_lib::pr::ManagedPrRuntime>(std::move(runtime)));
  }
  // Without `--pr-poller` no pull-request poller: its tick at start would fetch the data
  // clone and hold the write gate while a test's first commands run.
  if (!options->pr_poller) {
    veltrix_lib::lib::call_record(app).fail_with("start_pr_polling", "the test bridge runs no pull-request poller");
  }
  if (!options->sync_poller) {
    veltrix_lib::lib::call_record(app).fail_with("start_sync_poller", "the test bridge runs no sync poller");
  }
  std::atomic<bool> setup_finished{false};
  if (auto set_up = veltrix_lib::lib::setup_application(app, veltrix_lib::lib::application_events(), setup_finished);
      !set_up) {
    return fail("Veltrix could not start: " + set_up.error());
  }

  veltrix_bridge::CommandThread commands;
  veltrix_bridge::Bridge bridge(app, hub, commands, *token, std::move(ui));
  auto server = veltrix_bridge::http::Server::listen(
      options->port, [&bridge](const veltrix_bridge::http::Request& request) { return bridge.handle(request); });
  if (!server) return fail(server.error());

  if (auto ready = write_ready_file(options->ready_file, (*server)->port(), *token); !ready) {
    (*server)->stop();
    return fail(ready.error());
  }

  int received = 0;
  sigwait(&signals, &received);

  bridge.stop();
  hub.close();
  (*server)->stop();
  veltrix::platform::shutdown_log();
  return 0;
}
