/*
 * Keeps a table from inotify watch descriptors to the folders they stand for, and turns raw kernel
 * records into events that carry full paths. A root enters the table through a single walk, a walk
 * spread over subtrees, or a planting filled during another walk and merged at the end. The
 * reading side polls the inotify queue and an eventfd, then translates records against the table,
 * which the translation itself alters as folders appear, move or vanish. One mutex guards the
 * table, the roots, the injected bytes and the stop flag; methods ending in `_locked` expect it to
 * be held.
 */
#include "platform/fs_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/beneath.hpp"
#include "platform/path_components.hpp"

namespace veltrix::platform {
namespace {

// A file's metadata change (IN_ATTRIB) is a modification: its mode travels with its copies.
constexpr std::uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// Past this depth a tree is not walked further: every level holds a descriptor open.
constexpr int kMaxDepth = 128;

// An empty `relative` means the root itself, so no slash is put in front: "" and "a" give "a",
// while "a" and "b" give "a/b".
std::string join_relative(const std::string& relative, std::string_view name) {
  return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
}

std::string watch_error(const std::filesystem::path& folder, int code) {
  // inotify reports its exhausted watch limit as ENOSPC, whose system text speaks of a full device
  // and would mislead the reader.
  if (code == ENOSPC) {
    return "watch " + folder.string() + ": the inotify watch limit is reached (fs.inotify.max_user_watches)";
  }
  return "watch " + folder.string() + ": " + std::strerror(code);
}

// One inotify record with its name copied out, so it does not depend on the read buffer.
struct RawRecord {
  int wd;
  std::uint32_t mask;
  std::uint32_t cookie;
  std::string name;
};

// Records lie back to back, each a fixed header followed by `len` bytes of name. With a 16-byte
// header and `len` 16, a record at 0 ends at 32, where the next begins. The header is copied out
// because injected bytes need not be aligned for it.
std::vector<RawRecord> parse_records(std::span<const std::byte> bytes) {
  std::vector<RawRecord> records;
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= bytes.size()) {
    inotify_event header;
    std::memcpy(&header, bytes.data() + at, sizeof header);
    const std::size_t end = at + sizeof header + header.len;
    // A record cut short ends the parse; what was read before it is kept.
    if (end > bytes.size()) break;
    const char* name = reinterpret_cast<const char*>(bytes.data() + at + sizeof header);
    // The kernel pads names with zero bytes and counts them in `len`, so the name stops at the
    // first zero. A `len` of 0 gives an empty name.
    records.push_back({header.wd, header.mask, header.cookie, std::string(name, strnlen(name, header.len))});
    at = end;
  }
  return records;
}

// Lists the folder `fd` (left open): its folders' names into `folders`, every other
// entry to `other`.
template <class Other>
void list_folder(int fd, std::vector<std::string>& folders, const Other& other) {
  // `closedir` closes the descriptor it was given, so the listing runs on a duplicate and `fd`
  // survives. The two share one read position: a second listing through the same `fd` would begin
  // where this one ended, so the callers list each descriptor once.
  const int listing_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some filesystems leave the type unset, and the entry is then examined itself. Links are not
    // followed, so a link to a folder counts as a file here, just as DT_LNK does below. An entry
    // that vanished meanwhile is skipped.
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // DT_REG stands for everything that is not a folder; the code below tells just these two
      // apart.
      type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      folders.emplace_back(name);
    } else {
      other(name);
    }
  }
  ::closedir(listing);
}

// Below the folder `fd` (at `path`, `relative` under its root), to the depth limit: each
// folder `descend` lets in is opened without following a link and handed to `enter`
// (false: not walked further); every other entry goes to `file` with its folder's path.
template <class Enter, class File>
void walk_folders(int fd, const DescendInto& descend, const std::filesystem::path& path,
                  const std::string& relative, int depth, const Enter& enter, const File& file) {
  if (depth >= kMaxDepth) return;
  std::vector<std::string> folders;
  // The listing is finished and its duplicate closed before any descent, so each level of the
  // recursion holds one descriptor and not two.
  list_folder(fd, folders, [&](std::string_view name) { file(path, name); });
  for (const std::string& name : folders) {
    const std::string child_relative = join_relative(relative, name);
    if (descend && !descend(child_relative)) continue;
    // O_NOFOLLOW: a folder replaced by a link since the listing is not entered.
    FileDescriptor child(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.is_open()) continue;
    const std::filesystem::path child_path = path / name;
    // In the watching walks `enter` adds the folder's watch before the recursion lists it. An
    // entry created in between is then seen by the listing, by an event, or by both; with the
    // order reversed it could be missed.
    if (enter(child.get(), child_path, child_relative)) {
      walk_folders(child.get(), descend, child_path, child_relative, depth + 1, enter, file);
    }
  }
}

}  // namespace

// What one walk found and what failed on the way.
struct FsWatch::Walk {
  // Off while a root is first watched, since its existing files are no news; on for folders that
  // appear later and for the reread after an overflow.
  bool report_files = false;
  std::vector<std::filesystem::path> files;  // when report_files
  std::size_t failed = 0;                    // folders whose watch could not be added
  std::string first_error;
};

namespace {

// One text per round for the folders a walk could not watch.
std::string unwatched_error(const std::string& first_error, std::size_t failed) {
  // Gives for example "... (1 folder left unwatched)" or "... (3 folders left unwatched)", after
  // the text of the first failure.
  return first_error + " (" + std::to_string(failed) + (failed == 1 ? " folder" : " folders") + " left unwatched)";
}

}  // namespace

std::expected<std::unique_ptr<FsWatch>, std::string> FsWatch::create(AddWatch add_watch) {
  // Non-blocking, so a read that finds the queue empty returns EAGAIN and `next_batch` goes back
  // to waiting in `poll`, where `stop` can reach it.
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.is_open()) {
    if (errno == EMFILE) {
      return std::unexpected("the inotify instance limit is reached (fs.inotify.max_user_instances)");
    }
    return std::unexpected(last_system_error("inotify_init1").message());
  }
  FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.is_open()) return std::unexpected(last_system_error("eventfd").message());
  if (!add_watch) {
    add_watch = [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); };
  }
  return std::unique_ptr<FsWatch>(new FsWatch(std::move(inotify), std::move(wake), std::move(add_watch)));
}

FsWatch::FsWatch(FileDescriptor inotify, FileDescriptor wake, AddWatch add_watch)
    : inotify_(std::move(inotify)), wake_(std::move(wake)), add_watch_(std::move(add_watch)) {}

FsWatch::~FsWatch() = default;  // closing the instance removes every watch

std::expected<void, std::string> FsWatch::watch(const std::filesystem::path& root, DescendInto descend,
                                                const Spread& spread) {
  std::lock_guard lock(mutex_);
  return watch_locked(root, std::move(descend), spread);
}

std::expected<void, std::string> FsWatch::watch_locked(const std::filesystem::path& root, DescendInto descend,
                                                       const Spread& spread) {
  for (const auto& [id, known] : roots_) {
    // A root already known counts as success, and the `descend` it was first given stays in force.
    // This also keeps the entries of `roots_` distinct, which `unwatch` relies on when it stops at
    // the first match.
    if (same_path(known.path.native(), root.native())) return {};
  }
  const std::size_t id = next_root_++;
  // The root must be in the table before the walk, because the walks look up its path and
  // `descend` by id.
  roots_.emplace(id, Root{root, std::move(descend)});
  Walk walk;
  auto walked = spread ? walk_root_spread_locked(id, walk, spread) : walk_root_locked(id, walk);
  if (!walked) {
    // A failed walk may have added many watches already. Dropping by this id takes away just its
    // own uses, so a folder that another root shares keeps its watch.
    drop_uses_locked(id, root);
    roots_.erase(id);
    return walked;
  }
  return {};
}

std::unique_ptr<FsWatch::Planting> FsWatch::plant(const std::filesystem::path& root, DescendInto descend) {
  return std::unique_ptr<Planting>(new Planting(*this, root, std::move(descend)));
}

// What `walk_folders` would reach: a folder no deeper than the depth limit whose every
// folder from the root's child down `descend` lets in.
bool FsWatch::Planting::accepts(std::string_view relative) const {
  // The root is not put to `descend`, which is promised a path that is not empty.
  if (relative.empty()) return true;
  int depth = 0;
  for (std::size_t at = 0;; ++at) {
    // Tests each prefix in turn: "a/b/c" asks `descend_` about "a", "a/b" and "a/b/c" at depths 1,
    // 2 and 3. A refusal anywhere above rules the folder out, as it would in a walk that never got
    // that far down.
    at = relative.find('/', at);
    if (++depth > kMaxDepth) return false;
    if (descend_ && !descend_(relative.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
  }
}

bool FsWatch::Planting::watch_folder(int folder, std::string_view relative) {
  // inotify takes a path, not a descriptor. Going through /proc/self/fd names the very folder that
  // was opened, even if its name has since been given to something else.
  const std::string through = "/proc/self/fd/" + std::to_string(folder);
  // The owner's members are read without its mutex: both are set at construction and not assigned
  // again.
  const int wd = owner_.add_watch_(owner_.inotify_.get(), through.c_str(), kMask);
  // Saved at once, because the string building and the lock below may overwrite `errno`.
  const int code = errno;
  // `root_ / relative` as text: a path object would build its list of parts only to be
  // dropped.
  std::string path = root_.native();
  if (!relative.empty()) {
    if (!path.empty() && path.back() != '/') path += '/';
    path.append(relative);
  }
  std::lock_guard lock(mutex_);
  if (wd < 0) {
    // The first failure supplies the text and later ones are just counted; any count above zero
    // makes `finish` fail.
    if (failed_++ == 0) first_error_ = watch_error(path, code);
    return false;
  }
  added_.push_back({wd, std::string(relative), std::move(path)});
  return true;
}

void FsWatch::Planting::listing(int folder, std::string_view relative) {
  if (!accepts(relative)) return;
  if (relative.empty()) {
    std::lock_guard lock(mutex_);
    // Noted even if adding the watch then fails: `finish` takes it as proof that the other walk
    // reached the root, and reports the failure instead of walking again.
    root_listed_ = true;
  }
  (void)watch_folder(folder, relative);
}

void FsWatch::Planting::passing(int parent, std::string_view name, std::string_view relative) {
  if (!accepts(relative)) return;
  FileDescriptor child(
      ::openat(parent, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The folder is watched before it is walked, and if that fails nothing below it is visited.
  if (!child.is_open() || !watch_folder(child.get(), relative)) return;
  // The depth limit counts from the root, so the walk starts at the folder's own depth: "a/b" has
  // one slash and gives 2.
  const auto depth = static_cast<int>(std::ranges::count(relative, '/') + 1);
  walk_folders(
      child.get(), descend_, root_ / relative, std::string(relative), depth,
      [&](int folder, const std::filesystem::path&, const std::string& below) { return watch_folder(folder, below); },
      [](const std::filesystem::path&, std::string_view) {});
}

// The planting's fields are read here without its own mutex, so every call to `listing` and
// `passing` must have returned before this one.
std::expected<void, std::string> FsWatch::finish(std::unique_ptr<Planting> planting) {
  std::lock_guard lock(mutex_);
  const std::filesystem::path& root = planting->root_;
  const bool known = std::ranges::any_of(
      roots_, [&](const auto& entry) { return same_path(entry.second.path.native(), root.native()); });
  if (known || !planting->root_listed_) {
    for (const Planting::Added& added : planting->added_) {
      // inotify gives the same descriptor for the same folder within one instance. One that is
      // already in the table therefore serves another use and must stay; the others would be left
      // without an entry.
      if (!watches_.contains(added.wd)) ::inotify_rm_watch(inotify_.get(), added.wd);
    }
    return watch_locked(root, std::move(planting->descend_), {});
  }
  const std::size_t id = next_root_++;
  roots_.emplace(id, Root{root, std::move(planting->descend_)});
  for (Planting::Added& added : planting->added_) {
    Use use{id, std::move(added.path), std::move(added.relative)};
    std::vector<Use>& uses = watches_[added.wd];
    // The two walks may both have reported a folder, so an equal use is not entered twice.
    if (std::ranges::find(uses, use) == uses.end()) uses.push_back(std::move(use));
  }
  if (planting->failed_ > 0) {
    // The planted watches were merged first so that this one call can undo them, sparing those
    // that other roots use.
    drop_uses_locked(id, root);
    roots_.erase(id);
    return std::unexpected(std::move(planting->first_error_));
  }
  return {};
}

void FsWatch::unwatch(const std::filesystem::path& root) {
  std::lock_guard lock(mutex_);
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    if (same_path(it->second.path.native(), root.native())) {
      // The uses go before the root's entry, while its id and stored path can still be read.
      drop_uses_locked(it->first, it->second.path);
      roots_.erase(it);
      return;
    }
  }
}

std::size_t FsWatch::watch_count() {
  std::lock_guard lock(mutex_);
  return watches_.size();
}

void FsWatch::stop() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set before the wake-up, so a reader roused by the eventfd finds it on its next
    // pass. Nothing resets it, which is why later calls answer none as well.
    stopped_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void FsWatch::inject(std::span<const std::byte> records) {
  {
    std::lock_guard lock(mutex_);
    // Appended, so several injections before one read are parsed as a single run of records.
    injected_.insert(injected_.end(), records.begin(), records.end());
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

// Each pass looks at the stop flag and the injected bytes before it polls. Injected records are
// thus delivered even if their wake-up was consumed on a pass that returned a kernel batch.
std::optional<FsBatch> FsWatch::next_batch(std::optional<std::chrono::steady_clock::time_point> deadline) {
  alignas(inotify_event) std::byte buffer[64 * 1024];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return std::nullopt;
      if (!injected_.empty()) {
        // Set before the bytes leave `injected_`, so that `caught_up` does not take the emptied
        // buffer for finished work. It stays set until the reader calls `batch_done`.
        reading_.store(true);
        std::vector<std::byte> records = std::exchange(injected_, {});
        FsBatch batch;
        translate_locked(records, batch);
        return batch;
      }
    }
    int timeout = -1;
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      // Rounded up, so the wait never ends just short of the deadline and spins.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      // A deadline already past becomes 0, which still collects events that are ready. The upper
      // cap keeps the value within `int`.
      timeout = ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
    }
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      FsBatch batch;
      batch.errors.push_back(last_system_error("poll").message());
      return batch;
    }
    if (ready == 0) return FsBatch{};
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd's counter, so any number of signals cost one wake-up. Left
      // unread, it would make every later `poll` return at once.
      std::uint64_t count = 0;
      (void)!::read(wake_.get(), &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      // Set before the read, not after: otherwise `caught_up` could find the queue empty and the
      // flag clear while this thread held records not yet handed out.
      reading_.store(true);
      const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
          reading_.store(false);
          continue;
        }
        FsBatch batch;
        batch.errors.push_back(last_system_error("read", "inotify").message());
        return batch;
      }
      // Taken after the read. A `watch` in progress holds the mutex for its whole walk, so records
      // from its new folders are translated once the table knows them.
      std::lock_guard lock(mutex_);
      if (stopped_) return std::nullopt;
      FsBatch batch;
      translate_locked(std::span<const std::byte>(buffer, static_cast<std::size_t>(got)), batch);
      return batch;
    }
  }
}

std::expected<void, std::string> FsWatch::walk_root_locked(std::size_t root, Walk& walk) {
  const std::filesystem::path& path = roots_.at(root).path;
  // The root itself may be a link: it is what the caller chose to watch.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(watch_error(path, errno));
  // A refused watch on the root leaves the tree unwalked; the failure is already counted in
  // `walk`.
  if (add_use_locked(fd.get(), Use{root, path, {}}, walk)) walk_below_locked(fd.get(), root, path, {}, walk, 0);
  if (walk.failed > 0) return std::unexpected(walk.first_error);
  return {};
}

// The watches one subtree of a spread walk added, and what failed in it; merged into
// the watch table by the walk's owner, in the walk's order.
struct FsWatch::Subtree {
  std::shared_ptr<const FileDescriptor> parent;  // the folder that lists it
  std::string name;
  std::filesystem::path path;
  std::string relative;
  // Descriptors with their uses, held back here because the workers must not touch the shared
  // table.
  std::vector<std::pair<int, Use>> added;
  std::size_t failed = 0;
  std::string first_error;
};

// The root and its direct folders are handled on the calling thread, and each grandchild folder
// becomes one unit of work. The caller holds the mutex until every unit is done and merged, so the
// work itself must not lock it.
std::expected<void, std::string> FsWatch::walk_root_spread_locked(std::size_t root, Walk& walk,
                                                                  const Spread& spread) {
  // Trees below this many subtrees are walked in one go.
  constexpr std::size_t kSpreadFrom = 32;
  const std::filesystem::path& path = roots_.at(root).path;
  const DescendInto& descend = roots_.at(root).descend;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(watch_error(path, errno));
  if (!add_use_locked(fd.get(), Use{root, path, {}}, walk)) return std::unexpected(walk.first_error);
  // The root's folders are watched here; each folder below them is a subtree of its
  // own. A folder's own watch comes before its subtrees' in `parts`, as in one walk.
  std::vector<Subtree> parts;
  std::vector<std::size_t> subtrees;  // indexes of `parts` still to walk
  std::vector<std::string> children;
  list_folder(fd.get(), children, [](std::string_view) {});
  for (const std::string& name : children) {
    const std::string relative = name;
    if (descend && !descend(relative)) continue;
    FileDescriptor child(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.is_open()) continue;
    Subtree& own = parts.emplace_back();
    own.path = path / name;
    own.relative = relative;
    const Use use{root, own.path, relative};
    const std::string through = "/proc/self/fd/" + std::to_string(child.get());
    const int wd = add_watch_(inotify_.get(), through.c_str(), kMask);
    if (wd < 0) {
      own.failed = 1;
      own.first_error = watch_error(own.path, errno);
      // The failure is recorded in this folder's own part and the loop goes on, so the order of
      // `parts` decides later which error is named.
      continue;
    }
    own.added.emplace_back(wd, use);
    // Shared by all subtrees of this folder, which open themselves relative to it; the descriptor
    // closes when the last part holding it goes.
    auto shared = std::make_shared<const FileDescriptor>(std::move(child));
    std::vector<std::string> below;
    list_folder(shared->get(), below, [](std::string_view) {});
    // A copy, because the `push_back` below may move the elements of `parts` and leave `own`
    // dangling.
    const std::filesystem::path child_path = own.path;
    for (const std::string& grandchild : below) {
      const std::string grand_relative = join_relative(relative, grandchild);
      if (descend && !descend(grand_relative)) continue;
      // The index is taken just before the part is appended and stays right when the vector grows,
      // as a pointer would not.
      subtrees.push_back(parts.size());
      parts.push_back(Subtree{shared, grandchild, child_path / grandchild, grand_relative, {}, 0, {}});
    }
  }
  // Each call writes to its own part alone, and `parts` no longer grows, so several can run at
  // once without a lock. The depth passed is 2 because these folders lie two levels below the
  // root.
  auto walk_one = [&](std::size_t i) {
    Subtree& part = parts[subtrees[i]];
    FileDescriptor child(
        ::openat(part.parent->get(), part.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.is_open()) return;
    walk_subtree(child.get(), root, part.path, part.relative, part, 2);
  };
  if (subtrees.size() >= kSpreadFrom) {
    spread(subtrees.size(), walk_one);
  } else {
    for (std::size_t i = 0; i < subtrees.size(); ++i) walk_one(i);
  }
  // Merging in the order of `parts` makes the result independent of thread timing. With parts a,
  // a/x, a/y and b, failures in a/y and b name a/y, even if b failed earlier in time.
  for (Subtree& part : parts) {
    for (auto& [wd, use] : part.added) {
      std::vector<Use>& uses = watches_[wd];
      if (std::ranges::find(uses, use) == uses.end()) uses.push_back(std::move(use));
    }
    if (part.failed > 0 && walk.failed == 0) walk.first_error = std::move(part.first_error);
    walk.failed += part.failed;
  }
  if (walk.failed > 0) return std::unexpected(walk.first_error);
  return {};
}

// A subtree of a spread walk: the folder `fd` and below, as `walk_below_locked` walks
// them, with the watches kept in `into` instead of the table (several run at once).
void FsWatch::walk_subtree(int fd, std::size_t root, const std::filesystem::path& path, const std::string& relative,
                           Subtree& into, int depth) const {
  const auto watch = [&](int folder, const std::filesystem::path& at, const std::string& below) {
    const std::string through = "/proc/self/fd/" + std::to_string(folder);
    const int wd = add_watch_(inotify_.get(), through.c_str(), kMask);
    if (wd < 0) {
      if (into.failed++ == 0) into.first_error = watch_error(at, errno);
      return false;
    }
    into.added.emplace_back(wd, Use{root, at, below});
    return true;
  };
  if (!watch(fd, path, relative)) return;
  walk_folders(fd, roots_.at(root).descend, path, relative, depth, watch,
               [](const std::filesystem::path&, std::string_view) {});
}

void FsWatch::walk_folder_locked(std::size_t root, const std::filesystem::path& path, const std::string& relative,
                                 Walk& walk) {
  // An empty path is the root itself, which may be a link and so must take the route that follows
  // one.
  if (relative.empty()) {
    (void)walk_root_locked(root, walk);
    return;
  }
  // Opened beneath the root without following any link, so a folder swapped for a
  // link since its event is not entered.
  FileDescriptor root_fd(::open(roots_.at(root).path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.is_open()) return;
  auto fd = open_beneath(root_fd.get(), relative, O_RDONLY | O_DIRECTORY);
  if (!fd) return;  // gone again, or not a folder: nothing to watch
  if (add_use_locked(fd->get(), Use{root, path, relative}, walk)) {
    walk_below_locked(fd->get(), root, path, relative, walk, 0);
  }
}

void FsWatch::walk_below_locked(int fd, std::size_t root, const std::filesystem::path& path,
                                const std::string& relative, Walk& walk, int depth) {
  // Each folder reached gets a use in the table, and its files are collected if the walk asks for
  // them. A folder whose watch fails is not walked further.
  walk_folders(
      fd, roots_.at(root).descend, path, relative, depth,
      [&](int folder, const std::filesystem::path& at, const std::string& below) {
        return add_use_locked(folder, Use{root, at, below}, walk);
      },
      [&](const std::filesystem::path& folder, std::string_view name) {
        if (walk.report_files) walk.files.push_back(folder / name);
      });
}

bool FsWatch::add_use_locked(int folder_fd, const Use& use, Walk& walk) {
  const std::string through = "/proc/self/fd/" + std::to_string(folder_fd);
  const int wd = add_watch_(inotify_.get(), through.c_str(), kMask);
  if (wd < 0) {
    const int code = errno;
    if (walk.failed++ == 0) walk.first_error = watch_error(use.path, code);
    return false;
  }
  std::vector<Use>& uses = watches_[wd];
  // Repeated walks meet folders already watched; inotify returns the descriptor they have, and the
  // equal use is left as it is. A different use joins the list, so one watch can serve several
  // roots.
  if (std::ranges::find(uses, use) == uses.end()) uses.push_back(use);
  return true;
}

void FsWatch::drop_uses_locked(std::size_t root, const std::filesystem::path& under) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    std::erase_if(it->second, [&](const Use& use) {
      return use.root == root && path_is_under(use.path, under.native());
    });
    // The kernel watch is removed with its last use. The kernel answers with IN_IGNORED, and
    // erasing an entry that is already gone does nothing.
    if (it->second.empty()) {
      ::inotify_rm_watch(inotify_.get(), it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// Rewrites the stored paths after a folder moved within one root. With `from` /r/a, `to` /r/b/c
// and `to_relative` "b/c", a use at /r/a/x becomes /r/b/c/x with the relative path "b/c/x".
void FsWatch::rekey_locked(std::size_t root, const std::filesystem::path& from, const std::filesystem::path& to,
                           const std::string& to_relative) {
  const std::size_t depth = path_components(from.native()).size();
  for (auto& [wd, uses] : watches_) {
    for (Use& use : uses) {
      if (use.root != root || !path_is_under(use.path, from.native())) continue;
      std::filesystem::path path = to;
      std::string relative = to_relative;
      const auto parts = path_components(use.path);
      for (std::size_t i = depth; i < parts.size(); ++i) {
        path /= std::string(parts[i]);
        relative = join_relative(relative, parts[i]);
      }
      use.path = path.native();
      use.relative = std::move(relative);
    }
  }
}

// Returns a copy on purpose: while a record is handled, the table gains, loses and renames uses,
// which would upset a loop over the stored list.
std::vector<FsWatch::Use> FsWatch::uses_of_locked(int wd) const {
  auto found = watches_.find(wd);
  return found == watches_.end() ? std::vector<Use>{} : found->second;
}

void FsWatch::translate_locked(std::span<const std::byte> bytes, FsBatch& batch) {
  std::vector<RawRecord> records = parse_records(bytes);
  // Marks arrivals already reported together with their departure, so the loop does not report
  // them again.
  std::vector<bool> consumed(records.size(), false);
  // One `Walk` serves the whole batch, so failures from all new folders add up to a single error
  // text; its file list is emptied around each walk.
  Walk appeared;
  appeared.report_files = true;
  bool overflowed = false;

  // Walks a folder that appeared below `use` and reports the files already in it.
  auto walk_new = [&](const Use& parent, const std::string& name) {
    const std::string relative = join_relative(parent.relative, name);
    const DescendInto& descend = roots_.at(parent.root).descend;
    if (descend && !descend(relative)) return;
    appeared.files.clear();
    walk_folder_locked(parent.root, parent.child(name), relative, appeared);
    // Files created while the folder was being walked may be reported here and again by their own
    // events, since the watch is added before the listing.
    if (!appeared.files.empty()) batch.events.push_back({FsEvent::Kind::created, std::move(appeared.files)});
    appeared.files.clear();
  };
  auto paths_of = [](const std::vector<Use>& uses, const std::string& name) {
    std::vector<std::filesystem::path> paths;
    for (const Use& use : uses) {
      std::filesystem::path path = use.child(name);
      // Roots /r and /r/a both reach the file /r/a/f under the same path, which is then listed
      // once. Roots that reach it by different paths give one event with several paths.
      if (std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
    }
    return paths;
  };

  for (std::size_t i = 0; i < records.size(); ++i) {
    if (consumed[i]) continue;
    const RawRecord& record = records[i];
    if (record.mask & IN_Q_OVERFLOW) {
      overflowed = true;
      continue;
    }
    if (record.mask & IN_IGNORED) {
      // The kernel has ended this watch, because its folder is gone or the watch was removed.
      watches_.erase(record.wd);
      continue;
    }
    const std::vector<Use> uses = uses_of_locked(record.wd);
    // No uses means the watch was dropped while records were still queued. No name means the
    // record concerns the watched folder itself, not an entry in it.
    if (uses.empty() || record.name.empty()) continue;
    const bool folder = record.mask & IN_ISDIR;

    if (record.mask & IN_CREATE) {
      batch.events.push_back({FsEvent::Kind::created, paths_of(uses, record.name)});
      if (folder) {
        // A folder can be filled before its watch exists, so it is walked for each root that
        // reaches it, after the event for the folder itself.
        for (const Use& use : uses) walk_new(use, record.name);
      }
    } else if (record.mask & IN_DELETE) {
      batch.events.push_back({FsEvent::Kind::removed, paths_of(uses, record.name)});
    } else if (record.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
      const bool complete = (record.mask & IN_CLOSE_WRITE) != 0;
      batch.events.push_back({FsEvent::Kind::modified, paths_of(uses, record.name), complete});
    } else if ((record.mask & IN_ATTRIB) && !folder) {
      // Nothing is being written: the change is whole as it stands.
      batch.events.push_back({FsEvent::Kind::modified, paths_of(uses, record.name), true});
    } else if (record.mask & IN_MOVED_FROM) {
      std::optional<std::size_t> pair;
      // The halves of a rename share a cookie, and the search covers this batch alone. If the
      // arrival comes with a later read, the two are reported as `renamed_from` and `renamed_to`,
      // and a folder is dropped and then walked anew.
      for (std::size_t j = i + 1; j < records.size(); ++j) {
        if (!consumed[j] && (records[j].mask & IN_MOVED_TO) && records[j].cookie == record.cookie) {
          pair = j;
          break;
        }
      }
      std::vector<Use> to_uses;
      std::string to_name;
      if (pair) {
        consumed[*pair] = true;
        to_uses = uses_of_locked(records[*pair].wd);
        to_name = records[*pair].name;
      }
      for (const Use& from : uses) {
        // Halves are matched per root. A file moved from one root's tree to that of another gives
        // `renamed_from` for the first and, in the loop below, `renamed_to` for the second.
        const auto to = std::ranges::find(to_uses, from.root, &Use::root);
        const std::filesystem::path old_path = from.child(record.name);
        if (to == to_uses.end()) {
          batch.events.push_back({FsEvent::Kind::renamed_from, {old_path}});
          // A moved folder keeps its kernel watch, so without this its later events would be
          // reported under the old path.
          if (folder) drop_uses_locked(from.root, old_path);
          continue;
        }
        const std::filesystem::path new_path = to->child(to_name);
        batch.events.push_back({FsEvent::Kind::renamed, {old_path, new_path}});
        if (!folder) continue;
        const std::string new_relative = join_relative(to->relative, to_name);
        const DescendInto& descend = roots_.at(from.root).descend;
        // The folder is still in the tree, but its new name is one that `descend` refuses, so its
        // watches and those below it go.
        if (descend && !descend(new_relative)) {
          drop_uses_locked(from.root, old_path);
          continue;
        }
        // The watches follow the folder's inode; only the paths they stand for move.
        rekey_locked(from.root, old_path, new_path, new_relative);
        // No use carries the new path if the folder was not watched under its old name, for
        // instance because `descend` refused that name but accepts the new one. It is then treated
        // as a folder that just appeared.
        const bool kept = std::ranges::any_of(watches_, [&](const auto& entry) {
          return std::ranges::find(entry.second, Use{from.root, new_path, new_relative}) != entry.second.end();
        });
        if (!kept) walk_new(*to, to_name);
      }
      for (const Use& to : to_uses) {
        // Roots that also saw the departure were dealt with above; those left saw just the
        // arrival.
        if (std::ranges::find(uses, to.root, &Use::root) != uses.end()) continue;
        batch.events.push_back({FsEvent::Kind::renamed_to, {to.child(to_name)}});
        if (folder) walk_new(to, to_name);
      }
    } else if (record.mask & IN_MOVED_TO) {
      batch.events.push_back({FsEvent::Kind::renamed_to, paths_of(uses, record.name)});
      if (folder) {
        for (const Use& use : uses) walk_new(use, record.name);
      }
    }
  }
  if (appeared.failed > 0) batch.errors.push_back(unwatched_error(appeared.first_error, appeared.failed));
  // Left until the end, so that the records that did arrive are reported first and several
  // overflow marks cost one reread.
  if (overflowed) overflow_locked(batch);
}

bool FsWatch::caught_up() {
  // The queue first: a record taken off it since was taken with `reading_` set.
  int queued = 0;
  // FIONREAD gives the number of bytes waiting in the queue. A failed call counts as not caught
  // up.
  if (::ioctl(inotify_.get(), FIONREAD, &queued) != 0 || queued > 0) return false;
  if (reading_.load()) return false;
  std::lock_guard lock(mutex_);
  return injected_.empty();
}

void FsWatch::overflow_locked(FsBatch& batch) {
  batch.errors.push_back("events were lost (the inotify queue overflowed); every watched folder is read again");
  Walk again;
  again.report_files = true;
  // Walking again also adds watches for folders whose creation was among the lost events; folders
  // already watched gain no second use.
  for (const auto& [id, root] : roots_) (void)walk_root_locked(id, again);
  if (again.failed > 0) batch.errors.push_back(unwatched_error(again.first_error, again.failed));
  if (!again.files.empty()) batch.events.push_back({FsEvent::Kind::modified, std::move(again.files), true});
}

}  // namespace veltrix::platform
