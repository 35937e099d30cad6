#pragma once
// What the process last read of each file it observes for the sync, so a cycle in which
// nothing changed only looks: as git's index does, a file whose identity (device,
// inode, size, modification and change time in nanoseconds) is the one recorded is
// taken to hold what it held, and only the others are read and hashed again. A record
// taken while the file's last change was within the timestamp granularity ("racily
// clean": a later write in the same tick would leave the times as they are) is never
// trusted; the next read of that file records it again. Held in memory only.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrix_lib::sync::content_memo {

// What a read of a regular file found: its hash for the sync (`file_hash_for_sync`)
// and, when the reader asked for it, whether its front matter marks a draft.
struct Seen {
  std::string hash;
  std::optional<bool> draft;
  // `snapshot_time` of the status, when the reader kept it; the memo gives it again from
  // the status it is recalled with (the same modification time), so no other text.
  std::string modified = {};
};

// A file's identity as the memo compares it.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // ns
  std::int64_t changed = 0;   // ns
  friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identity_of(const struct stat& status);

// The identity of each source of a context in the order one walk met them, and whether
// the memo trusts every one (none was changed within the timestamp granularity of its
// reading): only then may what was judged from the sources be kept under them.
struct SourcesSeen {
  std::vector<std::pair<std::string, Identity>> files;
  bool settled = true;
  friend bool operator==(const SourcesSeen&, const SourcesSeen&) = default;
};

// The wall-clock time now, in nanoseconds; read it before the status of a file that
// is then read, and pass it to `remember`.
std::int64_t read_started();

// The first instant (wall clock, ns) at which a status read of the file may be trusted:
// its last change plus the timestamp granularity.
std::int64_t settles_at(const struct stat& status);
std::int64_t settles_at(const Identity& identity);

// What was recorded for the file whose status is `status`, when that record may be
// trusted.
std::optional<Seen> recall(const struct stat& status);

// Records `seen` for the file whose status, read at or after `started`, is `status`.
// False when the file was racily clean and nothing was kept.
bool remember(const struct stat& status, Seen seen, std::int64_t started);

// Forgets every record.
void clear();

}  // namespace veltrix_lib::sync::content_memo
