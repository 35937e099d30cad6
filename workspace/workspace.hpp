#pragma once
// The in-memory model of the mounted data folder: the text and modification time of
// every artifact file, the artifact files that are not UTF-8 text, and the parsed
// corpus of contents, prompts, flows and contexts with its reverse-reference index.
// One eager scan fills it; the commands answer from it and update it after they
// write. Not thread-safe: the application keeps it behind one mutex.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/model/artifact_id.hpp"
#include "core/resolve/corpus.hpp"
#include "core/shared_text.hpp"
#include "platform/file_time.hpp"
#include "platform/system_error.hpp"

namespace veltrix::workspace {

// One artifact file as read: its whole text, unchanged, and its last-write time. The
// text is never changed in place, so a reader may keep it past a later edit.
struct WorkspaceEntry {
  SharedText text;
  platform::FileTime mtime;
  friend bool operator==(const WorkspaceEntry&, const WorkspaceEntry&) = default;
};

using Entries = std::unordered_map<model::ArtifactId, WorkspaceEntry>;
using IdSet = std::unordered_set<model::ArtifactId>;

// What a scan saw of one artifact file, from the stat taken before its read: a later
// scan that sees the same identity keeps what it read then.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  platform::FileTime modified;
  platform::FileTime changed;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
using Identities = std::unordered_map<model::ArtifactId, FileIdentity>;

// A file whose modification or change time lies this close to the start of the scan
// that read it (or after it) may change again within the same time stamp, so the next
// scan reads it again whatever its identity says: git's racily clean rule, with room
// for a coarse file-system clock.
inline constexpr std::int64_t kRacyWindowNanoseconds = 2'000'000'000;

// Told of the folders a scan meets, from the scan's threads, several at once: each
// folder it lists, through its open handle, before it lists it (`relative` is "" for
// the root), and each folder below a listed one that it does not enter, while the
// listed one's handle is open. Lets a watcher watch a folder before the scan reads it
// without listing it a second time.
class FolderVisits {
 public:
  virtual void listing(int folder, std::string_view relative) = 0;
  virtual void passing(int parent, std::string_view name, std::string_view relative) = 0;

 protected:
  ~FolderVisits() = default;
};

class Workspace {
 public:
  // The empty workspace: empty root, no entries, empty corpus and index.
  Workspace() = default;
  static Workspace empty() { return Workspace(); }

  // Scans the data folder at `root` (opened as given, links followed; a missing root
  // or one that is not a folder gives no artifacts). Every folder beneath is listed,
  // dot-folders included, each entry opened from its parent's handle; links are
  // skipped, never followed, and only regular files that classify to an identity at
  // their canonical path are read (a FIFO or device is never opened). A file that is
  // not UTF-8 goes to the non-UTF-8 set; an entry gone since its folder was listed is
  // skipped. Fails with the first other listing, stat or read error; nothing of the
  // scan is kept then. `visits`, when given, is told of every folder it meets.
  static std::expected<Workspace, platform::SystemError> load(std::filesystem::path root,
                                                              FolderVisits* visits = nullptr);

  // The same scan of the same root, rereading only the files whose identity changed
  // since the last scan (new ones included; vanished ones drop out) and those the last
  // scan read racily, and reparsing only what they touch; the result equals a fresh
  // `load`. Fails as `load` does, and then leaves this workspace as it was.
  std::expected<void, platform::SystemError> reload();

  // The reload of `changed` alone, data-relative paths that a watcher saw change since
  // the last scan: each that a scan would read as an artifact file is read again, or
  // dropped when it is gone or no regular file now; a path that is a folder now, or
  // was one holding artifacts, makes it a whole `reload`; other paths are passed over.
  // Equals a fresh `load` when `changed` names every change. Fails as `load` does,
  // leaving this workspace as it was.
  std::expected<void, platform::SystemError> reload_paths(std::span<const std::string> changed);

  // Brings the corpus and the reverse-reference index up to the entries: each content,
  // prompt, flow and context text that parses, under its identity's slug (not the slug
  // written in the file); texts that do not parse are left out. Only the texts that
  // changed since the last reindex are parsed again.
  void reindex();

  const std::filesystem::path& root() const { return root_; }
  // Changes whenever the entries may have changed (a scan, a reload that reread or
  // dropped a file, an edit); unique among all workspaces of the process, so an answer
  // computed from one version is stale at another.
  std::uint64_t version() const { return version_; }
  const WorkspaceEntry* get_entry(const model::ArtifactId& id) const;
  bool is_non_utf8(const model::ArtifactId& id) const { return non_utf8_.contains(id); }

  // Drops `id` from the non-UTF-8 set, then inserts or replaces its entry. Does not
  // reindex.
  void put_text(model::ArtifactId id, SharedText text, platform::FileTime mtime);
  // Drops `id` from both; the removed entry, or none. Does not reindex.
  std::optional<WorkspaceEntry> remove(const model::ArtifactId& id);
  // Drops the `Context` of `slug` and every id whose context is `Named` `slug`
  // (`Global` never matches). Does not reindex.
  void remove_context(std::string_view slug);
  // Re-keys every skill, command, agent and memory of `Named` `old_slug` to
  // `new_slug`, entries unchanged, replacing what the new scope already held under
  // the same key; the `Context` id itself keeps its key. Does not reindex.
  void rename_context_scope(std::string_view old_slug, std::string_view new_slug);

  const Entries& entries() const { return entries_; }
  const Identities& identities() const { return identities_; }
  const IdSet& non_utf8() const { return non_utf8_; }
  const resolve::Corpus& corpus() const { return corpus_; }
  const resolve::ReferenceIndex& reference_index() const { return reference_index_; }

 private:
  static std::uint64_t next_version();

  std::filesystem::path root_;
  std::uint64_t version_ = next_version();
  Entries entries_;
  IdSet non_utf8_;
  resolve::Corpus corpus_;
  resolve::ReferenceIndex reference_index_;
  // Of the files the last scan read; edits through `put_text` and `remove` drop theirs.
  Identities identities_;
  std::int64_t scan_started_ns_ = 0;  // since the epoch, by the system clock
  // The corpus was built once; since then these ids' records may be out of date.
  bool indexed_ = false;
  IdSet stale_;
};

// The identity that the data-relative path names, or none. Pure syntax: only "/"
// separates, empty and inner "." components are folded away; a leading "/" or ".",
// a component that is ".." or holds "\" or is not UTF-8, or any component beginning
// with ".", gives none. Then: contents/X.md, prompts/X.md and contexts/C/{agents,commands}/X.md
// (X not exactly "README.md"), flows/X.yaml, contexts/C/values.yaml,
// contexts/C/memories/[S1/../Sk/]AGENTS.md and contexts/C/skills/N/... (any file of
// the skill's folder); C "global" is the `Global` scope.
std::optional<model::ArtifactId> classify_path(std::string_view relative);

}  // namespace veltrix::workspace
