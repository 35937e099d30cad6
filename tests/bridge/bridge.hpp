#pragma once
// The test bridge's routes: the application's commands and events over loopback HTTP,
// answered as the window's custom scheme answers them, and the built interface's files.
//
//   POST /ipc/<command>         the JSON arguments as the body; 200 with the success
//                               JSON, 400 with the error JSON
//   GET  /events                server-sent events, each `data: {"channel":…,"payload":…}`
//   POST /bridge/emit/<channel> hands the JSON body to the application's event sink on
//                               one of the three channels (204), so a test can drive the
//                               interface's listeners while no producer of events runs
//   POST /bridge/pick-folder    queues the folder picker's next answer: a JSON text (the
//                               folder) or null (cancelled), 204; with nothing queued
//                               `plugin:dialog|open` stays "not supported"
//   GET  anything else          a file beneath the interface folder (404 without one)
//
// Every route but the files needs the run's token, in the header
// `x-veltrix-bridge-token` (for `/events` also as the query parameter `token`):
// refused with 401 without it and 403 with another.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "command_thread.hpp"
#include "event_stream.hpp"
#include "static_files.hpp"
#include "support/http_server.hpp"

namespace veltrix_bridge {

namespace http = veltrix::testing::http;

inline constexpr std::string_view kTokenHeader = "x-veltrix-bridge-token";

struct BridgeOptions {
  std::uint16_t port = 0;  // 0: a free port
  std::filesystem::path ready_file;
  std::optional<std::filesystem::path> ui;
  std::optional<std::string> github_api_base;  // into the pull-request runtime's `api_base`
  std::vector<std::string> test_resolve;       // "host:port:127.0.0.1" entries
  std::optional<std::filesystem::path> test_ca;
  // `--pause-before-commit F`: a journalled activation writes F and waits there for
  // good, so that a test can kill the process between a change's begin and its commit.
  std::optional<std::filesystem::path> pause_before_commit;
  // `--hold-first-run F`: the first sync run of a target writes F once its provider
  // layouts are written and waits until F is gone, so that a test can change the
  // registry while the run is under way.
  std::optional<std::filesystem::path> hold_first_run;
  // `--hold-watcher F`: while F exists, the file watcher handles no events (a minute at
  // most), so that a test can make it late.
  std::optional<std::filesystem::path> hold_watcher;
  // The update feed, its key and the file an installed update replaces, in place of the
  // build's (none: a development build, whatever the build's settings).
  std::optional<std::string> update_feed;
  std::optional<std::string> update_pubkey;
  std::optional<std::string> update_install_path;
  // `--credential-service S`: the secret store's service name, so that tests sharing one
  // keyring never meet each other's entries.
  std::optional<std::string> credential_service;
  // `--pr-poll-timings PERIOD_MS,CLOSED_MS`: the pull-request poller's tick and how long
  // a close made here keeps the refresh from asking about that pull request.
  std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> pr_poll_timings;
  // `--pr-poller`: set-up starts the real pull-request poller; without it none runs.
  bool pr_poller = false;
  // `--no-sync-poller`: set-up starts no sync poller, so only the commands a test sends
  // write targets and send sync events.
  bool sync_poller = true;
};

inline constexpr std::string_view kUsage =
    "usage: veltrix-test-bridge --port P --ready-file F [--ui DIR] [--github-api-base URL]\n"
    "                           [--test-resolve HOST:PORT:127.0.0.1]... [--test-ca FILE]\n"
    "                           [--pause-before-commit F] [--hold-first-run F] [--hold-watcher F]\n"
    "                           [--credential-service S] [--pr-poller] [--no-sync-poller]\n"
    "                           [--pr-poll-timings PERIOD_MS,CLOSED_MS]\n"
    "                           [--update-feed URL --update-install-path F [--update-pubkey KEY]]";

// Reads `--port P --ready-file F [--ui DIR] [--github-api-base URL] [--test-resolve
// HOST:PORT:127.0.0.1]... [--test-ca FILE] [--pause-before-commit F] [--hold-first-run F]
// [--hold-watcher F] [--credential-service S]
// [--pr-poll-timings PERIOD_MS,CLOSED_MS] [--update-feed URL --update-install-path F
// [--update-pubkey KEY]]` (the arguments after
// the program's name), each once but `--test-resolve`, in any order; `--test-resolve` and
// `--test-ca` come together, and so do `--update-feed` and `--update-install-path`. Fails
// with a text naming the faulty
// argument.
std::expected<BridgeOptions, std::string> parse_options(std::span<const std::string> args);

// The ready file's content: {"port":N,"token":"…"}.
std::string ready_text(std::uint16_t port, std::string_view token);

class Bridge {
 public:
  // `app` has been set up; the bridge delivers its commands on `commands` and its
  // events through `hub`, which must be the application's event sink.
  Bridge(veltrix_lib::lib::App& app, EventHub& hub, CommandThread& commands, std::string token,
         std::optional<StaticFiles> ui);

  // Answers one request; runs on the server's connection threads.
  http::Reply handle(const http::Request& request);

  // Requests still waiting for their command's answer give up with 503.
  void stop() { stopping_.store(true); }

 private:
  std::optional<http::Response> refusal(const http::Request& request, bool token_in_query) const;
  http::Reply command(const http::Request& request, std::string name);
  http::Reply events();
  http::Reply emit(const http::Request& request, std::string_view channel);
  http::Reply drop_events(const http::Request& request);
  http::Reply queue_pick(const http::Request& request);
  // The next queued answer of the folder picker as its JSON ("null" for a cancel), or
  // nothing when the queue is empty.
  std::optional<std::string> next_pick();
  http::Reply file(const http::Request& request);

  veltrix_lib::lib::App& app_;
  EventHub& hub_;
  CommandThread& commands_;
  std::string token_;
  std::optional<StaticFiles> ui_;
  std::atomic<bool> stopping_{false};
  std::mutex picks_mutex_;
  std::deque<std::string> picks_;  // guarded by picks_mutex_
};

}  // namespace veltrix_bridge
