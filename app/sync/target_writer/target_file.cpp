#include "app/sync/target_writer/target_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <utility>

#include "app/data/target_layout.hpp"
#include "app/fs/identity.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/target.hpp"
#include "core/content_hash.hpp"
#include "platform/beneath.hpp"
#include "platform/path_components.hpp"
#include "platform/rename.hpp"
#include "platform/temp_sibling.hpp"

namespace veltrix_lib::sync::target_writer::target_file {
namespace {

using fs::identity::leads_to;

using veltrix::platform::FileDescriptor;
using veltrix::platform::FilesystemIdentity;
using veltrix::platform::SystemError;
using veltrix::sync::CopyParent;

constexpr std::string_view kRootChanged = "The target root changed before opening";
constexpr std::string_view kAncestorNotFolder = "The target ancestor is not a directory";
constexpr std::string_view kLink = "Refusing to open a target symbolic link";
constexpr std::string_view kAliasChanged = "The copy's .claude folder changed";
constexpr std::string_view kFolderChanged = "The copy's folder changed";
constexpr std::string_view kNotRegular = "The target is not a regular file";
constexpr std::string_view kHardlinked = "Refusing to write or certify a hardlinked target";
constexpr std::string_view kOutside = "The target handle is outside its inspected path";
constexpr std::string_view kTooLong = "Target component is too long";
constexpr std::string_view kMissingName = "Missing target filename";
constexpr std::string_view kUnverified = "The target changed before its write could be verified";
constexpr std::string_view kBackupSuffix = ".veltrix-backup";

OpenFailure own(std::string_view text) { return OpenFailure{std::string(text), 0}; }

OpenFailure system(const SystemError& error) { return OpenFailure{system_failure_text(error), error.code}; }

OpenFailure system_now(std::string_view call, std::string_view operand) {
  return system(veltrix::platform::last_system_error(call, operand));
}

// The step's text is made only for a hook that sees it: a write passes several.
void step(std::string_view what, std::string_view name = {}) {
  if (testing::on_step) testing::on_step(std::string(what).append(name));
}

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The regular file with one link the copy must be.
std::optional<OpenFailure> refuse_entry(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return own(kNotRegular);
  if (status.st_nlink != 1) return own(kHardlinked);
  return std::nullopt;
}

std::expected<FilesystemIdentity, OpenFailure> identity_of(int fd) {
  auto identity = fs::identity::descriptor_identity(fd);
  if (!identity) return std::unexpected(system(identity.error()));
  return *identity;
}

// The identity of the folder `fd` (st_dev `device`) below a folder of known identity: on
// the same device it is on the same file system, whose id that identity holds already.
std::expected<FilesystemIdentity, OpenFailure> identity_below(int fd, dev_t device, dev_t above_device,
                                                              const FilesystemIdentity& above) {
  if (device != above_device) return identity_of(fd);
  auto identity = veltrix::platform::file_identity(fd);
  if (!identity) return std::unexpected(system(identity.error()));
  identity->volume = above.volume;
  return *identity;
}

using Pinned = PinnedFolder;  // the folder read-only, so it can be flushed

// `configured` resolved, then walked from "/" without following a link, so every
// folder of the chain is judged by what it is, not what its name leads to.
std::expected<Pinned, OpenFailure> pin_folder(const std::filesystem::path& configured) {
  char* resolved = ::realpath(configured.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(system_now("realpath", configured.native()));
  std::string canonical(resolved);
  std::free(resolved);

  FileDescriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.is_open()) return std::unexpected(system_now("open", "/"));
  std::string name;
  for (const std::string_view part : veltrix::platform::path_components(canonical)) {
    name.assign(part);
    FileDescriptor next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.is_open()) return std::unexpected(system_now("open", canonical));
    struct stat status {};
    if (::fstat(next.get(), &status) != 0) return std::unexpected(system_now("fstat", canonical));
    if (S_ISLNK(status.st_mode)) return std::unexpected(own(kLink));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(own(kAncestorNotFolder));
    current = std::move(next);
  }
  FileDescriptor folder(::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(system_now("open", canonical));
  auto identity = identity_of(folder.get());
  if (!identity) return std::unexpected(std::move(identity.error()));
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return std::unexpected(system_now("fstat", canonical));
  for (const std::filesystem::path& path : {std::filesystem::path(canonical), configured}) {
    auto read = fs::identity::directory_identity(path);
    if (!read || *read != *identity) return std::unexpected(own(kRootChanged));
  }
  return Pinned{std::make_shared<const FileDescriptor>(std::move(folder)), *identity, std::move(canonical),
                status.st_dev, status.st_ino};
}

// Both paths still name the pinned folder; a root given in its canonical form is one path.
// `seen`: the configured path's status as the caller just read it, if it did.
bool still_pinned(const Pinned& pinned, const std::filesystem::path& configured, const struct stat* seen) {
  const bool leads = seen != nullptr ? seen->st_dev == pinned.device && seen->st_ino == pinned.inode
                                     : leads_to(configured, pinned.device, pinned.inode);
  if (!leads) return false;
  return configured.native() == pinned.canonical || leads_to(pinned.canonical, pinned.device, pinned.inode);
}

// `pin_folder`, walked once per folder when `pins` keeps what it pinned.
std::expected<Pinned, OpenFailure> pin_through(PinnedFolders* pins, const std::filesystem::path& configured,
                                               const struct stat* seen = nullptr) {
  if (pins == nullptr) return pin_folder(configured);
  if (const auto found = pins->find(configured); found != pins->end()) {
    if (still_pinned(found->second, configured, seen)) return found->second;
    pins->erase(found);
  }
  auto pinned = pin_folder(configured);
  if (!pinned) return pinned;
  pins->insert_or_assign(configured, *pinned);
  return pinned;
}

// The folders `names` below the pinned folder `base` (`device`, `inode`), in path order.
struct OpenedFolders {
  std::vector<SharedFolder> folders;
  ChainFolder* last = nullptr;  // the kept entry of the innermost one, if kept
  dev_t device = 0;             // the innermost one's st_dev and st_ino
  ino_t inode = 0;
};

// The longest kept start of the chain of `names` whose every name still holds its
// kept folder. `first_entry` is the status of the first name, looked at just before.
OpenedFolders kept_folders(PinnedChains& chains, int base, dev_t device, ino_t inode,
                           const std::vector<std::string_view>& names, const std::optional<struct stat>& first_entry) {
  OpenedFolders out;
  ChainKey key{device, inode, {}};
  std::string name;
  int parent = base;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key.relative += '/';
    key.relative += names[i];
    const auto found = chains.folders.find(key);
    if (found == chains.folders.end()) break;
    struct stat entry {};
    if (i == 0 && first_entry) {
      entry = *first_entry;
    } else {
      name.assign(names[i]);
      if (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) break;
    }
    // A link, or another folder moved or made at the name, is no longer the kept one.
    if (!S_ISDIR(entry.st_mode) || entry.st_dev != found->second.device || entry.st_ino != found->second.inode) {
      break;
    }
    out.folders.push_back(found->second.folder);
    out.last = &found->second;
    parent = found->second.folder->get();
  }
  if (out.last != nullptr) {
    out.device = out.last->device;
    out.inode = out.last->inode;
  }
  return out;
}

std::expected<OpenedFolders, veltrix::platform::SystemError> open_folders(
    PinnedChains* chains, int base, dev_t device, ino_t inode, const std::vector<std::string_view>& names,
    const std::optional<struct stat>& first_entry, bool write, bool* made) {
  if (names.empty()) return OpenedFolders{{}, nullptr, device, inode};
  OpenedFolders out;
  if (chains != nullptr) {
    out = kept_folders(*chains, base, device, inode, names, first_entry);
    if (out.folders.size() == names.size()) return out;
  }
  // Only the folders below the kept start are opened again.
  const std::size_t kept = out.folders.size();
  const int from = kept == 0 ? base : out.folders.back()->get();
  const bool new_start = out.last != nullptr && out.last->made;
  std::size_t made_count = 0;
  auto chain = veltrix::platform::open_folder_chain_beneath(from, join_components(names, 0, names.size()), write,
                                                            &made_count, kept, new_start);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (made_count > 0) *made = true;
  out.last = nullptr;
  for (FileDescriptor& folder : *chain) out.folders.push_back(std::make_shared<const FileDescriptor>(std::move(folder)));
  struct stat innermost {};
  if (::fstat(out.folders.back()->get(), &innermost) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("fstat"));
  }
  out.device = innermost.st_dev;
  out.inode = innermost.st_ino;
  if (chains == nullptr) return out;

  ChainKey key{device, inode, {}};
  if (chains->folders.size() + names.size() - kept > kMostChainFolders) {
    // The kept start stays: the next copies most likely go below it too.
    std::map<ChainKey, ChainFolder> start;
    for (std::size_t i = 0; i < kept; ++i) {
      if (i > 0) key.relative += '/';
      key.relative += names[i];
      if (auto node = chains->folders.extract(key)) start.insert(std::move(node));
    }
    chains->folders = std::move(start);
    key.relative.clear();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key.relative += '/';
    key.relative += names[i];
    if (i < kept) continue;
    struct stat status = innermost;
    if (i + 1 < names.size() && ::fstat(out.folders[i]->get(), &status) != 0) {
      chains->folders.erase(key);
      break;
    }
    const bool made_here = i + made_count >= names.size();
    chains->folders.insert_or_assign(key,
                                     ChainFolder{out.folders[i], status.st_dev, status.st_ino, std::nullopt, made_here});
    if (i + 1 == names.size()) out.last = &chains->folders.find(key)->second;
  }
  return out;
}

std::expected<OpenedTarget, OpenFailure> open_chain(const std::filesystem::path& root,
                                                    const std::filesystem::path& relative,
                                                    const std::optional<CopyParent>& expected, bool write,
                                                    PinnedFolders* pins, const RootCheck* check,
                                                    PinnedChains* chains, const struct stat* root_seen) {
  // Views into `relative`, which outlives the open.
  const std::vector<std::string_view> parts = veltrix::platform::path_components(relative.native());
  for (const std::string_view part : parts) {
    if (part.size() > NAME_MAX) return std::unexpected(own(kTooLong));
  }
  if (parts.empty()) return std::unexpected(own(kMissingName));

  auto pinned = pin_through(pins, root, root_seen);
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  const auto judge = [check](const std::filesystem::path& path,
                             const PinnedFolder* folder) -> std::optional<OpenFailure> {
    if (check == nullptr || !*check) return std::nullopt;
    return (*check)(path, folder);
  };
  if (auto refused = judge(root, &*pinned)) return std::unexpected(std::move(*refused));
  OpenedTarget opened;
  opened.root = pinned->identity;
  opened.root_device = pinned->device;
  opened.root_inode = pinned->inode;
  opened.configured_root = root;
  std::string base = pinned->canonical;
  FilesystemIdentity base_identity = pinned->identity;
  dev_t base_device = pinned->device;
  ino_t base_inode = pinned->inode;
  // The root, then an alias in place of the first name or not, then a folder per name above the copy.
  opened.directories.reserve(parts.size());
  opened.directories.push_back(std::move(pinned->folder));

  std::size_t first = 0;
  std::optional<struct stat> claude_entry;  // the root's own ".claude" folder, as just seen
  if (parts.size() > 1 && parts[0] == ".claude") {
    struct stat status {};
    if (::fstatat(opened.folder(), ".claude", &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(status.st_mode)) {
        const std::filesystem::path link = std::filesystem::path(base) / ".claude";
        auto alias = pin_through(pins, link);
        if (!alias) return std::unexpected(std::move(alias.error()));
        if (auto refused = judge(link, &*alias)) return std::unexpected(std::move(*refused));
        opened.copy_parent.claude_alias = alias->identity;
        base = alias->canonical;
        base_identity = alias->identity;
        base_device = alias->device;
        base_inode = alias->inode;
        opened.directories.push_back(std::move(alias->folder));
        first = 1;
      } else {
        claude_entry = status;
      }
    }
  }
  if (expected && expected->claude_alias != opened.copy_parent.claude_alias) {
    return std::unexpected(own(kAliasChanged));
  }

  bool made = false;
  const std::vector<std::string_view> names(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end() - 1);
  if (!names.empty()) {
    if (auto refused = judge(std::filesystem::path(base) / join_components(names, 0, names.size()), nullptr)) {
      return std::unexpected(std::move(*refused));
    }
  }
  auto chain = open_folders(chains, opened.folder(), base_device, base_inode, names, claude_entry, write, &made);
  if (!chain) {
    if (chain.error().code == ELOOP) return std::unexpected(own(kLink));
    return std::unexpected(system(chain.error()));
  }
  for (SharedFolder& folder : chain->folders) opened.directories.push_back(std::move(folder));
  opened.made_folder = made;
  opened.folder_device = chain->device;
  opened.folder_inode = chain->inode;
  opened.folder_names.reserve(parts.size() - first - 1);
  for (std::size_t i = first; i + 1 < parts.size(); ++i) opened.folder_names.emplace_back(parts[i]);
  if (first == 0) {
    const bool tool_folder = parts.size() > 1 && target::is_agent_tool_dir_name(parts[0]);
    opened.kept_folders = tool_folder ? 1 : opened.folder_names.size();
  }

  // The identity of a kept folder is read once: its inode stays the one it was.
  if (names.empty()) {
    opened.copy_parent.directory = base_identity;
  } else if (chain->last != nullptr && chain->last->identity) {
    opened.copy_parent.directory = *chain->last->identity;
  } else {
    auto parent = identity_below(opened.folder(), chain->device, base_device, base_identity);
    if (!parent) return std::unexpected(std::move(parent.error()));
    opened.copy_parent.directory = *parent;
    if (chain->last != nullptr) chain->last->identity = *parent;
  }
  if (expected && expected->directory != opened.copy_parent.directory) {
    // A folder this write made holds nothing of anyone's yet; one made by hand may.
    if (!write || !made) return std::unexpected(own(kFolderChanged));
    opened.create_new = true;
  }

  opened.name = parts.back();
  for (std::size_t i = first; i < parts.size(); ++i) {
    base += '/';
    base += parts[i];
  }
  opened.expected_path = std::move(base);

  struct stat status {};
  if (::fstatat(opened.folder(), opened.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (auto refused = refuse_entry(status)) return std::unexpected(std::move(*refused));
    opened.existing = status;
  } else if (errno != ENOENT || !write) {
    return std::unexpected(system_now("stat", opened.expected_path));
  }
  return opened;
}

// The /proc path of the open file `fd`.
std::string magic_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::atomic<bool> forked_since_opened{false};

// The process's /proc folder of descriptors, opened once: a link read beneath it skips
// the walk down to it, which was most of the read's cost. -1 where /proc is missing, and
// in a child forked after it was opened, whose descriptors it does not list.
int proc_fd_folder() {
  struct Opened {
    int folder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Told by the fork itself rather than by asking for the process id on every write.
    Opened() { ::pthread_atfork(nullptr, nullptr, [] { forked_since_opened.store(true, std::memory_order_relaxed); }); }
  };
  static const Opened opened;
  return forked_since_opened.load(std::memory_order_relaxed) ? -1 : opened.folder;
}

std::string proc_path(int fd) {
  // On the stack: each certified write reads one, and a zeroed string of PATH_MAX costs more.
  char target[PATH_MAX];
  const int folder = proc_fd_folder();
  const ssize_t length = folder >= 0 ? ::readlinkat(folder, std::to_string(fd).c_str(), target, sizeof target)
                                     : ::readlink(magic_path(fd).c_str(), target, sizeof target);
  if (length < 0) return {};
  return std::string(target, static_cast<std::size_t>(length));
}

// The path of the copy `fd` is open on: its own, or for an unnamed file linked under
// the name (whose descriptor keeps no path) its folder's joined with the name, which
// the caller proved holds that file.
std::string copy_path(const OpenedTarget& opened, int fd, bool unnamed) {
  if (!unnamed) return proc_path(fd);
  std::string path = proc_path(opened.folder());
  if (path.empty()) return path;
  if (path != "/") path += '/';
  return path + opened.name;
}

// The name holds the file `fd` is open on, with one link, at the inspected path.
std::optional<OpenFailure> certify(const OpenedTarget& opened, int fd, struct stat& written, bool unnamed = false) {
  if (::fstat(fd, &written) != 0) return system_now("fstat", opened.expected_path);
  struct stat entry {};
  if (::fstatat(opened.folder(), opened.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_entry(entry, written)) {
    return own(kUnverified);
  }
  if (written.st_nlink != 1) return own(kHardlinked);
  // The opened chain holds the root open, so its inode at the configured path proves it.
  if (!leads_to(opened.configured_root, opened.root_device, opened.root_inode)) {
    auto root = fs::identity::directory_identity(opened.configured_root);
    if (!root) return own(root.error());
    if (*root != opened.root) return own(kUnverified);
  }
  if (copy_path(opened, fd, unnamed) != opened.expected_path) return own(kOutside);
  return std::nullopt;
}

// Whether the moved copy must stay: none when its content hash is `expected`; changed
// when it differs; unreadable when the moved entry cannot be read as the inspected file.
std::optional<Removal> compare_moved(int folder, const std::string& temp, const struct stat& inspected,
                                     std::string_view expected) {
  FileDescriptor file(::openat(folder, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) return Removal::unreadable;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || !same_entry(status, inspected)) {
    return Removal::unreadable;
  }
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return Removal::unreadable;
  if (veltrix::file_hash_for_sync(*bytes) != expected) return Removal::changed;
  return std::nullopt;
}

// Puts a kept copy back under `name`, or under the first free backup name when someone
// placed a file there meanwhile; it is never replaced.
void restore_moved(int folder, const std::string& temp, const std::string& name) {
  if (veltrix::platform::rename_no_replace(folder, temp, folder, name)) return;
  for (int n = 0; n < 10'000; ++n) {
    std::string backup = name + std::string(kBackupSuffix);
    if (n > 0) backup += "-" + std::to_string(n);
    auto moved = veltrix::platform::rename_no_replace(folder, temp, folder, backup);
    if (moved || moved.error().code != EEXIST) return;
  }
}

// Whether `file` holds exactly `bytes`, read back from its start; "The target changed
// before its write could be verified" when it does not. Read in pieces on the stack, the
// last one a byte past the content to see a file that grew: a copy's read-back costs no
// allocation. A regular file that returns less than asked has ended.
std::optional<OpenFailure> read_back(int file, std::string_view bytes) {
  char piece[16 * 1024];
  std::size_t at = 0;
  while (true) {
    const std::size_t want = std::min(sizeof piece, bytes.size() - at + 1);
    ssize_t got = -1;
    do {
      got = ::pread(file, piece, want, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const SystemError failed = veltrix::platform::last_system_error("read");
      return OpenFailure{"verify target: " + system_failure_text(failed), failed.code};
    }
    const auto read = static_cast<std::size_t>(got);
    if (read > bytes.size() - at || std::string_view(piece, read) != bytes.substr(at, read)) return own(kUnverified);
    at += read;
    if (read < want) return at == bytes.size() ? std::nullopt : std::optional(own(kUnverified));
  }
}

// Gives the written file `file` the executable bits `executable` (of 0111), its other
// permission bits as they are. `plain`: the file was just made with mode 0666, which
// neither the umask nor a default ACL can widen, so it has no executable bit yet.
std::optional<OpenFailure> set_executable_bits(int file, const std::string& name, mode_t executable,
                                               bool plain = false) {
  if (plain && (executable & 0111) == 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file, &status) != 0) return system_now("fstat", name);
  const mode_t wanted = (status.st_mode & 07777 & ~mode_t{0111}) | (executable & 0111);
  if ((status.st_mode & 07777) == wanted) return std::nullopt;
  if (::fchmod(file, wanted) != 0) return system_now("fchmod", name);
  return std::nullopt;
}

// Links the unnamed file `file` as `name` beneath `folder`. Recent kernels let its
// opener link it by descriptor; older ones answer ENOENT and take its /proc path.
int link_unnamed(int file, int folder, const std::string& name) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  return ::linkat(AT_FDCWD, magic_path(file).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// A copy with nothing at its name is made as an unnamed file of its folder and linked
// under its name once read back: it appears whole, never over a file someone put there
// meanwhile, and a crash before the link leaves nothing behind. It costs the folder one
// entry where a sibling renamed into place costs two. None when the file system makes
// no unnamed files (or /proc is missing): the sibling's way then.
std::optional<std::expected<WrittenCopy, OpenFailure>> write_unnamed(OpenedTarget& opened, std::string_view bytes,
                                                                     mode_t executable) {
  const int folder = opened.folder();
  FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!file.is_open()) return std::nullopt;

  if (auto filled = saved_state::fill_temp_sibling(file.get(), bytes, opened.name, false); !filled) {
    return std::unexpected(OpenFailure{"write target: " + system_failure_text(filled.error()), filled.error().code});
  }
  if (auto refused = set_executable_bits(file.get(), opened.expected_path, executable, true)) {
    return std::unexpected(std::move(*refused));
  }
  if (testing::before_read_back) testing::before_read_back(folder, magic_path(file.get()));
  if (auto differs = read_back(file.get(), bytes)) return std::unexpected(std::move(*differs));

  step("rename ", opened.name);
  if (link_unnamed(file.get(), folder, opened.name) != 0) {
    if (errno == ENOENT) return std::nullopt;
    const OpenFailure failed = system_now("link", opened.expected_path);
    return std::unexpected(OpenFailure{"write target: " + failed.text, failed.code});
  }
  if (testing::after_rename) testing::after_rename();

  WrittenCopy written;
  if (auto refused = certify(opened, file.get(), written.status, true)) return std::unexpected(std::move(*refused));
  return written;
}

}  // namespace

std::expected<OpenedTarget, OpenFailure> open_for_write(const std::filesystem::path& root,
                                                        const std::filesystem::path& relative,
                                                        const std::optional<CopyParent>& expected,
                                                        PinnedFolders* pins, const RootCheck* check,
                                                        PinnedChains* chains, const struct stat* root_seen) {
  return open_chain(root, relative, expected, true, pins, check, chains, root_seen);
}

std::expected<OpenedTarget, OpenFailure> open_for_removal(const std::filesystem::path& root,
                                                          const std::filesystem::path& relative,
                                                          const std::optional<CopyParent>& expected,
                                                          PinnedFolders* pins, const RootCheck* check,
                                                          PinnedChains* chains) {
  return open_chain(root, relative, expected, false, pins, check, chains, nullptr);
}

std::expected<WrittenCopy, OpenFailure> write_copy(OpenedTarget& opened, std::string_view bytes, mode_t executable) {
  if (!opened.existing) {
    if (auto written = write_unnamed(opened, bytes, executable)) return std::move(*written);
  }
  std::optional<mode_t> mode;
  if (opened.existing) mode = opened.existing->st_mode & 07777;
  auto temp = saved_state::create_temp_sibling(opened.folder(), opened.name, mode, true);
  if (!temp) return std::unexpected(OpenFailure{"write target: " + system_failure_text(temp.error()), temp.error().code});
  const int folder = opened.folder();
  const std::string temp_name = temp->name;
  const auto failed = [&](OpenFailure failure) -> std::unexpected<OpenFailure> {
    ::unlinkat(folder, temp_name.c_str(), 0);
    return std::unexpected(std::move(failure));
  };
  const auto failed_system = [&](const veltrix::platform::SystemError& error) {
    return failed(OpenFailure{"write target: " + system_failure_text(error), error.code});
  };

  if (auto filled = saved_state::fill_temp_sibling(temp->file.get(), bytes, temp_name, false); !filled) {
    return failed_system(filled.error());
  }
  if (auto refused = set_executable_bits(temp->file.get(), opened.expected_path, executable)) {
    return failed(std::move(*refused));
  }
  if (testing::before_read_back) testing::before_read_back(folder, temp_name);
  if (auto differs = read_back(temp->file.get(), bytes)) return failed(std::move(*differs));

  step("rename ", opened.name);
  const auto renamed = opened.create_new
                           ? veltrix::platform::rename_no_replace(folder, temp_name, folder, opened.name)
                           : saved_state::rename_with_retry(folder, opened.folder_device, opened.folder_inode,
                                                            temp_name, opened.name);
  if (!renamed) return failed_system(renamed.error());
  if (testing::after_rename) testing::after_rename();

  WrittenCopy written;
  if (auto refused = certify(opened, temp->file.get(), written.status)) return std::unexpected(std::move(*refused));
  return written;
}

std::expected<std::variant<Removal, std::string>, OpenFailure> set_aside_copy(
    OpenedTarget& opened, std::optional<std::string_view> expected_hash) {
  const int folder = opened.folder();
  // O_PATH: a FIFO swapped in cannot block the open.
  FileDescriptor copy(::openat(folder, opened.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!copy.is_open()) return std::unexpected(system_now("open", opened.expected_path));
  struct stat inspected {};
  if (::fstat(copy.get(), &inspected) != 0) return std::unexpected(system_now("fstat", opened.expected_path));
  if (auto refused = refuse_entry(inspected)) return std::unexpected(std::move(*refused));

  std::string temp = saved_state::temp_sibling_name(opened.name);
  step("rename ", opened.name);
  if (auto moved = veltrix::platform::rename_no_replace(folder, opened.name, folder, temp); !moved) {
    return std::unexpected(OpenFailure{"remove target: " + system_failure_text(moved.error()), moved.error().code});
  }
  struct stat moved {};
  if (::fstatat(folder, temp.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !same_entry(moved, inspected) ||
      moved.st_nlink != 1) {
    put_back_copy(opened, temp);
    return std::unexpected(own(kOutside));
  }
  if (expected_hash) {
    step("verify ", opened.name);
    const std::optional<Removal> kept = compare_moved(folder, temp, inspected, *expected_hash);
    if (kept) {
      restore_moved(folder, temp, opened.name);
      return *kept;
    }
  }
  return temp;
}

void put_back_copy(const OpenedTarget& opened, const std::string& temp) {
  (void)veltrix::platform::rename_no_replace(opened.folder(), temp, opened.folder(), opened.name);
}

std::expected<void, OpenFailure> unlink_set_aside(const OpenedTarget& opened, const std::string& temp) {
  step("unlink ", opened.name);
  if (::unlinkat(opened.folder(), temp.c_str(), 0) != 0) {
    const OpenFailure failed = system_now("unlink", temp);
    return std::unexpected(OpenFailure{"remove target: " + failed.text, failed.code});
  }
  return {};
}

std::expected<Removal, OpenFailure> remove_copy(OpenedTarget& opened, std::optional<std::string_view> expected_hash,
                                                const std::function<std::expected<void, std::string>()>& record) {
  auto aside = set_aside_copy(opened, expected_hash);
  if (!aside) return std::unexpected(std::move(aside.error()));
  if (const auto* kept = std::get_if<Removal>(&*aside)) return *kept;
  const std::string& temp = std::get<std::string>(*aside);
  step("flush folder");
  if (auto flushed = veltrix::platform::sync_to_disk(opened.folder()); !flushed) {
    put_back_copy(opened, temp);
    return std::unexpected(OpenFailure{"remove target: " + system_failure_text(flushed.error()), flushed.error().code});
  }
  if (auto recorded = record(); !recorded) {
    put_back_copy(opened, temp);
    return std::unexpected(own(recorded.error()));
  }
  if (auto unlinked = unlink_set_aside(opened, temp); !unlinked) return std::unexpected(std::move(unlinked.error()));
  return Removal::removed;
}

void prune_empty_parents(const OpenedTarget& opened) {
  // The owned folders are the last ones of the chain; the one above each holds its name.
  const std::size_t owned = opened.folder_names.size();
  const std::size_t first = opened.directories.size() - owned;
  for (std::size_t k = opened.directories.size(); k-- > first + opened.kept_folders;) {
    const int parent = opened.directories[k - 1]->get();
    const std::string& name = opened.folder_names[k - first];
    struct stat pinned {};
    struct stat entry {};
    if (::fstat(opened.directories[k]->get(), &pinned) != 0 ||
        ::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(entry.st_mode) ||
        !same_entry(pinned, entry)) {
      return;
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return;
  }
}

std::expected<std::string, std::string> read_existing(const OpenedTarget& opened) {
  FileDescriptor file(::openat(opened.folder(), opened.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.is_open()) return std::unexpected(system_now("open", opened.expected_path).text);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(system_now("fstat", opened.expected_path).text);
  if (!opened.existing || !same_entry(status, *opened.existing)) return std::unexpected(std::string(kUnverified));
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(system_failure_text(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::string, std::string> back_up_copy(OpenedTarget& opened, std::string_view bytes) {
  const int folder = opened.folder();
  const mode_t mode = opened.existing ? opened.existing->st_mode & 07777 : 0600;
  for (int n = 0;; ++n) {
    std::string name = opened.name + std::string(kBackupSuffix);
    if (n > 0) name += "-" + std::to_string(n);
    FileDescriptor file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) {
      if (errno == EEXIST && n < 10'000) continue;
      return std::unexpected(system_now("open", name).text);
    }
    const auto failed = [&](std::string text) -> std::unexpected<std::string> {
      ::unlinkat(folder, name.c_str(), 0);
      return std::unexpected(std::move(text));
    };
    if (::fchmod(file.get(), mode) != 0) return failed(system_now("fchmod", name).text);
    if (auto filled = saved_state::fill_temp_sibling(file.get(), bytes, name, true); !filled) {
      return failed(system_failure_text(filled.error()));
    }
    step("backup ", name);
    if (auto flushed = veltrix::platform::sync_to_disk(folder); !flushed) return failed(system_failure_text(flushed.error()));
    return name;
  }
}

void remove_stale_temp_siblings(const OpenedTarget& opened) {
  (void)veltrix::platform::sweep_stale_temp_siblings(opened.folder(), std::filesystem::path(opened.expected_path).parent_path(), false);
}

}  // namespace veltrix_lib::sync::target_writer::target_file
