/*
 * Takes JSON request files that others drop into a folder beside the targets file, passes each to
 * a handler, and leaves an answer file next to it. A pass lists the folder, sorts entries by name,
 * reads each request through the open folder descriptor, and removes what is finished or too old.
 * The folder itself is the only state between passes: a file left in place is looked at again next
 * time. A watcher thread does no handling of its own; it only wakes the poller when a request name
 * arrives.
 */
#include "app/sync/inbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "app/sync/runtime.hpp"
#include "core/json/reindent.hpp"
#include "platform/beneath.hpp"
#include "platform/fs_watch.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"
#include "platform/system_error.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::inbox {
namespace {

using veltrix::platform::FileDescriptor;

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

std::chrono::nanoseconds modified_ns(const struct stat& status) {
  return std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

// The runtime is locked just long enough to copy the shared pointer. Null when there is no runtime
// or its lock is refused, and start_watcher then starts nothing.
std::shared_ptr<lib::PollWake> poller_wake(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return nullptr;
  auto held = runtime->lock();
  if (!held) return nullptr;
  return (*held)->poll_notify;
}

// The names in the folder, in listing order; a failure gives the system's text.
std::expected<std::vector<std::string>, std::string> list_names(int dir) {
  // The stream takes ownership of the descriptor it is given and closes it at the end, so it gets
  // a duplicate; run_pass goes on using `dir` for its opens and removals. A duplicate shares the
  // read position with the original, hence the rewind before reading.
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(veltrix::platform::last_system_error("read_dir").message());
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    // The text is taken before the close, which could change errno.
    const auto failure = veltrix::platform::last_system_error("read_dir").message();
    ::close(copy);
    return std::unexpected(failure);
  }
  ::rewinddir(stream);
  // The names are gathered in full first, so the removals and renames of the pass do not disturb a
  // listing in progress.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(stream);
  return names;
}

// A `not_request` entry is skipped and left in place. An `unreadable` one goes on through run_pass
// without the handler seeing any text.
enum class Read { text, not_request, unreadable };

// The request file's text when it is a regular file of ours of at most 1 MiB.
Read read_request(int dir, const std::string& name, std::string& text, struct stat& status) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open of a named pipe from
  // waiting for a writer.
  FileDescriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.is_open()) return errno == ENOENT || errno == ELOOP ? Read::not_request : Read::unreadable;
  if (::fstat(fd.get(), &status) != 0) return Read::unreadable;
  // Type and owner are checked on the open descriptor, so they hold for the very file that is
  // read, even if the name is replaced meanwhile.
  if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return Read::not_request;
  if (static_cast<std::size_t>(status.st_size) > kMaxRequestBytes) return Read::unreadable;
  // One byte more than the limit is asked for, so a file that grew after its size was checked
  // still shows: exactly kMaxRequestBytes is accepted, one byte more ends as unreadable.
  text.assign(kMaxRequestBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Read::unreadable;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxRequestBytes) return Read::unreadable;
  text.resize(filled);
  return Read::text;
}

}  // namespace

std::chrono::system_clock::time_point now() {
  return testing::clock ? testing::clock() : std::chrono::system_clock::now();
}

// The order matters, since an answer also ends in ".json": "a.done.json" must be caught before the
// request test. "a.done.json.tmp" is staging, "a.json" a request, "abc" too short.
NameClass classify(std::string_view name) {
  if (name.size() >= 10 && ends_with(name, ".done.json")) return NameClass::answer;
  if (name.size() < 4) return NameClass::too_short;
  if (ends_with(name, ".tmp")) return NameClass::staging;
  if (name.size() >= 5 && ends_with(name, ".json")) return NameClass::request;
  return NameClass::other;
}

// Agrees with `classify` giving `request`, plus the UTF-8 check run_pass makes, so the watcher
// does not wake the poller for a name the pass would skip.
bool may_be_request(std::string_view name) {
  return veltrix::platform::is_valid_utf8(name) && name.size() >= 5 && ends_with(name, ".json") &&
         !ends_with(name, ".done.json");
}

// An age of exactly kStaleAfter is still fresh. A modification time ahead of the clock gives a
// negative age and so counts as fresh too.
bool is_fresh(std::chrono::nanoseconds modified, std::chrono::system_clock::time_point now) {
  const auto current = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  return current - modified <= kStaleAfter;
}

std::optional<std::filesystem::path> inbox_dir(lib::App& app, std::string_view name, std::string_view log_target,
                                               std::string_view prefix) {
  std::filesystem::path profile;
  {
    // The scope releases the runtime lock before the file system calls below.
    auto runtime = app.state<ManagedSyncRuntime>();
    if (!runtime) return std::nullopt;
    auto held = runtime->lock();
    if (!held) return std::nullopt;
    if (!(*held)->targets_path.has_parent_path()) return std::nullopt;
    profile = (*held)->targets_path.parent_path();
  }
  std::filesystem::path folder = profile / name;
  std::error_code error;
  std::filesystem::create_directories(profile, error);
  // The last folder is made on its own so that it gets mode 0700; one that already exists is
  // accepted.
  if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    error = std::error_code(errno, std::generic_category());
  // EEXIST also comes back for a plain file, so the type is checked. If that check itself fails,
  // its own error is kept for the log.
  if (!error && !std::filesystem::is_directory(folder, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) {
    veltrix::platform::log_warn(log_target, "{}: failed to create {}: {}", prefix,
                                veltrix::platform::path_text(folder), error.message());
    return std::nullopt;
  }
  return folder;
}

// An entry stays only when its status can be read and is fresh. A link is judged by its own age
// and removed itself, not its target; a folder is not removed by this call.
void remove_if_stale(int dir, std::string_view name) {
  const std::string entry(name);
  struct stat status {};
  if (::fstatat(dir, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && is_fresh(modified_ns(status), now()))
    return;
  (void)::unlinkat(dir, entry.c_str(), 0);
}

// The answer is written under a staging name and then renamed, so a reader of "<id>.done.json"
// finds it whole or not at all. Failures are only logged, and run_pass removes the request either
// way.
void write_answer(int dir, std::string_view id, std::string_view compact, std::string_view log_target,
                  std::string_view prefix) {
  const std::string staging = std::string(id) + ".done.json.tmp";
  const std::string answer = std::string(id) + ".done.json";
  const std::string bytes = veltrix::json::reindent_pretty(compact);
  // Whatever sits at the staging name goes first, so a planted link is never written through.
  (void)::unlinkat(dir, staging.c_str(), 0);
  // O_EXCL makes the open fail if something took the staging name again since the removal above.
  FileDescriptor fd(::openat(dir, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.is_open()) {
    veltrix::platform::log_warn(log_target, "{}: failed to stage ack {}: {}", prefix, id,
                                veltrix::platform::last_system_error("create", staging).message());
    return;
  }
  if (auto written = veltrix::platform::write_all(fd.get(), bytes, staging); !written) {
    veltrix::platform::log_warn(log_target, "{}: failed to stage ack {}: {}", prefix, id, written.error().message());
    (void)::unlinkat(dir, staging.c_str(), 0);
    return;
  }
  fd = FileDescriptor();
  if (::renameat(dir, staging.c_str(), dir, answer.c_str()) != 0) {
    veltrix::platform::log_warn(log_target, "{}: failed to publish ack {}: {}", prefix, id,
                                veltrix::platform::last_system_error("rename", staging).message());
    (void)::unlinkat(dir, staging.c_str(), 0);
  }
}

// A fresh request reaches the handler twice: first with false, where only an `unusable` decision
// counts, then with true, whose decision and answer are carried out.
void run_pass(const std::filesystem::path& path, std::string_view log_target, std::string_view prefix,
              const Handler& handler) {
  auto folder = veltrix::platform::open_folder(path);
  auto names = folder ? list_names(folder->get()) : std::unexpected(folder.error().message());
  if (!names) {
    veltrix::platform::log_warn(log_target, "{}: read_dir {} failed: {}", prefix, veltrix::platform::path_text(path),
                                names.error());
    return;
  }
  const int dir = folder->get();
  for (const std::string& name : *names) {
    if (!veltrix::platform::is_valid_utf8(name)) continue;
    switch (classify(name)) {
      case NameClass::answer:
      case NameClass::staging:
        remove_if_stale(dir, name);
        continue;
      case NameClass::too_short:
      case NameClass::other:
        continue;
      case NameClass::request:
        break;
    }
    std::string text;
    struct stat status {};
    const Read read = read_request(dir, name, text, status);
    if (read == Read::not_request) continue;
    Handled decoded = read == Read::text ? handler(text, false) : Handled{};
    // An unusable file stays until it is stale, so one caught half written gets another look in a
    // later pass.
    if (decoded.decision == Decision::unusable) {
      remove_if_stale(dir, name);
      continue;
    }
    // This must come before the second handler call: a request that waited too long is dropped
    // without an answer instead of being acted on late.
    if (!is_fresh(modified_ns(status), now())) {
      (void)::unlinkat(dir, name.c_str(), 0);
      continue;
    }
    const Handled handled = handler(text, true);
    // The file stays for a later pass, but not forever: once older than kStaleAfter, the freshness
    // check above drops it.
    if (handled.decision == Decision::deferred) continue;
    if (handled.decision == Decision::unusable) {
      remove_if_stale(dir, name);
      continue;
    }
    // The answer is published before the request is removed; a stop between the two leaves the
    // request to be handled again rather than gone without an answer.
    if (handled.answer) write_answer(dir, handled.id, *handled.answer, log_target, prefix);
    (void)::unlinkat(dir, name.c_str(), 0);
  }
}

struct Watcher::Parts {
  std::unique_ptr<veltrix::platform::FsWatch> watch;
  std::thread thread;
};

Watcher::Watcher(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// The order is needed: the loop ends only when next_batch gives no batch, and the thread uses the
// watch through a plain pointer, so it must be joined before `parts_` frees the watch.
Watcher::~Watcher() {
  parts_->watch->stop();
  if (parts_->thread.joinable()) parts_->thread.join();
}

namespace {

// The name an event brings into the folder complete: a written file once its writer
// closed it (its creation and each write come before, and each would wake the pass
// again), a file moved in at once; a removal or move-out brings none.
std::optional<std::filesystem::path> arriving(const veltrix::platform::FsEvent& event) {
  using Kind = veltrix::platform::FsEvent::Kind;
  if (event.paths.empty() || event.kind == Kind::removed || event.kind == Kind::renamed_from ||
      event.kind == Kind::created || (event.kind == Kind::modified && !event.complete)) {
    return std::nullopt;
  }
  // A rename takes its last path as the new name: {"a.tmp", "a.json"} brings "a.json".
  return event.kind == Kind::renamed ? event.paths.back() : event.paths.front();
}

// One wake-up per batch that brings a request.
void watch_loop(veltrix::platform::FsWatch& watch, const std::shared_ptr<lib::PollWake>& wake) {
  while (auto batch = watch.next_batch(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
    // Answers and staging files that a pass writes here do not count as requests, so a pass does
    // not trigger the next one.
    const bool brings_request = std::ranges::any_of(batch->events, [](const veltrix::platform::FsEvent& event) {
      auto path = arriving(event);
      return path && may_be_request(path->filename().native());
    });
    if (brings_request) wake->notify();
  }
}

}  // namespace

std::shared_ptr<Watcher> start_watcher(lib::App& app, std::string_view name, std::string_view log_target,
                                       std::string_view prefix) {
  auto folder = inbox_dir(app, name, log_target, prefix);
  if (!folder) return nullptr;
  auto wake = poller_wake(app);
  if (!wake) return nullptr;
  auto watch = veltrix::platform::FsWatch::create();
  if (!watch) {
    veltrix::platform::log_warn(log_target, "{}: failed to create watcher: {}", prefix, watch.error());
    return nullptr;
  }
  if (auto watched = (*watch)->watch(*folder, [](std::string_view) { return false; }); !watched) {
    veltrix::platform::log_warn(log_target, "{}: failed to watch {}: {}", prefix,
                                veltrix::platform::path_text(*folder), watched.error());
    return nullptr;
  }
  auto parts = std::make_unique<Watcher::Parts>();
  parts->watch = std::move(*watch);
  // The plain pointer stays valid when `parts` moves into the Watcher, because the watch itself
  // stays where it is on the heap. The thread holds its own share of `wake`.
  parts->thread = std::thread([watch = parts->watch.get(), wake] { watch_loop(*watch, wake); });
  // Requests that arrived before the watch was in place raise no event, so one wake-up is sent for
  // them now.
  wake->notify();
  return std::make_shared<Watcher>(std::move(parts));
}

}  // namespace veltrix_lib::sync::inbox
