#pragma once
// The test bridge as its users meet it: a separate process started with temporary XDG
// folders, its ready file, and a small HTTP client (libcurl) for its routes and its
// event stream.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {

using veltrix::testing::http_call;
using veltrix::testing::HttpCall;
using veltrix::testing::HttpReply;

// A running `veltrix-test-bridge` with HOME, XDG_CONFIG_HOME and XDG_STATE_HOME in a
// folder of its own. Stopped with SIGTERM when destroyed.
class BridgeProcess {
 public:
  struct Options {
    std::optional<std::filesystem::path> ui{};
    std::uint16_t port = 0;
    std::vector<std::string> extra_arguments{};  // after the port and the ready file
    std::optional<std::filesystem::path> pause_before_commit{};
    std::optional<std::filesystem::path> hold_first_run{};
  };

  // Starts the bridge and waits for its ready file; a bridge that exits first or is not
  // ready within 20 seconds fails the test (`ready()` is then false).
  explicit BridgeProcess(Options options);
  BridgeProcess() : BridgeProcess(Options{}) {}
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  bool ready() const { return port_ != 0; }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path config_folder() const { return home_ / "config" / "com.veltrix.app"; }
  std::filesystem::path ready_file() const { return home_ / "ready.json"; }
  std::string url(std::string_view path) const;

  // POST /ipc/<command> with the token; `context`, when given, as the repository
  // context header.
  HttpReply command(std::string_view name, std::string body = "{}",
                    std::optional<std::string> context = std::nullopt) const;

  // The answer of `repository_context`, the header value gated commands need.
  std::string context() const;

  // Stops the bridge and starts it again with the same options and the same home, so
  // the set-up runs again on the profile as it is now; fails the test as the first
  // start does.
  void restart();
  // The same with other options from now on.
  void restart(Options options);

  // Ends the bridge with SIGKILL, as a crash would, and reaps it.
  void crash();

  // Sends SIGTERM and waits for the exit; the exit code, or -1 after a signal.
  int stop();
  // Waits for a bridge that ends by itself; the exit code, or -1 after a signal.
  int wait_exit();

 private:
  void start();

  Options options_;
  veltrix::testing::TempDir home_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Selects `clone` as the profile's data folder through `set_data_folder_path`, as the
// first-run wizard does, and restarts `bridge`, whose set-up then mounts the clone as
// the application's does. Fails the test when the selection is refused.
void select_data_folder(BridgeProcess& bridge, const std::filesystem::path& clone);

// `bridge` started with `options`, its standard error kept: for a bridge that is
// expected to refuse to start. Returns the exit code and what it wrote.
struct BridgeRun {
  int exit_code = -1;
  std::string error_text;
};
BridgeRun run_bridge(const std::vector<std::string>& arguments, const std::filesystem::path& home);

// A GET of an event stream read on a thread of its own until it is closed.
class EventStreamReader {
 public:
  explicit EventStreamReader(std::string url, std::vector<std::string> headers = {});
  ~EventStreamReader();
  EventStreamReader(const EventStreamReader&) = delete;
  EventStreamReader& operator=(const EventStreamReader&) = delete;

  // Waits until the bytes received contain `text`; false at the limit.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until a sync event other than the poller's `cycle_completed` came; false at
  // the limit.
  bool wait_for_sync_event(std::chrono::milliseconds limit);
  // Waits until the stream ended (the server closed it); false at the limit.
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::string received();
  long status();

 private:
  std::mutex mutex_;
  std::string bytes_;
  long status_ = 0;
  bool ended_ = false;
  bool abort_ = false;
  std::thread thread_;
};

}  // namespace veltrix_bridge::testing
