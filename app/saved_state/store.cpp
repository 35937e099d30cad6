/*
 * Reads a store file, sorts what it finds into absent, usable or failed, and makes the written
 * form and the legacy copy. Bytes go from `read_saved_state` into `check_store_version`, which
 * answers an enum; the `_or_message` functions turn that into text for the caller. Nothing is
 * remembered between calls, so a caller that must notice a change on disk keeps the first bytes
 * and compares them again with `saved_state_reads_as`. Only `preserve_legacy_state` writes to
 * disk.
 */
#include "app/saved_state/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::platform::FileDescriptor;

// Reads everything from `fd`; false when a read fails (a folder gives EISDIR here).
bool read_all(int fd, std::string& out) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal may interrupt the read before any byte arrives; nothing is lost then, so it is
      // tried again.
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Whether what is left to read from `fd` is exactly `expected`; false when a read fails.
bool reads_as(int fd, std::string_view expected, bool& failed) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;
      return false;
    }
    // At the end of the file the match holds only if `expected` is used up: a file "ab" against
    // "abc" leaves "c" and differs.
    if (got == 0) return expected.empty();
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    // A piece longer than what is left is no prefix of it, so a file "abc" against "ab" differs
    // here and the rest stays unread.
    if (!expected.starts_with(piece)) return false;
    expected.remove_prefix(piece.size());
  }
}

// A path such as "dir/" has an empty file name; a suffix added to it would name a new file inside
// the folder.
bool has_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::string_view failure_message(SavedStateFailure kind) {
  switch (kind) {
    case SavedStateFailure::unreadable:
      return kCouldNotRead;
    case SavedStateFailure::invalid:
      return kInvalid;
    case SavedStateFailure::unsupported_version:
      return kUnsupportedVersion;
  }
  // The switch covers every enumerator, so only a value outside the enum could get here, and that
  // is undefined behaviour.
  std::unreachable();
}

std::expected<std::optional<std::string>, std::string> read_saved_state(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT means "no file". Taking another error, such as a denied access, for that would
    // let a caller start from an empty store over an existing one.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(std::string(kCouldNotRead));
  }
  FileDescriptor file(fd);
  // Read to its size at once: a long file's text is then held once, not grown by doubling.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(std::string(kCouldNotRead));
  // `st_size` is signed: a negative value cast directly would become a huge size.
  auto content = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
  if (!content) return std::unexpected(std::string(kCouldNotRead));
  return std::move(*content);
}

std::expected<bool, std::string> saved_state_reads_as(const std::filesystem::path& path,
                                                      const std::optional<std::string>& expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return !expected.has_value();
    return std::unexpected(std::string(kCouldNotRead));
  }
  FileDescriptor file(fd);
  bool failed = false;
  const bool same = reads_as(file.get(), expected ? std::string_view(*expected) : std::string_view(), failed);
  if (failed) return std::unexpected(std::string(kCouldNotRead));
  // With none expected, the comparison ran against an empty text, which an existing empty file
  // matches; that file still differs from no file, hence the second test.
  return same && expected.has_value();
}

SavedStateRead check_store_version(const std::optional<std::string>& content) {
  if (!content) return std::nullopt;
  auto parsed = veltrix::json::parse(*content);
  if (!parsed || !parsed->is_object()) return std::unexpected(SavedStateFailure::invalid);
  StoreObject store = std::move(parsed->as_object());
  // A store without the key is returned like a current one; the caller recognises a legacy file by
  // looking for the key itself.
  if (const veltrix::json::Value* version = store.find(kStoreVersionKey)) {
    if (version->kind() != veltrix::json::Value::Kind::unsigned_integer) {
      return std::unexpected(SavedStateFailure::invalid);
    }
    // Version 0 is refused here just like 2, since only equality counts.
    if (version->as_u64() != kStoreVersion) {
      return std::unexpected(SavedStateFailure::unsupported_version);
    }
  }
  return store;
}

SavedStateRead read_saved_state_object(const std::filesystem::path& path) {
  auto content = read_saved_state(path);
  if (!content) return std::unexpected(SavedStateFailure::unreadable);
  return check_store_version(*content);
}

SavedStateObject read_saved_state_object_or_message(const std::filesystem::path& path) {
  auto content = read_saved_state(path);
  if (!content) return std::unexpected(std::move(content.error()));
  return parse_saved_state_object_or_message(*content);
}

SavedStateObject parse_saved_state_object_or_message(const std::optional<std::string>& content) {
  auto read = check_store_version(content);
  if (!read) return std::unexpected(std::string(failure_message(read.error())));
  return std::move(*read);
}

std::string write_saved_state_pretty(const StoreObject& store) {
  return veltrix::json::write_pretty(store);
}

std::expected<void, std::string> preserve_legacy_state(const std::filesystem::path& path,
                                                       std::string_view content) {
  if (!has_file_name(path)) return std::unexpected(std::string(kInvalidPath));
  std::filesystem::path copy = path;
  // `+=` extends the name itself, "log.json" to "log.json.legacy-v0", where `/=` would name a file
  // inside it.
  copy += kLegacySuffix;

  // O_EXCL makes the existence test and the creation one step, so an earlier copy is never
  // truncated but gives EEXIST.
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    FileDescriptor file(fd);
    if (!veltrix::platform::write_all(file.get(), content) || !veltrix::platform::sync_to_disk(file.get())) {
      // The descriptor is given up before the unlink. A partial copy left behind would meet the
      // next attempt as EEXIST with other bytes and block it with `kCopyNeedsReview`.
      file = FileDescriptor();
      ::unlink(copy.c_str());
      return std::unexpected(std::string(kCouldNotPreserve));
    }
    // `release` hands the descriptor over, so it is closed once, here, where a late write error
    // can still be seen.
    if (::close(file.release()) != 0) {
      ::unlink(copy.c_str());
      return std::unexpected(std::string(kCouldNotPreserve));
    }
    return {};
  }
  if (errno != EEXIST) return std::unexpected(std::string(kCouldNotPreserve));

  // An earlier transaction made the copy and failed later: the same bytes are fine.
  const int existing = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW makes a symbolic link at this name fail too, so its target is never compared as if
  // it were the copy.
  if (existing < 0) return std::unexpected(std::string(kCopyNeedsReview));
  FileDescriptor kept(existing);
  std::string kept_content;
  if (!read_all(kept.get(), kept_content) || kept_content != content) {
    return std::unexpected(std::string(kCopyNeedsReview));
  }
  return {};
}

}  // namespace veltrix_lib::saved_state
