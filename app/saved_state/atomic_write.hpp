#pragma once
// The one way every file of the application is written: the whole new content goes
// into a fresh temporary sibling named "<name>.vx-tmp-<pid>-<counter>", is forced to
// disk, and replaces the target with one rename, so a reader sees the old file or the
// new one, never a mix. A rename that another program blocks is retried for about a
// second; a target that stayed blocked gets a single attempt for the next 5 seconds.
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/file_descriptor.hpp"
#include "platform/guarded.hpp"
#include "platform/rename.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::saved_state {

// The rename that never overwrites its destination (memory renames of the data
// folder use it); the platform's renameat2 with RENAME_NOREPLACE.
using veltrix::platform::rename_no_replace;

using MonotonicClock = std::chrono::steady_clock;

// Where a rename lands: the folder by its device and inode, and the name in it, so
// that two spellings of one folder name one target.
struct RenameTarget {
  dev_t device = 0;
  ino_t folder = 0;
  std::string name;
  auto operator<=>(const RenameTarget&) const = default;
};

// Targets whose rename ran out of retries, with the instant it did. Thread-safe; the
// lock is held only while the map is looked at, never during disk work or sleep, and
// a poisoned lock is used as it is, since every state of the map is usable.
class BlockedRenames {
 public:
  static constexpr MonotonicClock::duration kHoldFor = std::chrono::seconds(5);

  // Drops the entries whose age at `now` is `kHoldFor` or more; true when `target`
  // is still blocked.
  bool purge_and_find(const RenameTarget& target, MonotonicClock::time_point now);
  void insert(const RenameTarget& target, MonotonicClock::time_point at);
  void erase(const RenameTarget& target);
  bool contains(const RenameTarget& target);

 private:
  veltrix::platform::Guarded<std::map<RenameTarget, MonotonicClock::time_point>> entries_;
};

// The parts of the replacement that tests drive: the replacing rename of `from` over
// `to` beneath the open folder `dir`, the monotonic clock, the sleep between
// attempts, and the register of blocked targets.
struct AtomicWriteSeams {
  std::function<std::expected<void, veltrix::platform::SystemError>(int dir, const std::string& from,
                                                                    const std::string& to)>
      rename;
  std::function<MonotonicClock::time_point()> now;
  std::function<void(MonotonicClock::duration)> sleep;
  BlockedRenames* blocked = nullptr;
};

// renameat, steady_clock, sleep_for and the process's own register.
const AtomicWriteSeams& system_seams();

// Attempts follow one another this far apart, until this long after the first.
inline constexpr MonotonicClock::duration kRenameRetryPause = std::chrono::milliseconds(25);
inline constexpr MonotonicClock::duration kRenameRetryLimit = std::chrono::seconds(1);

// The sharing-violation and access-denied failures of a rename that are worth
// retrying: EBUSY, ETXTBSY and EACCES.
bool is_blocked_rename(int code);

// A fresh temporary sibling name "<base>.vx-tmp-<pid>-<counter>", from the counter the
// atomic writes use; no reader takes such a name for data (platform::is_temp_sibling). A base too long
// for one name (NAME_MAX bytes with the suffix) is cut at a UTF-8 character boundary.
std::string temp_sibling_name(std::string_view base);

// The steps of a replacement, for writers that check between them (the verified
// target writer): create the temporary sibling, fill it, rename it over the target.

// A temporary sibling open for writing (or reading and writing).
struct TempSibling {
  veltrix::platform::FileDescriptor file;
  std::string name;
};

// Creates a fresh temporary sibling of `base` beneath `dir`, exclusively and never
// through a link, with `mode`'s permission bits (none: a new file's default). A name
// taken by something else moves on to the next counter value. `read_back` opens it
// for reading too. Fails with the system's error; nothing is left then.
std::expected<TempSibling, veltrix::platform::SystemError> create_temp_sibling(int dir, std::string_view base,
                                                                              std::optional<mode_t> mode,
                                                                              bool read_back = false);

// Writes all of `bytes` to `fd` (a write that accepts nothing is EIO) and, with
// `flush`, forces them to disk. `name` goes into the error's operation.
std::expected<void, veltrix::platform::SystemError> fill_temp_sibling(int fd, std::string_view bytes,
                                                                     const std::string& name, bool flush);

// Renames `from` over `to` beneath `dir`, retrying a blocked rename for
// `kRenameRetryLimit` unless the target was blocked a moment ago, and keeps the
// register of blocked targets current.
std::expected<void, veltrix::platform::SystemError> rename_with_retry(int dir, const std::string& from,
                                                                     const std::string& to,
                                                                     const AtomicWriteSeams& seams = system_seams());
// The same for a caller that knows `dir`'s st_dev and st_ino.
std::expected<void, veltrix::platform::SystemError> rename_with_retry(int dir, dev_t device, ino_t folder,
                                                                     const std::string& from, const std::string& to,
                                                                     const AtomicWriteSeams& seams = system_seams());

// Replaces the file at `target` with `bytes`, atomically. The temporary sibling is
// created exclusively and never through a link; the replaced file's permission bits
// are kept; the folder is flushed after the rename. A target without a usable final
// name gets the temporary name "artifact.vx-tmp-…" (and its rename then fails); one
// without a parent folder is replaced in the current folder. Thread-safe. Fails with
// the system error of the step that failed; the target is then unchanged and the
// temporary sibling removed.
std::expected<void, veltrix::platform::SystemError> write_file_atomic(
    const std::filesystem::path& target, std::string_view bytes,
    const AtomicWriteSeams& seams = system_seams());

// Hands the next piece of a file's content to the file being written.
using PutBytes = std::function<std::expected<void, veltrix::platform::SystemError>(std::string_view)>;

// `write_file_atomic` with the content given in pieces: `fill` puts them, in order,
// through the `PutBytes` it is handed, so a large file is never held whole. A failure
// of `fill` (its own, or a piece's that it passes on) leaves the target unchanged.
std::expected<void, veltrix::platform::SystemError> write_file_atomic_in_pieces(
    const std::filesystem::path& target,
    const std::function<std::expected<void, veltrix::platform::SystemError>(const PutBytes&)>& fill,
    const AtomicWriteSeams& seams = system_seams());

// The same beneath the open folder `dir`, for writers that must not follow links:
// `name` must be one plain component (not empty, ".", ".." and without "/" or NUL),
// else EINVAL; a link at `name` is replaced, never followed.
std::expected<void, veltrix::platform::SystemError> write_file_atomic(
    int dir, std::string_view name, std::string_view bytes,
    const AtomicWriteSeams& seams = system_seams());

// Creates `name` beneath the open folder `dir` with `bytes`, never replacing: the
// content goes through a flushed temporary sibling that is renamed into place only
// while no entry (a link included) holds the name. `name` must be one plain component,
// else EINVAL. Fails with EEXIST when the name is taken, or the system error of the
// step that failed; whatever held the name is then untouched and the sibling removed.
std::expected<void, veltrix::platform::SystemError> write_new_file_atomic(int dir, std::string_view name,
                                                                          std::string_view bytes);

}  // namespace veltrix_lib::saved_state
