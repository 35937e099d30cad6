#pragma once
// The deployable sources of a context and what a target holds of them: which file
// belongs to which artifact, the walk of a context's folder, whether a source may be
// installed or its copies withdrawn, and the native-layout copies a target holds.
// Everything here reads. Data-folder files are read beneath the data root without
// following a link, and only regular files are opened, so a committed link or FIFO is
// never followed or read; target copies are read the same way.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/sync/content_memo.hpp"
#include "app/sync/source_reads.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/distribution.hpp"

namespace veltrix_lib::sync::scan {

using veltrix::sync::FileObservation;
using veltrix::sync::KeySet;
using veltrix::sync::ObservationMap;

// The artifact of `context` ("global" for the built-in one) that the context-relative
// `key` belongs to: skills/<name>/... a skill; commands/<name>.md and agents/<name>.md
// (one level) a command or agent; memories/[<sub>/]AGENTS.md a memory. Split at "/"
// only, first pieces compared byte for byte; none for any other key, and for one with
// an empty, "." or ".." piece or a piece that is not deployable (`is_deployable_component`).
std::optional<veltrix::model::ArtifactId> classify_source_path(std::string_view context, std::string_view key);

// Whether `classify_source_path(context, key)` gives exactly `artifact`.
bool path_belongs_to(std::string_view context, const veltrix::model::ArtifactId& artifact, std::string_view key);

struct ContextScan {
  KeySet draft_keys;            // commands, agents and memories that are drafts
  KeySet draft_skill_prefixes;  // "skills/<name>/" of each skill whose SKILL.md is a draft
  ObservationMap sources;       // every deployable source with its observation
  KeySet legacy_memory_keys;    // memories/[<sub>/]AGENTS.md of each folder holding a CLAUDE.md
  content_memo::SourcesSeen seen;
  friend bool operator==(const ContextScan&, const ContextScan&) = default;
};

// The bytes of the sources a walk read (those the content memo did not answer), by key.
using WalkedBytes = std::map<std::string, std::string, std::less<>>;

// Walks contexts/<context> of `data_root`: a missing context folder, or one that is a
// link or no folder, gives the empty scan. Links, FIFOs and names that cannot reach a
// target are passed over; a folder below skills/ without a regular SKILL.md is not
// walked. Fails with "stat <path>: …", "read_dir <folder>: …" or "read <path>: …" and
// gives nothing partial. With `bytes`, also hands out what it read of each source (none
// after a failure), so the reading that judges the source needs no second read of it.
std::expected<ContextScan, std::string> scan_context_dir(const std::filesystem::path& data_root,
                                                         std::string_view context, WalkedBytes* bytes = nullptr);

// Whether `<folder>/SKILL.md` is a regular file (a link there is none). Missing gives
// false; another failure "stat <path>: …".
std::expected<bool, std::string> is_skill_folder(const std::filesystem::path& folder);

// The bytes to install for `key`, once the source is known installable. Fails with "The
// source is not a deployable artifact", the texts of `memory_keeps_claude_md`, "The
// memory still has its CLAUDE.md; its installed copies are kept as they are", "read
// source: …", "read source SKILL.md: …" (a skill's other files are judged by their
// SKILL.md), "The source is not valid UTF-8" or "The source is invalid; its last valid
// installation is preserved: " and the validation's message.
// Each failure carries its kind: the validity refusals `invalid_source`, the kept memory
// `policy`, a source (or its SKILL.md) gone since the listing `source_gone`, another read
// failure its system code's kind.
SourceRead read_source(const std::filesystem::path& data_root, std::string_view context, std::string_view key);

// A read the scope's last reader will make of `key` through `read_source_last`, named
// once per read; the reading goes with the last of them.
void expect_last_read(const std::filesystem::path& data_root, std::string_view context, std::string_view key);
SourceRead read_source_last(const std::filesystem::path& data_root, std::string_view context, std::string_view key);

inline constexpr std::string_view kNotUtf8Source = "The source is not valid UTF-8";
inline constexpr std::string_view kInvalidKept = "The source is invalid; its last valid installation is preserved: ";
inline constexpr std::string_view kInvalidNeverDeployed = "The source is invalid and was never deployed here: ";

// A validity refusal of `read_source` told for a target that holds no copy of the
// source: the same finding, without the promise of a kept copy. Other texts stay.
std::string never_deployed(std::string_view refusal);

// `read_source` for each of `keys`, the reads spread over threads; `take(i, answer)`
// gets the answer for keys[i] on the calling thread, in order. With `walked`, a key's
// bytes are taken out of it when the walk just read them instead of reading the file
// again (the SKILL.md that judges a skill's other file is still read).
void read_sources(const std::filesystem::path& data_root, std::string_view context,
                  const std::vector<std::string>& keys,
                  const std::function<void(std::size_t, const SharedRead&)>& take, WalkedBytes* walked = nullptr);

// For memories/…AGENTS.md keys of 18 bytes or more: whether the memory's folder holds
// an entry named exactly CLAUDE.md (a missing folder: false). False for other keys.
// Fails with "inspect source: …".
std::expected<bool, std::string> memory_keeps_claude_md(const std::filesystem::path& data_root,
                                                        std::string_view context, std::string_view key);

// Success when the copies of `key` may be withdrawn: its artifact's file is gone, or it
// is present and installable. Fails with "Unknown source", "inspect source: …",
// "Invalid source path", or the texts of `memory_keeps_claude_md` and `read_source`.
std::expected<void, CopyFailure> inspect_source(const std::filesystem::path& data_root, std::string_view context,
                                                std::string_view key);

// What one observation knows of a target: its root, the context's kind, the target's
// worktree folder names, whether a skill folder must hold SKILL.md, and each folder's
// listing, read once per observation.
class CopyResolution {
 public:
  CopyResolution(std::filesystem::path root, std::string_view context, std::vector<std::string> worktree_dirs,
                 bool skill_folder_check);

  enum class Mark { folder, link, regular, other };
  using Listing = std::unordered_map<std::string, Mark>;

  const std::filesystem::path& root() const { return root_; }
  bool global() const { return global_; }
  const std::vector<std::string>& worktree_dirs() const { return worktree_dirs_; }
  bool skill_folder_check() const { return skill_folder_check_; }

  // The listing of `folder` (relative to the root, "/"-joined), read on first use.
  // Fails with "read_dir <folder>: …" or the text of an entry that cannot be read.
  std::expected<const Listing*, std::string> listing(const std::string& folder);

 private:
  std::filesystem::path root_;
  bool global_ = false;
  std::vector<std::string> worktree_dirs_;
  bool skill_folder_check_ = false;
  std::map<std::string, Listing> listings_;
};

// The copy at `target_relative` as it lies on disk, or none: names are looked up
// exactly; a link, a folder or another non-regular file at the copy's place, a link or
// a skip-named folder (node_modules, .git, … ignoring ASCII case) on the way, and in a
// named context a worktree folder or a folder holding .git (outside agent-tool
// folders) give none. Fails with the listing's texts or `is_skill_folder`'s.
std::expected<std::optional<std::filesystem::path>, std::string> resolve_copy_path(
    CopyResolution& resolution, const std::filesystem::path& target_relative);

// Adds `key` with the hash and time of `file`, a regular file opened without following
// a link and non-blocking; anything else adds nothing. Fails with "read <path>: …" or
// "stat <path>: …".
std::expected<void, std::string> observe_target_file(const std::filesystem::path& file, std::string_view key,
                                                     ObservationMap& copies);

// The native-layout copies of `keys` that `target_root` holds; a root that is no folder
// gives none. Fails with the first failure of resolution or reading.
std::expected<ObservationMap, std::string> observe_copies(const std::filesystem::path& target_root,
                                                          std::string_view context,
                                                          const std::vector<std::string>& worktree_dirs,
                                                          const KeySet& keys, bool skill_folder_check);

// The same for one key.
std::expected<ObservationMap, std::string> context_source_paths(const std::filesystem::path& target_root,
                                                                std::string_view context,
                                                                const std::vector<std::string>& worktree_dirs,
                                                                std::string_view key, bool skill_folder_check);

namespace testing {
// Runs once a context's listing is done, before any source of it is read; empty in the
// application.
inline std::function<void(std::string_view context)> after_listing;
}  // namespace testing

}  // namespace veltrix_lib::sync::scan
