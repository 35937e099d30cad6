/*
 * Finds legacy memory files in a data folder, decides for each whether to rename, remove or leave
 * it, and carries that decision out. Planner walks the contexts, reading only, and yields one
 * record per file or failure; Carrier then takes a single record, opens its folder afresh, reads
 * and classifies the file again, and changes something only while the verdict still matches the
 * plan. Both go through read_legacy and classify, so plan and execution judge by the same rules. A
 * failure becomes a record instead of ending the run. The step hook is process-wide state that
 * reach calls between a check and the change that follows it.
 */
#include "app/data_folder/memory_rename.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/side_files/memory_meta.hpp"
#include "app/data/data_files.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/integration.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "core/agents_md_pointer.hpp"
#include "core/parallel.hpp"
#include "core/memory_meta.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"
#include "platform/rename.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::data_folder::memory_rename {
namespace {

using veltrix::platform::FileDescriptor;
using veltrix::platform::SystemError;
using Outcome = MemoryMigrationOutcome;

constexpr std::string_view kLegacyName = "CLAUDE.md";
constexpr std::string_view kCurrentName = "AGENTS.md";
constexpr std::string_view kMemoriesName = "memories";
// The trailing slash matters: the bare name "contexts" does not match, which also ends the upward
// walk of remove_emptied_folders.
constexpr std::string_view kContextsPrefix = "contexts/";
constexpr std::string_view kChanged = "the file changed while it was being migrated";
constexpr std::string_view kLogTarget = "veltrix_lib::data_folder::memory_rename";

// The hook lives in a function-local static, built on first use, and is handed out by reference so
// that set_step_hook assigns the same object that reach reads. No lock guards it.
std::function<void(MigrationStep, std::string_view)>& step_hook() {
  static std::function<void(MigrationStep, std::string_view)> hook;
  return hook;
}

void reach(MigrationStep step, std::string_view path) {
  // An empty std::function tests false, so without a hook a step costs one check.
  if (const auto& hook = step_hook()) hook(step, path);
}

struct Entry {
  // A copy, because the dirent it comes from may be overwritten by the next readdir.
  std::string name;
  unsigned char type;  // a DT_ value, resolved without following a link; DT_UNKNOWN if gone
};

// The entries of an open folder as far as they could be read, and the error that
// stopped the listing, if one did.
struct Listing {
  std::vector<Entry> entries;
  std::optional<SystemError> error;
};

// Uses the type the listing already carries and pays for a stat only where the filesystem reports
// DT_UNKNOWN. AT_SYMLINK_NOFOLLOW keeps a link to a folder a DT_LNK, so the walk never takes it
// for a folder.
unsigned char type_of(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat status {};
  if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(status.st_mode)) return DT_DIR;
  if (S_ISREG(status.st_mode)) return DT_REG;
  if (S_ISLNK(status.st_mode)) return DT_LNK;
  return DT_UNKNOWN;
}

Listing list_folder(int folder, const std::filesystem::path& shown) {
  Listing out;
  // Opening "." gives the listing a descriptor and read position of its own. The caller's `folder`
  // is neither moved nor closed, so it can be listed again and still serve as the base of later
  // openat calls.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.error = veltrix::platform::last_system_error("open", shown.string());
    return out;
  }
  // From here the stream owns fd and closedir closes it. If fdopendir fails, fd is still ours and
  // is closed by hand, after the error was taken, since close may overwrite errno.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    out.error = veltrix::platform::last_system_error("list", shown.string());
    ::close(fd);
    return out;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart. It is
    // cleared on every pass because the fstatat in type_of may have left a value behind.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      // Entries read before the error stay in the result, so callers can use what was found and
      // report the error as well.
      if (errno != 0) out.error = veltrix::platform::last_system_error("list", shown.string());
      return out;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    out.entries.push_back(Entry{std::string(name), type_of(folder, *entry)});
  }
}

// Folds ASCII letters only, independent of the locale: "Agents.MD" matches, since 'A' - 'A' + 'a'
// is 'a' and so on, while "AGENTS.md.bak" already fails on length. Other spellings count because a
// case-insensitive filesystem treats them as the same file.
bool is_agents_md_name(std::string_view name) {
  if (name.size() != kCurrentName.size()) return false;
  return std::ranges::equal(name, std::string_view("agents.md"), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The legacy file of a folder as it was read: its bytes and which inode held them.
struct LegacyFile {
  std::string bytes;
  // Device and inode together identify the file whatever its name is; an inode number alone is
  // unique only within one device. Carrier compares them after moving the file aside.
  dev_t device = 0;
  ino_t inode = 0;
};

std::expected<LegacyFile, std::string> read_legacy(int folder, const std::filesystem::path& shown) {
  // O_NOFOLLOW makes a link fail to open instead of leading elsewhere, and O_NONBLOCK keeps a FIFO
  // of this name from hanging the run until a writer appears.
  const int opened = ::openat(folder, std::string(kLegacyName).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) return std::unexpected(veltrix::platform::last_system_error("open", shown.string()).message());
  const FileDescriptor file(opened);
  struct stat status {};
  // Asked of the open descriptor, not the path, so the type, size and inode belong to the very
  // file whose bytes are read next.
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("stat", shown.string()).message());
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected("read " + shown.string() + ": not a regular file");
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected("read " + shown.string() + ": " + commands::data_files::error_text(bytes.error().code));
  if (!veltrix::platform::is_valid_utf8(*bytes)) {
    return std::unexpected("read " + shown.string() + ": stream did not contain valid UTF-8");
  }
  return LegacyFile{std::move(*bytes), status.st_dev, status.st_ino};
}

// The link test comes first, so a link-only file is Dropped whether or not an AGENTS.md exists. A
// file with other text is Skipped with "agents.md" beside it and Renamed without. A folder that
// cannot be listed in full is an error, because renaming needs proof that the name is free.
std::expected<Outcome, std::string> classify(int folder, const LegacyFile& file) {
  if (veltrix::is_agents_md_pointer(file.bytes)) return Outcome::Dropped;
  auto beside = agents_md_beside(folder);
  if (!beside) return std::unexpected(std::move(beside.error()));
  return *beside ? Outcome::Skipped : Outcome::Renamed;
}

// Joins both steps for callers that need just the verdict. Carrier calls them separately because
// it keeps the LegacyFile for its later inode check.
std::expected<Outcome, std::string> read_and_classify(int folder, const std::filesystem::path& shown) {
  auto file = read_legacy(folder, shown);
  if (!file) return std::unexpected(std::move(file.error()));
  return classify(folder, *file);
}

// For record paths and messages, which must be text even if a file name is not valid UTF-8. The
// walk itself opens entries by their raw bytes.
std::string shown_component(std::string_view name) { return veltrix::platform::decode_lossy(name); }

// Builds the plan. One instance covers the whole root, and plan() makes a further one per context,
// so that each thread appends to its own records_. The records are moved out at the end, so an
// instance serves one call of plan().
class Planner {
 public:
  explicit Planner(const std::filesystem::path& root) : root_(root) {}

  std::vector<MemoryMigrationRecord> plan() {
    auto root = veltrix::platform::open_folder(root_);
    if (!root) {
      // A data folder or `contexts` folder that does not exist means there is nothing to migrate:
      // the plan is empty, not failed.
      if (root.error().code != ENOENT) fail("contexts", root.error().message());
      return std::move(records_);
    }
    auto contexts = veltrix::platform::open_beneath(root->get(), "contexts", O_RDONLY | O_DIRECTORY);
    if (!contexts) {
      if (contexts.error().code != ENOENT) fail("contexts", contexts.error().message());
      return std::move(records_);
    }
    Listing listing = list_folder(contexts->get(), root_ / "contexts");
    // Points into listing.entries, which must not change until the walks are done.
    std::vector<const Entry*> folders;
    for (const Entry& context : listing.entries) {
      if (context.type == DT_DIR) folders.push_back(&context);
    }
    // Hundreds of contexts are mostly folder opens: the machine's threads walk them
    // (the mount waits on this), each into records of its own, joined in the listing's order.
    std::vector<Planner> parts;
    parts.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) parts.emplace_back(root_);
    // Each call writes to parts[i] alone, so no lock is needed; the vector has its final size
    // before the threads start. The shared `contexts` descriptor is only a base for openat. The
    // join below reads the parts at once and so relies on every call having returned.
    veltrix::for_each_index(
        folders.size(), 64, [&](std::size_t i) { parts[i].walk_context(contexts->get(), folders[i]->name); },
        veltrix::Width::wide);
    for (Planner& part : parts) {
      records_.insert(records_.end(), std::make_move_iterator(part.records_.begin()),
                      std::make_move_iterator(part.records_.end()));
    }
    // Added after the walks: contexts listed before the error are still migrated.
    if (listing.error) fail("contexts", listing.error->message());
    // Makes the result independent of the order in which the filesystem lists folders. A record
    // for "contexts" itself sorts ahead of those below it, being their prefix.
    std::ranges::sort(records_, {}, &MemoryMigrationRecord::path);
    // A member is not moved implicitly on return; without std::move the vector would be copied.
    return std::move(records_);
  }

 private:
  // Sets the error text and Outcome::Failed together, which keeps the rule that a record has an
  // error exactly when it failed.
  void fail(std::string path, std::string error) {
    records_.push_back(MemoryMigrationRecord{std::move(path), std::move(error), Outcome::Failed});
  }

  void walk_context(int contexts, const std::string& name) {
    const int context = ::openat(contexts, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (context < 0) return;
    const FileDescriptor context_folder(context);
    const std::string relative = "contexts/" + shown_component(name) + "/memories";
    // A `memories` link (say to ~) counts as no folder: following it would rename and
    // remove the user's own files.
    const int memories = ::openat(context, std::string(kMemoriesName).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (memories < 0) {
      // A context without memories is normal and gives no record. With these flags a link is
      // reported as ELOOP or ENOTDIR depending on the system, and a plain file as ENOTDIR.
      // Anything else, such as EACCES, is recorded.
      if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        fail(relative, veltrix::platform::last_system_error("open", (root_ / relative).string()).message());
      }
      return;
    }
    const FileDescriptor memories_folder(memories);
    walk(memories, relative);
  }

  // Walks depth first, opening each subfolder relative to its parent's descriptor, so a rename
  // higher up cannot divert it. One descriptor stays open per level of depth. `relative` only
  // names things in records and messages.
  void walk(int folder, const std::string& relative) {
    Listing listing = list_folder(folder, root_ / relative);
    for (const Entry& entry : listing.entries) {
      const std::string child = relative + "/" + shown_component(entry.name);
      if (entry.type == DT_DIR) {
        // O_NOFOLLOW is needed even though the listing said DT_DIR, as the entry may have been
        // swapped for a link since.
        const int opened = ::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) {
          // A link or a file since the listing, or gone: nothing to walk.
          if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
          fail(child, veltrix::platform::last_system_error("open", (root_ / child).string()).message());
          continue;
        }
        const FileDescriptor sub(opened);
        walk(sub.get(), child);
      } else if (entry.type == DT_REG && entry.name == kLegacyName) {
        // Only a regular file with exactly this spelling gets here; a link named CLAUDE.md is
        // passed over without a record.
        auto outcome = read_and_classify(folder, root_ / child);
        if (outcome) {
          records_.push_back(MemoryMigrationRecord{child, std::nullopt, *outcome});
        } else {
          fail(child, std::move(outcome.error()));
        }
      }
    }
    // One record for the folder, in addition to those of the entries that could be read.
    if (listing.error) fail(relative, listing.error->message());
  }

  const std::filesystem::path& root_;
  std::vector<MemoryMigrationRecord> records_;
};

// The memory's (context, sub-path) in `memory-meta.yaml` for a record path of the form
// "contexts/<context>/memories/<rest>".
std::optional<std::pair<std::string, std::string>> memory_identity(std::string_view path) {
  // For "contexts/work/memories/a/b/CLAUDE.md" the prefix goes first, the marker is then found at
  // 4, the context is "work" and the rest "a/b/CLAUDE.md" shrinks to "a/b". A file directly in
  // `memories` gives an empty sub-path.
  if (!path.starts_with(kContextsPrefix)) return std::nullopt;
  path.remove_prefix(kContextsPrefix.size());
  constexpr std::string_view kMarker = "/memories/";
  const std::size_t marker = path.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view context = path.substr(0, marker);
  std::string_view sub = path.substr(marker + kMarker.size());
  if (sub.size() > kLegacyName.size() - 1 && sub.ends_with(kLegacyName)) sub.remove_suffix(kLegacyName.size());
  while (sub.ends_with('/')) sub.remove_suffix(1);
  return std::pair{std::string(context), std::string(sub)};
}

// Removes the memory's entries from `memory-meta.yaml`, writing the file only while it
// still holds the bytes read. A file that is not UTF-8 is refused rather than having the
// other entries' bytes rewritten as replacement characters.
std::expected<void, std::string> prune_memory_meta(int root_fd, const std::filesystem::path& root,
                                                   std::string_view path,
                                                   fs::self_writes::RecentSelfWrites& self_writes) {
  auto identity = memory_identity(path);
  if (!identity) return std::unexpected("not a memory path");
  const std::string file_name(veltrix::memory_meta::kFileName);
  auto bytes = veltrix::platform::read_file_beneath(root_fd, file_name);
  if (!bytes) {
    // Without a metadata file there is no entry to remove, which counts as success.
    if (bytes.error().code == ENOENT) return {};
    return std::unexpected("read " + (root / file_name).string() + ": " +
                           commands::data_files::error_text(bytes.error().code));
  }
  if (!veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected("the file is not valid UTF-8");
  auto document = veltrix::memory_meta::parse_memory_meta(*bytes);
  if (!document) return std::unexpected(document.error().message());
  // Both context and sub-path must match, as the same sub-path may exist in several contexts.
  // Duplicate entries all go.
  const std::size_t removed = std::erase_if(document->memories, [&](const veltrix::memory_meta::MemoryMetaEntry& e) {
    return e.context == identity->first && e.subpath == identity->second;
  });
  // Nothing matched, so the file is not rewritten and keeps its exact bytes.
  if (removed == 0) return {};
  reach(MigrationStep::before_meta_write, path);
  // The whole content is compared with the first reading. If another writer changed or removed the
  // file in between, the prune ends with an error instead of overwriting that change with a
  // document built from old bytes.
  auto again = veltrix::platform::read_file_beneath(root_fd, file_name);
  if (!again || *again != *bytes) return std::unexpected(std::string(kChanged));
  auto written = commands::memory_meta::write_memory_meta(root, self_writes, *document);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// Removes the folders the removal left empty, from `folder` upwards, never a
// `memories` folder or anything outside `contexts`, never a folder that holds anything.
void remove_emptied_folders(int root_fd, const std::filesystem::path& root, std::string folder,
                            fs::self_writes::RecentSelfWrites& self_writes) {
  // Each pass shortens `folder` by one component, so the loop ends. From "contexts/w/memories/a/b"
  // it removes b, then a if that is now empty, and stops at "contexts/w/memories".
  for (;;) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos || !folder.starts_with(kContextsPrefix)) return;
    if (std::string_view(folder).substr(slash + 1) == kMemoriesName) return;
    auto opened = veltrix::platform::open_beneath(root_fd, folder, O_RDONLY | O_DIRECTORY);
    if (!opened) return;
    Listing listing = list_folder(opened->get(), root / folder);
    // Checked before the path is recorded, so that a folder which stays is not announced as our
    // own change. One that cannot be listed in full counts as not empty.
    if (listing.error || !listing.entries.empty()) return;
    auto parent = veltrix::platform::open_beneath(root_fd, folder.substr(0, slash), O_RDONLY | O_DIRECTORY);
    if (!parent) return;
    self_writes.record(root / folder);
    // AT_REMOVEDIR refuses a folder that is not empty (or no folder) by itself.
    if (::unlinkat(parent->get(), folder.c_str() + slash + 1, AT_REMOVEDIR) != 0) return;
    self_writes.settle(root / folder);
    folder.resize(slash);
  }
}

// Carries out one record and is used once. run() fills folder_path_, root_fd_ and folder_ in that
// order, and the other methods rely on them. The root, the record and the self-write register are
// held by reference and must outlive it.
class Carrier {
 public:
  Carrier(const std::filesystem::path& root, const MemoryMigrationRecord& planned,
          fs::self_writes::RecentSelfWrites& self_writes)
      : root_(root), planned_(planned), self_writes_(self_writes) {}

  MemoryMigrationRecord run() {
    const std::size_t slash = planned_.path.rfind('/');
    if (slash == std::string::npos || std::string_view(planned_.path).substr(slash + 1) != kLegacyName) {
      return failed("not a memory path");
    }
    folder_path_ = planned_.path.substr(0, slash);
    auto root = veltrix::platform::open_folder(root_);
    if (!root) return failed(root.error().message());
    root_fd_ = std::move(*root);
    // Opened again from the root: a folder swapped for a link since the plan fails here.
    auto folder = veltrix::platform::open_beneath(root_fd_.get(), folder_path_, O_RDONLY | O_DIRECTORY);
    if (!folder) return failed(folder.error().message());
    folder_ = std::move(*folder);
    auto file = read_legacy(folder_.get(), root_ / planned_.path);
    if (!file) return failed(std::move(file.error()));
    auto found = classify(folder_.get(), *file);
    if (!found) return failed(std::move(found.error()));
    // Accepted whatever the plan said: an AGENTS.md that turned up since then means the legacy
    // file is left alone, which needs no error.
    if (*found == Outcome::Skipped) return outcome(Outcome::Skipped);
    // The file gained or lost its link-only text since the plan. If a rename was planned and the
    // file is now just the link, it is neither renamed nor removed, and a later run plans it anew.
    if (*found != planned_.outcome) return failed(std::string(kChanged));
    if (*found == Outcome::Renamed) return rename();
    // classify yields three verdicts and the other two have returned, so this one is Dropped.
    return drop(*file);
  }

 private:
  MemoryMigrationRecord outcome(Outcome outcome) const { return {planned_.path, std::nullopt, outcome}; }
  MemoryMigrationRecord failed(std::string error) const { return {planned_.path, std::move(error), Outcome::Failed}; }
  std::filesystem::path in_folder(std::string_view name) const { return root_ / folder_path_ / name; }

  MemoryMigrationRecord rename() {
    // The rename changes two names, one vanishing and one appearing, so both are recorded before
    // it and settled after it.
    self_writes_.record(root_ / planned_.path);
    self_writes_.record(in_folder(kCurrentName));
    reach(MigrationStep::before_rename, planned_.path);
    // classify found the name free, but one may have been created since. The no-replace rename
    // lets the filesystem decide in one step, so such a file is not overwritten.
    auto moved = veltrix::platform::rename_no_replace(folder_.get(), kLegacyName, folder_.get(), kCurrentName);
    if (moved) {
      self_writes_.settle(root_ / planned_.path);
      self_writes_.settle(in_folder(kCurrentName));
      return outcome(Outcome::Renamed);
    }
    struct stat status {};
    // If the legacy file is still there and an AGENTS.md now stands beside it, the rename lost a
    // race and the result is Skipped. If the legacy file is gone, an AGENTS.md beside it proves
    // nothing of the kind and the rename's error is reported.
    if (::fstatat(folder_.get(), std::string(kLegacyName).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (auto beside = agents_md_beside(folder_.get()); beside && *beside) return outcome(Outcome::Skipped);
    }
    return failed(moved.error().message());
  }

  MemoryMigrationRecord drop(const LegacyFile& read) {
    auto beside = agents_md_beside(folder_.get());
    if (!beside) return failed(std::move(beside.error()));
    // With no AGENTS.md beside it, removing the link ends the memory, so its metadata entry goes
    // too. With one, the memory lives on under the same context and sub-path and keeps its entry.
    // Pruning comes first so that an error there returns before the file is touched.
    if (!*beside) {
      auto pruned = prune_memory_meta(root_fd_.get(), root_, planned_.path, self_writes_);
      if (!pruned) return failed("prune memory-meta.yaml: " + pruned.error());
    }
    reach(MigrationStep::before_removal, planned_.path);
    // The file is moved aside and checked before it goes, so that a save landing after
    // the re-check is never removed with the link.
    std::string aside;
    // Starts out as a name collision so that the loop condition holds for the first attempt.
    std::expected<void, SystemError> moved = std::unexpected(SystemError{EEXIST, "rename"});
    self_writes_.record(root_ / planned_.path);
    // Only a taken name is worth another try, with a newly made name each time, at most 8 times.
    // Any other error ends the loop at once.
    for (int attempt = 0; attempt < 8 && !moved && moved.error().code == EEXIST; ++attempt) {
      aside = saved_state::temp_sibling_name(kLegacyName);
      self_writes_.record(in_folder(aside));
      moved = veltrix::platform::rename_no_replace(folder_.get(), kLegacyName, folder_.get(), aside);
    }
    if (!moved) return failed(moved.error().message());
    std::string error(kChanged);
    // Checked under the new name, where a save to CLAUDE.md by path no longer reaches this file. A
    // file that fails the check is not removed but put back below, with kChanged as the error.
    if (holds_the_link(aside, read)) {
      if (::unlinkat(folder_.get(), aside.c_str(), 0) == 0) {
        settle_moved_aside(aside);
        remove_emptied_folders(root_fd_.get(), root_, folder_path_, self_writes_);
        return outcome(Outcome::Dropped);
      }
      error = veltrix::platform::last_system_error("remove", in_folder(aside).string()).message();
    }
    // Again without replacing: if a new CLAUDE.md was saved meanwhile, it stays, and the moved
    // file keeps its temporary name, which the error then tells the user.
    const bool back =
        veltrix::platform::rename_no_replace(folder_.get(), aside, folder_.get(), kLegacyName).has_value();
    settle_moved_aside(aside);
    if (!back) return failed(error + "; the file was kept as " + folder_path_ + "/" + aside);
    return failed(std::move(error));
  }

  // Both names the removal moved the file between, as they are now.
  void settle_moved_aside(const std::string& aside) {
    self_writes_.settle(root_ / planned_.path);
    self_writes_.settle(in_folder(aside));
  }

  // The inode comparison catches an editor that saved by replacing the file, the second reading
  // one that wrote into it in place. Whatever cannot be opened, checked or read answers false,
  // which leads to putting the file back instead of removing it.
  bool holds_the_link(const std::string& aside, const LegacyFile& read) const {
    const int opened = ::openat(folder_.get(), aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) return false;
    const FileDescriptor file(opened);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_dev != read.device || status.st_ino != read.inode) return false;
    auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
    return bytes && veltrix::is_agents_md_pointer(*bytes);
  }

  const std::filesystem::path& root_;
  const MemoryMigrationRecord& planned_;
  fs::self_writes::RecentSelfWrites& self_writes_;
  std::string folder_path_;  // the record's folder, relative to the root
  FileDescriptor root_fd_;
  FileDescriptor folder_;
};

}  // namespace

std::expected<bool, std::string> agents_md_beside(int folder) {
  Listing listing = list_folder(folder, "the memory's folder");
  for (const Entry& entry : listing.entries) {
    if (is_agents_md_name(entry.name)) return true;
  }
  // Comes after the loop on purpose: a match is certain even in a partial listing, while "none"
  // can be claimed only for a complete one.
  if (listing.error) return std::unexpected(listing.error->message());
  return false;
}

std::expected<MemoryMigrationOutcome, std::string> is_pointer_only_file(int folder) {
  // Only a descriptor is known here, so error messages name the bare file instead of a full path.
  return read_and_classify(folder, std::string(kLegacyName));
}

std::vector<MemoryMigrationRecord> migrate_legacy_memories(const std::filesystem::path& root) {
  return Planner(root).plan();
}

MemoryMigrationRecord migrate_one_memory(const std::filesystem::path& root, const MemoryMigrationRecord& planned,
                                         fs::self_writes::RecentSelfWrites& self_writes) {
  // Leaves Renamed and Dropped as the outcomes that reach Carrier; a failed record keeps the
  // plan's error text.
  if (planned.outcome == Outcome::Skipped || planned.outcome == Outcome::Failed) return planned;
  return Carrier(root, planned, self_writes).run();
}

std::vector<MemoryMigrationRecord> run_migration(const std::filesystem::path& root,
                                                 fs::self_writes::RecentSelfWrites& self_writes) {
  std::vector<MemoryMigrationRecord> records = migrate_legacy_memories(root);
  // Replaces each planned record by its final one in place, so order and count stay. Records run
  // one after another, and a failed one does not stop the rest.
  for (MemoryMigrationRecord& record : records) record = migrate_one_memory(root, record, self_writes);
  return records;
}

std::vector<MemoryMigrationRecord> migrate_legacy_memories_for_pr(const std::filesystem::path& root,
                                                                  fs::self_writes::RecentSelfWrites& self_writes) {
  return run_migration(root, self_writes);
}

std::map<std::string, std::string> sorted_outcome_paths(const std::vector<MemoryMigrationRecord>& records) {
  std::map<std::string, std::string> renamed;
  for (const MemoryMigrationRecord& record : records) {
    if (record.outcome != Outcome::Renamed || !record.path.ends_with(kLegacyName)) continue;
    // Cuts the 9 characters of the old name and appends the new one:
    // "contexts/w/memories/a/CLAUDE.md" becomes "contexts/w/memories/a/AGENTS.md".
    std::string now = record.path.substr(0, record.path.size() - kLegacyName.size()) + std::string(kCurrentName);
    renamed.insert_or_assign(record.path, std::move(now));
  }
  return renamed;
}

void report_outcomes(lib::App& app, const std::vector<MemoryMigrationRecord>& records) {
  std::uint32_t dropped = 0;
  for (const MemoryMigrationRecord& record : records) {
    // Stops at the largest value instead of wrapping round to 0.
    if (record.outcome == Outcome::Dropped && dropped < std::numeric_limits<std::uint32_t>::max()) ++dropped;
  }
  std::filesystem::path profile_folder;
  if (auto runtime = app.state<sync::ManagedSyncRuntime>()) {
    // `held` lives only to the end of this if statement. The path is copied out so that the calls
    // below run after it is released.
    if (auto held = runtime->lock()) profile_folder = (*held)->targets_path.parent_path();
  }
  if (!profile_folder.empty()) integration::record_removed_link_memories(app, profile_folder, dropped);
  std::vector<ipc::dto::sync_events::SyncEvent> events;
  events.reserve(records.size());
  for (const MemoryMigrationRecord& record : records) {
    if (record.error) veltrix::platform::log_warn(kLogTarget, "memory migration of {} failed: {}", record.path, *record.error);
    // Every record becomes an event, skipped and failed ones included.
    events.push_back({ipc::dto::sync_events::MemoryMigrated{record.path, record.outcome, record.error}});
  }
  (void)sync::log::log_and_emit_all(app, std::move(events));
}

void set_step_hook(std::function<void(MigrationStep, std::string_view path)> hook) { step_hook() = std::move(hook); }

}  // namespace veltrix_lib::data_folder::memory_rename
