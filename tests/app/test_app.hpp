#pragma once
// An application handle for tests: events land in a list, the desktop launcher and the
// clipboard record what they would do, and a request is dispatched and its answer
// awaited in one call.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/ipc/command.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/repository_context.hpp"
#include "platform/clipboard.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::testing {

struct SentEvent {
  std::string channel;
  std::string json;
  friend bool operator==(const SentEvent&, const SentEvent&) = default;
};

// What the recording launcher was asked to do, and what it pretends is installed.
struct LaunchLog {
  std::mutex mutex;
  std::set<std::string> installed;  // program names found on the pretend PATH
  bool dbus_answers = true;         // the FileManager1 call succeeds
  std::string start_failure;        // non-empty: starting fails with this text
  std::vector<std::vector<std::string>> started;  // program path, then the arguments
  std::vector<std::vector<std::string>> ran;
  std::function<void()> on_call;  // runs at each start or run, before it is recorded
};

inline veltrix::platform::DesktopLauncher recording_launcher(std::shared_ptr<LaunchLog> log) {
  veltrix::platform::DesktopLauncher launcher;
  launcher.find_program = [log](std::string_view name) -> std::optional<std::filesystem::path> {
    std::lock_guard lock(log->mutex);
    if (!log->installed.contains(std::string(name))) return std::nullopt;
    return std::filesystem::path("/usr/bin") / name;
  };
  launcher.start_detached = [log](const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) -> std::expected<void, std::string> {
    if (log->on_call) log->on_call();
    std::lock_guard lock(log->mutex);
    if (!log->start_failure.empty()) return std::unexpected(log->start_failure);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log->started.push_back(std::move(argv));
    return {};
  };
  launcher.run = [log](const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds) -> std::expected<bool, std::string> {
    if (log->on_call) log->on_call();
    std::lock_guard lock(log->mutex);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    log->ran.push_back(std::move(argv));
    return log->dbus_answers;
  };
  return launcher;
}

// What the recording clipboard was given, and how it pretends to fail.
struct ClipboardLog {
  std::mutex mutex;
  std::optional<veltrix::platform::ClipboardFailure> failure;  // set: placing fails with it
  std::vector<std::vector<std::string>> placed;                // the URIs of each placing
  std::function<void()> on_call;  // runs at each placing, before it is recorded
};

inline veltrix::platform::Clipboard recording_clipboard(std::shared_ptr<ClipboardLog> log) {
  return veltrix::platform::Clipboard{
      [log](const std::vector<std::string>& uris) -> std::expected<void, veltrix::platform::ClipboardFailure> {
        if (log->on_call) log->on_call();
        std::lock_guard lock(log->mutex);
        if (log->failure) return std::unexpected(*log->failure);
        log->placed.push_back(uris);
        return {};
      }};
}

// Leaves `guarded` (a plain or a marked guard) poisoned, as a command that threw while
// holding it would.
template <class Guard>
void poison(Guard& guarded) {
  try {
    auto access = guarded.lock();
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

class TestApp {
 public:
  enum class Launcher { recording, system };

  explicit TestApp(Launcher launcher = Launcher::recording)
      : launches(std::make_shared<LaunchLog>()), clipboard(std::make_shared<ClipboardLog>()) {
    lib::AppOptions options;
    options.event_sink = [this](std::string_view channel, std::string_view json) -> std::expected<void, std::string> {
      std::lock_guard lock(events_mutex_);
      if (!sink_failure.empty()) return std::unexpected(sink_failure);
      events_.push_back(SentEvent{std::string(channel), std::string(json)});
      return {};
    };
    if (launcher == Launcher::recording) options.launcher = recording_launcher(launches);
    options.clipboard = recording_clipboard(clipboard);  // never the user's clipboard
    app_ = std::make_unique<lib::App>(std::move(options));
    lib::call_record(*app_);  // the tests read what set-up and activation started
  }

  lib::App& app() { return *app_; }
  std::vector<SentEvent> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  // The headers of a request made with the current token.
  ipc::Headers current_headers() {
    return {{std::string(ipc::kRepositoryContextHeader), repository_context::current_token(*app_)}};
  }

  std::shared_ptr<LaunchLog> launches;
  std::shared_ptr<ClipboardLog> clipboard;
  std::string sink_failure;

 private:
  std::mutex events_mutex_;
  std::vector<SentEvent> events_;
  std::unique_ptr<lib::App> app_;
};

// A request through `table`, and its answer once given (asynchronous commands answer
// from their task). A name the table does not know answers as the front would.
inline ipc::Answer call(lib::App& app, const ipc::CommandIndex& table, std::string command, std::string body,
                        ipc::Headers headers) {
  auto promise = std::make_shared<std::promise<ipc::Answer>>();
  std::future<ipc::Answer> answer = promise->get_future();
  ipc::Request request{command, std::move(body), std::move(headers),
                       ipc::Responder(command, [promise](ipc::Answer a) { promise->set_value(std::move(a)); })};
  ipc::dispatch(app, table, std::move(request));
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    return ipc::Answer{false, "\"no answer within 20 seconds\""};
  }
  return answer.get();
}

}  // namespace veltrix_lib::testing
