#pragma once
// Durable copies of the user's edits while a pull has them off the disk: each edit the
// pull reverts is first written to "pull-kept/<UTC stamp>/<path>" in the user's state
// folder ($XDG_STATE_HOME/com.veltrix.app), readable by this user only. Once every edit
// is back on disk the folder goes; otherwise (a crash, an edit that could not be put
// back) it stays and says where each edit lies. Blocking; one per pull.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::pr::pull {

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
  std::set<std::string> copied_;
  std::set<std::string> off_disk_;
};

// The stamped folders beneath `base` (empty: the user's state folder's "pull-kept"): the
// sets of edits that a pull could not put back, or that a crashed pull left, in name
// order. None when the base is missing or cannot be read.
std::vector<std::filesystem::path> leftover_kept_sets(const std::filesystem::path& base = {});

// "An earlier pull did not finish: your edits are kept in <folder>. Copy them back into
// the data folder, then delete that folder, before pulling again."
std::string unfinished_pull_text(const std::filesystem::path& folder);

}  // namespace veltrix_lib::pr::pull
