/*
 * Stores a user's edits outside the clone while a pull has them reverted, and brings them back
 * later if that pull was cut short. `KeptEdits` is the writing side: copies and the record go to
 * one stamped folder, a set in memory tracks which edits are still off the disk, and `settle`
 * removes the folder or trims it to that set. The free functions are the reading side and work
 * from the folder alone, so another process can use them. `restore_kept_edits` joins the two: it
 * compares the recorded head with the clone's and then decides file by file between writing back,
 * deleting, merging and reporting a conflict.
 */
#include "app/pr/pull_kept.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <expected>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/data/data_files.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/merge_file.hpp"
#include "app/git/revisions.hpp"
#include "core/record/list_text.hpp"
#include "core/record/record.hpp"
#include "core/uuid.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::pull {
namespace {

// The record as written: the base versions lie beside it, not in it.
struct KeptFileText {
  std::string path;
  bool mine = true;
  // A promise that the base file was written: `read_kept_record` fails when this is true and the
  // file is missing.
  bool base = false;
  bool merge = true;
};

// The stored shape of `KeptRecord`: it has a flag where that one holds the base's bytes.
// `write_record` and `read_kept_record` convert between them.
struct KeptRecordText {
  // Reading refuses any value but 1, so a new format has to change this, `write_record` and that
  // check together.
  std::uint32_t version = 1;
  std::string head;
  std::vector<KeptFileText> files;
};

}  // namespace
}  // namespace veltrix_lib::pr::pull

namespace veltrix::record {
template <>
inline const auto record_of<veltrix_lib::pr::pull::KeptFileText> = record(
    "KeptFileText", "veltrix_lib::pr::pull", doc(" One file a pull took off the disk."),
    field("path", &veltrix_lib::pr::pull::KeptFileText::path, " Data-relative."),
    field("mine", &veltrix_lib::pr::pull::KeptFileText::mine, " The user's side exists (not a deletion)."),
    field("base", &veltrix_lib::pr::pull::KeptFileText::base, " The file existed at the recorded HEAD."),
    field("merge", &veltrix_lib::pr::pull::KeptFileText::merge, " The edit is merged back over a newer main."));
template <>
inline const auto record_of<veltrix_lib::pr::pull::KeptRecordText> = record(
    "KeptRecordText", "veltrix_lib::pr::pull", doc(" A pull's progress, written before its first revert."),
    field("version", &veltrix_lib::pr::pull::KeptRecordText::version, " The record's format; 1."),
    field("head", &veltrix_lib::pr::pull::KeptRecordText::head, " HEAD when the pull started."),
    field("files", &veltrix_lib::pr::pull::KeptRecordText::files, " The files taken off the disk."));
}  // namespace veltrix::record

namespace veltrix_lib::pr::pull {
namespace {

// Lies among the user's copies in the stamped folder, which is why `kept_copy_paths` has to skip
// it.
constexpr std::string_view kRecordFolder = ".veltrix-pull";
constexpr std::string_view kRecordFile = "pull.json";
// Repeats the data-relative paths below it: the base of "a/b.txt" is ".veltrix-pull/base/a/b.txt".
constexpr std::string_view kBaseFolder = "base";

constexpr const char* kLogModule = "veltrix_lib::pr::pull";

std::string error_text(int code) { return std::system_category().message(code); }

// The zero-padded fields run from year down to second, so name order is time order for stamps of
// different seconds. `unfinished_kept_edits` relies on that when it takes the first sorted folder
// as the oldest.
std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  const std::size_t size = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(text, size);
}

// Plain components only: the path came from git, but it still names a file of ours.
bool plain_relative(std::string_view path) {
  // Appending an absolute path with `operator/` would replace the folder in front of it.
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  // `<=` gives a trailing slash one more round: in "a/" the second part starts at 2, is empty and
  // is refused. In "a/b" the parts end at 1 and 3, then `start` is 4 and the loop stops.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// A folder that exists already is no error to `create_directories`, so this can run before each
// write. The mode is set on `folder` itself, not on parents made on the way.
std::expected<void, std::string> make_folders(const std::filesystem::path& folder) {
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed) return std::unexpected(failed.message());
  ::chmod(folder.c_str(), 0700);
  return {};
}

// `bytes` as `file` through a flushed temporary sibling, then the folder flushed.
std::expected<void, std::string> write_durably(const std::filesystem::path& file, std::string_view bytes) {
  if (auto made = make_folders(file.parent_path()); !made) return made;
  // A sibling of the target, so the rename stays within one file system and swaps the content in
  // one step: a reader finds the old bytes or the new ones, not a part.
  const std::filesystem::path staging = file.parent_path() / (".keep-" + veltrix::random_uuid_v4());
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_text(errno));
  veltrix::platform::FileDescriptor out(fd);
  auto written = veltrix::platform::write_all(out.get(), bytes);
  // Flushed before the rename, or a crash could leave the final name on a file whose bytes had not
  // reached the disk.
  if (written) written = veltrix::platform::sync_to_disk(out.get());
  if (!written || ::rename(staging.c_str(), file.c_str()) != 0) {
    // Read before `unlink` can change `errno`, which belongs to the rename only when the write and
    // the flush succeeded.
    const int code = written ? errno : written.error().code;
    ::unlink(staging.c_str());
    return std::unexpected(error_text(code));
  }
  // The new name is an entry of the folder and needs a flush of its own. A failure here is
  // reported although the file is already in place.
  if (auto flushed = veltrix::platform::sync_folder(file.parent_path()); !flushed) {
    return std::unexpected(error_text(flushed.error().code));
  }
  return {};
}

// The regular file `file` (no link followed): its bytes, none when nothing is there.
std::expected<std::optional<std::string>, std::string> read_plain(const std::filesystem::path& file) {
  // A link as the last component makes the open fail, so it is answered as an error and not as a
  // missing file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing parent folder gives ENOENT too, so a stamped folder without a record folder reads
    // as having no record.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(error_text(errno));
  }
  veltrix::platform::FileDescriptor in(fd);
  auto bytes = veltrix::platform::read_to_end(in.get(), 0);
  if (!bytes) return std::unexpected(error_text(bytes.error().code));
  return std::optional<std::string>(std::move(*bytes));
}

std::filesystem::path record_folder(const std::filesystem::path& folder) { return folder / std::string(kRecordFolder); }

// None when the platform reports no such folder. `leftover_kept_sets` takes that as an empty list,
// while `open_folder` fails, because there is no place to keep an edit.
std::optional<std::filesystem::path> default_base() {
  auto state = veltrix::platform::known_folder(veltrix::platform::KnownFolder::local_app_data);
  if (!state) return std::nullopt;
  return *state / "com.veltrix.app" / "pull-kept";
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> leftover_kept_sets(const std::filesystem::path& base) {
  std::optional<std::filesystem::path> folder = base;
  if (base.empty()) folder = default_base();
  std::vector<std::filesystem::path> sets;
  if (!folder) return sets;
  std::error_code error;
  std::filesystem::directory_iterator it(*folder, error);
  if (error == std::errc::no_such_file_or_directory) return sets;
  for (std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code ignored;  // an entry gone since the listing is no set
    // `is_directory` follows links, so the second test is the one that leaves out a link to a
    // folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) sets.push_back(it->path());
  }
  // A failed `increment` ends the loop like the end of the listing does; this check keeps a
  // half-read folder from passing for the full list.
  if (error) return std::unexpected("read " + folder->string() + ": " + error.message());
  std::ranges::sort(sets);
  return sets;
}

// All or nothing: one bad path or one missing base fails the whole record, so a restore does not
// start on a partial list.
std::expected<std::optional<KeptRecord>, std::string> read_kept_record(const std::filesystem::path& folder) {
  const std::filesystem::path record_file = record_folder(folder) / std::string(kRecordFile);
  const auto failure = [&](const std::string& why) {
    return std::unexpected("read pull progress " + record_file.string() + ": " + why);
  };
  auto bytes = read_plain(record_file);
  if (!bytes) return failure(bytes.error());
  if (!*bytes) return std::optional<KeptRecord>();
  auto text = veltrix::record::decode_text<KeptRecordText>(**bytes);
  if (!text) return failure(text.error());
  if (text->version != 1) return failure("written by a newer version");
  KeptRecord record{std::move(text->head), {}};
  for (KeptFileText& entry : text->files) {
    // Checked again after decoding, because the path is appended to the folders here and to the
    // clone's root during a restore.
    if (!plain_relative(entry.path)) return failure(error_text(EINVAL));
    KeptFile file{std::move(entry.path), entry.mine, std::nullopt, entry.merge};
    if (entry.base) {
      auto base = read_plain(record_folder(folder) / std::string(kBaseFolder) / file.path);
      if (!base) return failure(base.error());
      // Must not be read as "no base": the restore would then merge against an empty text and take
      // the whole file for an addition on both sides.
      if (!*base) return failure("the base version of " + file.path + " is missing");
      file.base = std::move(**base);
    }
    record.files.push_back(std::move(file));
  }
  return std::optional<KeptRecord>(std::move(record));
}

std::expected<std::optional<std::string>, std::string> read_kept_copy(const std::filesystem::path& folder,
                                                                      std::string_view path) {
  if (!plain_relative(path)) return std::unexpected(error_text(EINVAL));
  return read_plain(folder / std::string(path));
}

std::expected<std::vector<std::string>, std::string> kept_copy_paths(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  auto it = std::filesystem::recursive_directory_iterator(folder, error);
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Skipped at the top level only, so a folder of the same name further down still counts as the
    // user's. Without the call below, the next increment would descend into it.
    if (it.depth() == 0 && it->path().filename() == kRecordFolder) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code ignored;  // an entry gone since the listing is no copy
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
      // Relative to `folder` and with "/" separators, the form that `read_kept_copy` takes.
      paths.push_back(it->path().lexically_relative(folder).generic_string());
    }
  }
  if (error) {
    // The iterator is at its end after a failure; the folder it could not enter is unnamed.
    return std::unexpected("read " + folder.string() + ": " + error.message());
  }
  std::ranges::sort(paths);
  return paths;
}

// An unreadable record does not fail the call: it is logged and the copies are listed instead, so
// the user still learns where the edits lie.
std::expected<std::optional<ipc::dto::pr::PrKeptEditsDto>, std::string> unfinished_kept_edits(
    const std::filesystem::path& base) {
  auto listed = leftover_kept_sets(base);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const std::vector<std::filesystem::path>& left = *listed;
  if (left.empty()) return std::nullopt;
  // Starts as not restorable; a decoded record turns that on, since `restore_kept_edits` refuses a
  // folder without one.
  ipc::dto::pr::PrKeptEditsDto kept{left.front().string(), {}, false};
  auto record = read_kept_record(left.front());
  if (record && *record) {
    kept.restorable = true;
    // Names the user's deletions as well, which have no copy for a listing to find.
    for (const KeptFile& file : (*record)->files) kept.files.push_back(file.path);
  } else {
    if (!record) veltrix::platform::log_warn(kLogModule, "{}", record.error());
    auto copies = kept_copy_paths(left.front());
    if (!copies) return std::unexpected(std::move(copies.error()));
    kept.files = std::move(*copies);
  }
  return kept;
}

namespace {

namespace data_files = commands::data_files;

// The file beneath the clone's root: its bytes, or none when nothing is there.
std::expected<std::optional<std::string>, std::string> read_in_clone(const std::filesystem::path& root,
                                                                     const std::string& path) {
  auto bytes = data_files::read(root, path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().code == ENOENT) return std::optional<std::string>();
  return std::unexpected("read " + (root / path).string() + ": " + data_files::error_text(bytes.error().code));
}

std::expected<void, std::string> write_in_clone(const std::filesystem::path& root,
                                                fs::self_writes::RecentSelfWrites& self_writes,
                                                const std::string& path, std::string_view bytes) {
  // `record` comes before the write and `settle` after it has succeeded; a failed write returns
  // between the two. The deletion in `restore_kept_edits` keeps the same order.
  self_writes.record(root / path);
  if (auto written = data_files::write(root, path, bytes); !written) {
    return std::unexpected("write " + (root / path).string() + ": " +
                           data_files::error_text(written.error().error.code));
  }
  self_writes.settle(root / path);
  return {};
}

}  // namespace

// Takes the cases for each file in a fixed order: given up, deleted by the user, already back,
// written back as it was, merged. Later cases rely on the earlier ones having left the loop; the
// merge, for instance, needs both a current file and a copy. An error returns at once, with the
// files before it already handled.
std::expected<KeptRestore, std::string> restore_kept_edits(const git::GitRunner& git,
                                                           const std::filesystem::path& root,
                                                           fs::self_writes::RecentSelfWrites& self_writes,
                                                           const std::filesystem::path& folder) {
  auto record = read_kept_record(folder);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) {
    return std::unexpected(std::string("These edits were kept without a record of their pull: copy them back by hand."));
  }
  // Looked up before the loop, so a failure here leaves the clone as it was.
  auto head = git::head_commit(git, root);
  if (!head) return std::unexpected("HEAD of the data folder could not be read: " + head.error().message);
  const bool moved = *head != (*record)->head;
  KeptRestore done;
  for (const KeptFile& file : (*record)->files) {
    // Given up for main's version, or equal to it but for line endings: main is in now.
    if (!file.merge && moved) continue;
    // The outer value tells whether the read worked, the inner one whether the file is there; the
    // cases below treat a missing file as deleted.
    auto current = read_in_clone(root, file.path);
    if (!current) return std::unexpected(std::move(current.error()));
    if (!file.merge) {
      // HEAD never moved, so the revert left HEAD's version; anything else is newer.
      auto shown = git::git_cat_file_batch(git, root, "HEAD", {file.path});
      if (!shown) return std::unexpected("read " + file.path + " at HEAD: " + shown.error().message);
      const auto found = shown->find(file.path);
      // A path missing from the answer and one listed without bytes both become none, which then
      // equals a file missing from the disk.
      const std::optional<std::string> at_head = found == shown->end() ? std::nullopt : found->second;
      if (*current != at_head) {
        done.conflicts.push_back(file.path);
        continue;
      }
    }
    if (!file.mine) {
      // The user deleted it: deleted again unless main changed it since.
      if (!*current) continue;
      // The recorded base is the text the user deleted, so only that text is deleted again: with
      // base "a" and "b" on disk the file stays and is listed as a conflict. An entry without
      // `merge` was compared with HEAD above instead.
      if (file.base && **current != *file.base && file.merge) {
        done.conflicts.push_back(file.path);
        continue;
      }
      self_writes.record(root / file.path);
      // ENOENT means the file went away after it was read, which is the result wanted here.
      if (auto removed = data_files::remove(root, file.path); !removed && removed.error().code != ENOENT) {
        return std::unexpected("remove " + (root / file.path).string() + ": " +
                               data_files::error_text(removed.error().code));
      }
      self_writes.settle(root / file.path);
      done.restored.push_back(file.path);
      continue;
    }
    auto mine = read_kept_copy(folder, file.path);
    if (!mine) return std::unexpected("read " + (folder / file.path).string() + ": " + mine.error());
    if (!*mine) continue;  // put back before the pull ended
    // With `merge` set, a file that an earlier call wrote back unchanged before failing lands here
    // and counts as restored without another write.
    if (*current == *mine) {
      done.restored.push_back(file.path);
      continue;
    }
    if (!*current || !file.merge) {
      // main deleted it (listed for the resolver, as the pull does), or HEAD never moved.
      if (auto written = write_in_clone(root, self_writes, file.path, **mine); !written) return std::unexpected(written.error());
      // All three are needed: the file is gone, HEAD has moved, and the recorded HEAD had the
      // file. A file the user had newly added has no base, so its absence is no deletion by main
      // and it counts as restored.
      const bool deleted_by_main = !*current && moved && file.base;
      (deleted_by_main ? done.conflicts : done.restored).push_back(file.path);
      continue;
    }
    // harmless: `base` is the kept record's text, not a git answer; none when HEAD lacked the file.
    auto merged = git::merge_temporaries(git, "veltrix-merge", "main", file.base.value_or(std::string()), **current,
                                         **mine);
    if (!merged) return std::unexpected(std::move(merged.error()));
    // Written with conflicts too; their number only picks the list. With base "a", main "b" and
    // the user's "c" the changes collide and the path is a conflict; with main still at "a" the
    // result is "c" and it is restored.
    if (auto written = write_in_clone(root, self_writes, file.path, merged->bytes); !written) {
      return std::unexpected(written.error());
    }
    (merged->conflicts > 0 ? done.conflicts : done.restored).push_back(file.path);
  }
  // The early returns above skip this, so the folder outlives a failed restore. An error of the
  // removal itself does not turn the result into a failure.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return done;
}

std::string unfinished_pull_text(const std::filesystem::path& folder) {
  return "An earlier pull did not finish: your edits are kept in " + folder.string() +
         ". Copy them back into the data folder, then delete that folder, before pulling again.";
}

KeptEdits::KeptEdits(std::filesystem::path base) : base_(std::move(base)) {}

// Called first by both `keep` and `record`, and does its work once: a pull with nothing to keep
// makes no folder, and copies and record share the same one.
std::expected<void, std::string> KeptEdits::open_folder() {
  if (!folder_.empty()) return {};
  if (base_.empty()) {
    auto base = default_base();
    if (!base) return std::unexpected(veltrix::platform::unreported_text(veltrix::platform::KnownFolder::local_app_data));
    base_ = std::move(*base);
  }
  if (auto made = make_folders(base_); !made) return made;
  const std::string stamp = utc_stamp();
  // `mkdir` itself tests whether the name is free, so two pulls in the same second get different
  // folders. The names tried are the stamp, then the stamp with "-2" up to "-999".
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path candidate = base_ / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      folder_ = std::move(candidate);
      return {};
    }
    // Another name helps only when this one is taken; other errors end the search.
    if (errno != EEXIST) return std::unexpected(error_text(errno));
  }
  return std::unexpected(error_text(EEXIST));
}

std::expected<void, std::string> KeptEdits::keep(std::string_view path, std::string_view bytes) {
  // Reads `folder_` when it is called, so the message names the base folder as long as no stamped
  // one is open.
  const auto failure = [&](const std::string& why) {
    return std::unexpected("keep copy " + (folder_.empty() ? base_ : folder_).string() + "/" + std::string(path) +
                           ": " + why);
  };
  if (auto opened = open_folder(); !opened) return failure(opened.error());
  if (!plain_relative(path)) return failure(error_text(EINVAL));
  if (auto written = write_durably(folder_ / std::string(path), bytes); !written) return failure(written.error());
  // Reached once the copy is flushed, so a failed `keep` leaves both sets as they were. `copied_`
  // says which files `settle` may unlink, `off_disk_` which edits are still owed to the user.
  copied_.insert(std::string(path));
  off_disk_.insert(std::string(path));
  return {};
}

std::expected<void, std::string> KeptEdits::record(std::string_view head, const std::vector<KeptFile>& files) {
  const auto failure = [&](const std::string& why) {
    return std::unexpected("record pull progress " + record_folder(folder_.empty() ? base_ : folder_).string() +
                           ": " + why);
  };
  // Comes before `open_folder`, so an empty call leaves no folder behind.
  if (files.empty()) return {};
  if (auto opened = open_folder(); !opened) return failure(opened.error());
  if (record_.head.empty()) record_.head = std::string(head);
  for (const KeptFile& file : files) {
    if (!plain_relative(file.path)) return failure(error_text(EINVAL));
    // The first entry's base belongs to the head kept in `record_`, so a later entry for the same
    // path must not replace it.
    const bool known = std::ranges::any_of(record_.files, [&](const KeptFile& kept) { return kept.path == file.path; });
    if (known) continue;
    if (file.base) {
      const std::filesystem::path copy = record_folder(folder_) / std::string(kBaseFolder) / file.path;
      // The base is on disk before the record that refers to it: a crash between the two leaves an
      // unused file, not a record that cannot be read.
      if (auto written = write_durably(copy, *file.base); !written) return failure(written.error());
    }
    record_.files.push_back(file);
    // A deletion has no bytes to pass to `keep`, so it is counted as off the disk here.
    if (!file.mine) off_disk_.insert(file.path);
  }
  return write_record();
}

// Rewrites the whole record from memory, and the rename in `write_durably` leaves either the
// previous record or the new one after a crash. Needs `folder_` to be set, which both callers
// ensure.
std::expected<void, std::string> KeptEdits::write_record() {
  KeptRecordText text{1, record_.head, {}};
  for (const KeptFile& file : record_.files) {
    text.files.push_back(KeptFileText{file.path, file.mine, file.base.has_value(), file.merge});
  }
  const std::filesystem::path file = record_folder(folder_) / std::string(kRecordFile);
  if (auto written = write_durably(file, veltrix::record::to_json_text(text)); !written) {
    return std::unexpected("record pull progress " + file.string() + ": " + written.error());
  }
  return {};
}

void KeptEdits::back(std::string_view path) { off_disk_.erase(std::string(path)); }

void KeptEdits::all_back() { off_disk_.clear(); }

std::optional<std::filesystem::path> KeptEdits::settle() {
  if (folder_.empty()) return std::nullopt;
  if (off_disk_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Lets `folder` stop naming what was removed, and a later `keep` open a new folder.
    folder_.clear();
    return std::nullopt;
  }
  for (const std::string& path : copied_) {
    // Unlinked before the record is trimmed: after a crash in between, an entry with `merge` set
    // has no copy, and the restore passes over it.
    if (!off_disk_.contains(path)) ::unlink((folder_ / path).c_str());
  }
  // A folder that had no record must not gain an empty one, which would make it look restorable.
  if (!record_.files.empty()) {
    // With "a" and "b" recorded and only "a" back, the record is rewritten with "b" alone.
    std::erase_if(record_.files, [&](const KeptFile& file) { return !off_disk_.contains(file.path); });
    if (auto written = write_record(); !written) veltrix::platform::log_warn(kLogModule, "{}", written.error());
  }
  for (const std::string& path : off_disk_) {
    veltrix::platform::log_warn(kLogModule, "pr_pull_main: kept {} in {}", path, (folder_ / path).string());
  }
  return folder_;
}

}  // namespace veltrix_lib::pr::pull
