#pragma once
// The companion tool's two inbox folders in the profile folder ("target-requests" and
// "release-requests"): the rules both share. A request is a file whose name ends in
// ".json" (not ".done.json"), its answer "<id>.done.json", staged as
// "<id>.done.json.tmp"; answers, staging files and requests the pass cannot use are
// deleted once stale (modified more than 300 s ago), other names are never touched.
//
// A request is outside input: it is read only as a regular file of the effective user,
// opened without following a link and without blocking, and at most 1 MiB of it. A
// link, FIFO, folder or another user's file is no request and stays where it is.
// Answers are created exclusively (never through a planted link), mode 0600, and
// renamed into place. A pass opens the folder once and works beneath that handle.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::sync::inbox {

inline constexpr std::chrono::seconds kStaleAfter{300};
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// The clock of ages and answer times; tests set `testing::clock`.
std::chrono::system_clock::time_point now();

namespace testing {
inline std::function<std::chrono::system_clock::time_point()> clock;
}

// Which rule an inbox entry falls under, tested in this order.
enum class NameClass { answer, too_short, staging, request, other };
NameClass classify(std::string_view name);

// Whether a watcher event naming `name` may bring a request: valid UTF-8, five or more
// bytes, ends in ".json" and not in ".done.json".
bool may_be_request(std::string_view name);

// Whether a modification time (nanoseconds since the epoch) is at most 300 s before
// `now`; a time after `now` is fresh.
bool is_fresh(std::chrono::nanoseconds modified, std::chrono::system_clock::time_point now);

// One inbox: its folder and a handle opened on it.
struct Folder {
  std::filesystem::path path;
  veltrix::platform::FileDescriptor fd;
};

// `<profile folder>/<name>`, the profile folder being that of the runtime's
// sync-targets.json, created with mode 0700 where missing (an existing one is kept).
// None without a runtime; a failure to create it is logged under `log_target` as
// "<prefix>: failed to create <folder>: <error>".
std::optional<std::filesystem::path> inbox_dir(lib::App& app, std::string_view name, std::string_view log_target,
                                               std::string_view prefix);

// Deletes `name` in the folder `dir` when its metadata cannot be read or it is stale;
// a failure to delete is ignored.
void remove_if_stale(int dir, std::string_view name);

// What a pass's handler made of a request's text.
enum class Decision {
  unusable,  // not a request this side acts on: kept until stale
  deferred,  // no decision yet: kept for the next pass
  answered,  // `answer` (none: no answer file) is written and the request deleted
};
struct Handled {
  Decision decision = Decision::unusable;
  std::string id{};                     // names the answer file
  std::optional<std::string> answer{};  // the answer's compact record text
};

// Asked twice per request: first with `act` false to decode it (unusable or
// answered), then, when it is fresh, with `act` true to act on it.
using Handler = std::function<Handled(std::string_view text, bool act)>;

// One pass over the inbox at `path` in listing order; warnings are logged under
// `log_target` with `prefix` ("<prefix>: read_dir <folder> failed: <error>", and the
// answer writer's texts).
void run_pass(const std::filesystem::path& path, std::string_view log_target, std::string_view prefix,
              const Handler& handler);

// Writes `compact` re-indented as "<id>.done.json" beneath `dir` through its staging
// file; an unusable id writes nothing. Failures are logged as "<prefix>: failed to
// stage ack <id>: <error>" and "<prefix>: failed to publish ack <id>: <error>".
void write_answer(int dir, std::string_view id, std::string_view compact, std::string_view log_target,
                  std::string_view prefix);

// A running inbox watcher: one inotify instance on the folder alone and the thread
// that wakes the poller for every event that may bring a request. Destroying it stops
// and joins the thread.
class Watcher {
 public:
  ~Watcher();
  struct Parts;
  explicit Watcher(std::unique_ptr<Parts> parts);

 private:
  std::unique_ptr<Parts> parts_;
};

// Starts a watcher on the inbox `name` and wakes the poller once; none when there is
// no runtime or inbox. Failures are logged as "<prefix>: failed to create watcher:
// <error>" and "<prefix>: failed to watch <folder>: <error>".
std::shared_ptr<Watcher> start_watcher(lib::App& app, std::string_view name, std::string_view log_target,
                                       std::string_view prefix);

// Once per process (while no managed `Marker` exists): enters `call` in the call record
// (a failure made there is logged as "<prefix>: failed to create watcher: <text>"),
// then starts the watcher and keeps it as the managed `Marker`.
template <class Marker>
void start_watcher_once(lib::App& app, std::string_view call, std::string_view name, std::string_view log_target,
                        std::string_view prefix) {
  if (app.state<Marker>()) return;
  if (!lib::record_call_or_warn(app, call, log_target, std::string(prefix) + ": failed to create watcher: ")) return;
  if (auto started = start_watcher(app, name, log_target, prefix)) {
    app.manage(std::make_shared<Marker>(Marker{std::move(started)}));
  }
}

}  // namespace veltrix_lib::sync::inbox
