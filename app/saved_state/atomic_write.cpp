/*
 * Writes a file through a temporary sibling in the same folder, so that the target's name changes
 * hands in one rename. The path and folder-descriptor writers end in `fill_through_sibling`, which
 * creates the sibling, has it filled and flushed, closes it, places it and then flushes the
 * folder. They differ in how the content arrives and in which rename places it: replacing writers
 * use `rename_with_retry`, the creating one a rename that refuses a taken name. Threads share the
 * counter behind the temporary names and, through `system_seams`, the register of blocked targets.
 */
#include "app/saved_state/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::platform::FileDescriptor;
using veltrix::platform::SystemError;

constexpr std::string_view kLogTarget = "veltrix_lib::saved_state::atomic_write";

// A temporary name taken by something else (a crash's leftover, a committed file or
// link) moves on to the next counter value, this many times at most.
constexpr int kTempNameAttempts = 32;

// Starts at 0 in each process, so a reused process id can meet names left by an earlier run; the
// exclusive open in `create_temp_sibling` detects that.
std::atomic<std::uint64_t> temp_counter{0};

// The suffix is kept whole and only the base is shortened, since the suffix makes the name unique.
// With process id 1234 and counter 7 the suffix takes 14 bytes, so where NAME_MAX is 255 a base of
// 250 bytes is cut to 241 or slightly fewer.
std::string temp_name(std::string_view base, std::uint64_t counter) {
  const std::string suffix = ".vx-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter);
  if (base.size() + suffix.size() > NAME_MAX) {
    // `base[keep]` is the first byte to be dropped, and it exists because the base is longer than
    // `keep` here. If it continues a character, the cut moves back to that character's first byte:
    // a two-byte character at 240 and 241 with `keep` at 241 gives 240, dropping both bytes.
    std::size_t keep = NAME_MAX - suffix.size();
    // Continuation bytes (10xxxxxx) never start a character.
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base = base.substr(0, keep);
  }
  return std::string(base) + suffix;
}

// The explicit length 2 keeps the NUL in the search set. A NUL inside a name would end it early
// once it is passed on as a C string.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Takes the error the last failed call left behind, so it must run before any other system call, a
// cleanup `unlinkat` included, can overwrite it.
SystemError error_of(std::string_view call, std::string_view operand) {
  return veltrix::platform::last_system_error(call, operand);
}

// The permission bits to give the new file: those of the regular file it replaces, or
// none to take the default of a new file.
std::optional<mode_t> replaced_mode(int dir, const std::string& name) {
  struct stat status{};
  // A link is looked at itself, not its destination, so it fails the regular-file test below and
  // the new file gets default permissions.
  if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  // The mask drops the file type and the set-id and sticky bits: 0100640 gives 0640, and 0104755
  // gives 0755.
  return status.st_mode & 0777;
}

// Renames the temporary file over the target, retrying a blocked rename until the
// deadline unless the target was blocked a moment ago; keeps the register current.
std::expected<void, SystemError> rename_over(int dir, const std::string& from, const std::string& to,
                                             const RenameTarget& key, const AtomicWriteSeams& seams) {
  const MonotonicClock::time_point start = seams.now();
  // A hit means an earlier rename of this target used up its retries less than `kHoldFor` ago, so
  // this call makes one attempt and never sleeps.
  const bool recently_blocked = seams.blocked->purge_and_find(key, start);
  const MonotonicClock::time_point deadline = start + kRenameRetryLimit;
  std::expected<void, SystemError> renamed;
  for (;;) {
    renamed = seams.rename(dir, from, to);
    if (renamed) break;
    const int code = renamed.error().code;
    // The deadline is tested after an attempt, so at least one is made. With instant renames and
    // exact pauses, attempts fall at 0, 25, 50 and so on up to 1000 ms, 41 in all.
    if (code == 0 || !is_blocked_rename(code) || recently_blocked || seams.now() >= deadline) break;
    seams.sleep(kRenameRetryPause);
  }
  if (renamed) {
    seams.blocked->erase(key);
  } else if (is_blocked_rename(renamed.error().code) && !recently_blocked) {
    // Stamped with the time after the retries, not `start`. A failure during the hold does not
    // renew the entry: blocked at 0 s and tried again at 3 s, the target still gets its full
    // retries back at 5 s.
    seams.blocked->insert(key, seams.now());
  }
  return renamed;
}

// Lets `fill` write a fresh temporary sibling (and flush it), then `place` move it to
// `target_name`; the sibling goes again when a step fails.
template <class Fill, class Place>
std::expected<void, SystemError> fill_through_sibling(int dir, const std::string& target_name,
                                                      std::string_view temp_base, std::optional<mode_t> mode,
                                                      Fill fill, Place place) {
  auto created = create_temp_sibling(dir, temp_base, mode);
  if (!created) return std::unexpected(std::move(created.error()));
  // These names refer into `created`, which keeps owning the descriptor and closes it on return if
  // it was not released.
  auto& [file, temp] = *created;

  // Each later step runs only while `done` holds success, so the first error is the one returned.
  // `fill` borrows the descriptor and must not close it.
  std::expected<void, SystemError> done = fill(file.get(), temp);
  // `release` gives up ownership first, so the destructor does not close the same number again.
  // The explicit close lets a late write error stop the rename.
  if (done && ::close(file.release()) != 0) done = std::unexpected(error_of("close", temp));
  if (done) done = place(temp);
  if (!done) {
    ::unlinkat(dir, temp.c_str(), 0);
    return done;
  }
  // The new name is in place; a failed flush of the folder only weakens durability
  // after a power loss, so it is not reported as a failed write.
  if (auto synced = veltrix::platform::sync_to_disk(dir); !synced) {
    veltrix::platform::log_warn(kLogTarget, "could not flush the folder of {}: {}", target_name,
                                synced.error().message());
  }
  return {};
}

// Fills a fresh temporary sibling with `bytes`, flushed, and lets `place` move it to
// `target_name`; the sibling goes again when a step fails.
template <class Place>
std::expected<void, SystemError> write_through_sibling(int dir, const std::string& target_name,
                                                       std::string_view temp_base, std::string_view bytes,
                                                       std::optional<mode_t> mode, Place place) {
  return fill_through_sibling(
      dir, target_name, temp_base, mode,
      [&](int fd, const std::string& temp) { return fill_temp_sibling(fd, bytes, temp, true); }, place);
}

std::expected<void, SystemError> replace_beneath(int dir, const std::string& target_name,
                                                 std::string_view temp_base, std::string_view bytes,
                                                 const AtomicWriteSeams& seams) {
  // The permission bits are read before the sibling exists, because the rename takes the old file
  // and its mode away.
  return write_through_sibling(dir, target_name, temp_base, bytes, replaced_mode(dir, target_name),
                               [&](const std::string& temp) { return rename_with_retry(dir, temp, target_name, seams); });
}

std::expected<void, SystemError> system_rename(int dir, const std::string& from, const std::string& to) {
  return veltrix::platform::rename_replacing(dir, from, dir, to);
}

}  // namespace

// Only reserves a name; nothing is created on disk, so a caller still has to open it exclusively.
std::string temp_sibling_name(std::string_view base) { return temp_name(base, temp_counter.fetch_add(1)); }

// On success the caller owns both the descriptor and the name: destroying the result closes the
// file but leaves it on disk, to be renamed or unlinked.
std::expected<TempSibling, SystemError> create_temp_sibling(int dir, std::string_view base,
                                                            std::optional<mode_t> mode, bool read_back) {
  SystemError last{};
  const int access = read_back ? O_RDWR : O_WRONLY;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string name = temp_name(base, temp_counter.fetch_add(1));
    // With a given mode the file starts as 0600, so other users cannot open it before its final
    // bits are set. Without one the umask shapes 0666, for example to 0644 under umask 022.
    const int fd = ::openat(dir, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode ? 0600 : 0666);
    if (fd >= 0) {
      FileDescriptor file(fd);
      // `fchmod` ignores the umask, which would turn 0664 into 0644 under 022 if the bits were
      // passed to `openat`. A read-only mode such as 0444 does not hinder the writing, as the
      // descriptor is already open.
      if (mode && ::fchmod(file.get(), *mode) != 0) {
        SystemError failed = error_of("fchmod", name);
        ::unlinkat(dir, name.c_str(), 0);
        return std::unexpected(std::move(failed));
      }
      return TempSibling{std::move(file), std::move(name)};
    }
    last = error_of("open", name);
    // Another counter value helps only against a taken name; other errors end the loop at once.
    // When every attempt finds its name taken, the caller gets EEXIST.
    if (last.code != EEXIST) break;
  }
  return std::unexpected(std::move(last));
}

std::expected<void, SystemError> fill_temp_sibling(int fd, std::string_view bytes, const std::string& name,
                                                   bool flush) {
  if (auto written = veltrix::platform::write_all(fd, bytes, name); !written) return written;
  if (!flush) return {};
  if (auto synced = veltrix::platform::sync_to_disk(fd); !synced) {
    // The flush is given only a descriptor, so the file's name is added to its error here.
    synced.error().operation += " " + name;
    return synced;
  }
  return {};
}

std::expected<void, SystemError> rename_with_retry(int dir, const std::string& from, const std::string& to,
                                                   const AtomicWriteSeams& seams) {
  struct stat folder{};
  // Device and inode only form the register's key; the rename itself works through `dir`.
  if (::fstat(dir, &folder) != 0) return std::unexpected(error_of("fstat", "the target's folder"));
  return rename_with_retry(dir, folder.st_dev, folder.st_ino, from, to, seams);
}

std::expected<void, SystemError> rename_with_retry(int dir, dev_t device, ino_t folder, const std::string& from,
                                                   const std::string& to, const AtomicWriteSeams& seams) {
  return rename_over(dir, from, to, RenameTarget{.device = device, .folder = folder, .name = to}, seams);
}

bool BlockedRenames::purge_and_find(const RenameTarget& target, MonotonicClock::time_point now) {
  auto entries = entries_.lock_even_if_poisoned();
  // Clears expired entries of all targets, not just this one, so targets that are never written
  // again do not pile up.
  std::erase_if(*entries, [&](const auto& entry) { return now - entry.second >= kHoldFor; });
  return entries->contains(target);
}

void BlockedRenames::insert(const RenameTarget& target, MonotonicClock::time_point at) {
  entries_.lock_even_if_poisoned()->insert_or_assign(target, at);
}

void BlockedRenames::erase(const RenameTarget& target) {
  entries_.lock_even_if_poisoned()->erase(target);
}

// Does not purge, so it can still report an entry older than `kHoldFor` until the next
// `purge_and_find`.
bool BlockedRenames::contains(const RenameTarget& target) {
  return entries_.lock_even_if_poisoned()->contains(target);
}

const AtomicWriteSeams& system_seams() {
  // Declared before `seams`, which holds its address, so it is also destroyed after it. Callers
  // that use the default seams share this one register.
  static BlockedRenames blocked;
  static const AtomicWriteSeams seams{
      .rename = system_rename,
      .now = [] { return MonotonicClock::now(); },
      .sleep = [](MonotonicClock::duration pause) { std::this_thread::sleep_for(pause); },
      .blocked = &blocked,
  };
  return seams;
}

bool is_blocked_rename(int code) { return code == EBUSY || code == ETXTBSY || code == EACCES; }

std::expected<void, SystemError> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteSeams& seams) {
  // The whole content goes as a single piece, so both path-based forms take the same steps.
  return write_file_atomic_in_pieces(target, [bytes](const PutBytes& put) { return put(bytes); }, seams);
}

std::expected<void, SystemError> write_file_atomic_in_pieces(
    const std::filesystem::path& target, const std::function<std::expected<void, SystemError>(const PutBytes&)>& fill,
    const AtomicWriteSeams& seams) {
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
  const std::string name = target.filename().native();
  // Decides only the temporary name. A name that is not valid UTF-8 gets an "artifact" sibling,
  // while `name` itself stays the rename's destination.
  const bool usable = is_plain_component(name) && veltrix::platform::is_valid_utf8(name);
  auto folder = veltrix::platform::open_folder(parent);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const int dir = folder->get();
  const std::string_view temp_base = usable ? std::string_view(name) : "artifact";
  return fill_through_sibling(
      dir, name, temp_base, replaced_mode(dir, name),
      [&](int fd, const std::string& temp) -> std::expected<void, SystemError> {
        if (auto filled = fill([&](std::string_view piece) { return veltrix::platform::write_all(fd, piece, temp); });
            !filled) {
          return filled;
        }
        // The pieces are already written; the empty content makes this call just the flush that
        // must come before the rename.
        return fill_temp_sibling(fd, {}, temp, true);
      },
      [&](const std::string& temp) { return rename_with_retry(dir, temp, name, seams); });
}

std::expected<void, SystemError> write_file_atomic(int dir, std::string_view name,
                                                   std::string_view bytes,
                                                   const AtomicWriteSeams& seams) {
  if (!is_plain_component(name)) {
    return std::unexpected(SystemError{.code = EINVAL, .operation = "write " + std::string(name)});
  }
  // The copy gives the system calls a NUL-terminated name, which a view does not promise.
  const std::string target(name);
  const bool usable = veltrix::platform::is_valid_utf8(target);
  return replace_beneath(dir, target, usable ? name : "artifact", bytes, seams);
}

std::expected<void, SystemError> write_new_file_atomic(int dir, std::string_view name, std::string_view bytes) {
  if (!is_plain_component(name)) {
    return std::unexpected(SystemError{.code = EINVAL, .operation = "write " + std::string(name)});
  }
  const std::string target(name);
  const bool usable = veltrix::platform::is_valid_utf8(target);
  // No file is replaced, so there are no permission bits to carry over. A taken name is noticed
  // only at the rename, after the content was written, and a blocked rename is not retried.
  return write_through_sibling(dir, target, usable ? name : "artifact", bytes, std::nullopt,
                               [&](const std::string& temp) -> std::expected<void, SystemError> {
                                 return veltrix::platform::rename_no_replace(dir, temp, dir, target);
                               });
}

}  // namespace veltrix_lib::saved_state
