#pragma once
// Durable copies of the user's edits while a pull has them off the disk: each edit the
// pull reverts is first written to "pull-kept/<UTC stamp>/<path>" in the user's state
// folder ($XDG_STATE_HOME/com.veltrix.app), readable by this user only. Once every edit
// is back on disk the folder goes; otherwise (a crash, an edit that could not be put
// back) it stays and says where each edit lies. Beside the copies, ".veltrix-pull/"
// records the pull's progress before anything is reverted: HEAD at the start, each
// kept file's version at that HEAD ("base/<path>") and whether its edit is merged back
// once main is in, so that the edits of a pull cut short can be merged onto the main
// that the clone holds by then. Blocking; one per pull.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_pull.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::pr::pull {

// One file a pull takes off the disk, as recorded before the revert: whether the user's
// side exists (a deletion has none), its version at the recorded HEAD (none: HEAD lacks
// it) and whether the edit comes back over a newer main (merged) or only while HEAD has
// not moved (given up for main's version, or differing from main in line endings only).
struct KeptFile {
  std::string path;
  bool mine = true;
  std::optional<std::string> base;
  bool merge = true;
};

// What a stamped folder says of its pull: the HEAD it started from and its files; none
// for a folder without a record (an earlier version's, or a pull cut short before it
// reverted anything).
struct KeptRecord {
  std::string head;
  std::vector<KeptFile> files;
};

class KeptEdits {
 public:
  // `base` holds the stamped folders; empty: the user's state folder's "pull-kept".
  explicit KeptEdits(std::filesystem::path base = {});
  KeptEdits(const KeptEdits&) = delete;
  KeptEdits& operator=(const KeptEdits&) = delete;

  // Writes `bytes` as the copy of the data-relative `path` (replacing an earlier copy)
  // and flushes it; the edit counts as off the disk until `back`. Fails with "keep copy
  // <file>: <error>".
  std::expected<void, std::string> keep(std::string_view path, std::string_view bytes);
  // Adds `files` to the folder's record of a pull that started at `head` (the first
  // call's head stays), with their base versions, and flushes it: due before the first
  // revert of any of them. A path recorded again keeps its first entry. Fails with
  // "record pull progress <file>: <error>".
  std::expected<void, std::string> record(std::string_view head, const std::vector<KeptFile>& files);
  // The edit of `path` is on disk again (merged, restored, healed or given up for
  // `main`'s version); nothing for a path never kept.
  void back(std::string_view path);
  // Marks every kept edit as back: none was taken off the disk.
  void all_back();

  // With every edit back, removes the folder and answers none; else removes the copies
  // of the edits that are back, logs "pr_pull_main: kept <path> in <file>" for each edit
  // still off the disk and answers the folder.
  std::optional<std::filesystem::path> settle();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::expected<void, std::string> open_folder();

  std::filesystem::path base_;
  std::filesystem::path folder_;  // empty until the first copy
  std::expected<void, std::string> write_record();

  std::set<std::string> copied_;
  std::set<std::string> off_disk_;
  KeptRecord record_;
};

// The stamped folders beneath `base` (empty: the user's state folder's "pull-kept"): the
// sets of edits that a pull could not put back, or that a crashed pull left, in name
// order. None when the base is missing; "read <folder>: <error>" when it cannot be
// listed, never "none left", so no pull runs over edits it could not see.
std::expected<std::vector<std::filesystem::path>, std::string> leftover_kept_sets(
    const std::filesystem::path& base = {});

// The record of the stamped folder `folder`; none without one. Fails with "read pull
// progress <file>: <error>" when it cannot be read or decoded.
std::expected<std::optional<KeptRecord>, std::string> read_kept_record(const std::filesystem::path& folder);

// The user's copy of `path` in `folder`: its bytes, none when the folder holds none.
std::expected<std::optional<std::string>, std::string> read_kept_copy(const std::filesystem::path& folder,
                                                                      std::string_view path);

// The data-relative paths of the copies in `folder`, in name order, the record left out;
// "read <folder>: <error>" when a folder below cannot be listed.
std::expected<std::vector<std::string>, std::string> kept_copy_paths(const std::filesystem::path& folder);

// The oldest set beneath `base` (empty: the user's state folder's "pull-kept"), its
// files named from its record, or from its copies when it has none (then not
// restorable); none when no set is left.
// Fails as `leftover_kept_sets` and `kept_copy_paths` do.
std::expected<std::optional<ipc::dto::pr::PrKeptEditsDto>, std::string> unfinished_kept_edits(
    const std::filesystem::path& base = {});

struct KeptRestore {
  std::vector<std::string> restored;
  std::vector<std::string> conflicts;  // conflict markers, or the user's side over main's deletion
};

// Brings the edits of the recorded set `folder` back into the clone at `root`, as the
// pull would have: with HEAD where the pull started, each edit is written back over
// the reverted file; after HEAD moved, each merged edit is merged three-way onto the
// file as main has it now (base: the recorded version), and an edit given up for
// main's version stays given up. An edit already back is left alone, and a file
// changed since the revert is never overwritten: it is merged, or listed as a conflict.
// Removes the folder once every file is done. Fails, keeping the folder, with "These
// edits were kept without a record of their pull: copy them back by hand.", the
// record's, read, merge and write texts.
std::expected<KeptRestore, std::string> restore_kept_edits(const git::GitRunner& git,
                                                           const std::filesystem::path& root,
                                                           fs::self_writes::RecentSelfWrites& self_writes,
                                                           const std::filesystem::path& folder);

// "An earlier pull did not finish: your edits are kept in <folder>. Copy them back into
// the data folder, then delete that folder, before pulling again."
std::string unfinished_pull_text(const std::filesystem::path& folder);

}  // namespace veltrix_lib::pr::pull
