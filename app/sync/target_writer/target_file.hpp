#pragma once
// The one way a sync write or removal reaches a file inside a target folder. The root
// is pinned by a walk from "/" that follows no link (a linked root itself is accepted
// when the configured path, the canonical path and the pinned folder are one folder);
// below it only a first component ".claude" that is a link to a folder is followed,
// pinned the same way; every other folder opens beneath its parent without following
// a link. The copy is a regular file with one link, or absent. A write goes through a
// temporary sibling that is read back before it is renamed over the copy (a new copy:
// an unnamed file read back before it is linked under its name), and is then
// certified: the name holds the written file, with one link, at the inspected path,
// and the root is still the pinned folder.
//
// Linux has no share modes: a pinned folder can still be renamed while a write runs;
// the identity checks then fail the write instead of writing elsewhere.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "core/sync/sync_state.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_identity.hpp"

namespace veltrix_lib::sync::target_writer::target_file {

// A failed open: the text, and the system's code when the system refused (0 for the
// writer's own refusals), so a caller tells "already gone" (ENOENT) apart.
struct OpenFailure {
  std::string text;
  int code = 0;
};

// A pinned folder's descriptor, shared by the pass's pins and the opens that use it.
using SharedFolder = std::shared_ptr<const veltrix::platform::FileDescriptor>;

// The pinned chain of one copy. Shares its descriptors with the pass's pins.
struct OpenedTarget {
  veltrix::sync::CopyParent copy_parent;            // the copy's folder and the alias, if followed
  std::vector<SharedFolder> directories;             // root, alias, folders below
  veltrix::platform::FilesystemIdentity root;        // the pinned root
  dev_t root_device = 0;                             // the pinned root's st_dev and st_ino
  ino_t root_inode = 0;
  dev_t folder_device = 0;                           // the copy's folder's st_dev and st_ino
  ino_t folder_inode = 0;
  std::filesystem::path configured_root;             // as the caller gave it, re-read after a write
  std::string expected_path;                         // the copy's canonical full path
  std::string name;                                  // the copy's file name
  bool create_new = false;                           // the folder was made again: never replace
  bool made_folder = false;                          // this open made the copy's folder
  std::optional<struct stat> existing;               // the entry at `name` (a regular file), if any
  std::vector<std::string> folder_names;             // of the last folders of `directories`, the
                                                     // ones below the root and the alias
  std::size_t kept_folders = 0;                      // leading `folder_names` never pruned

  int folder() const { return directories.back()->get(); }
};

// The roots (and `.claude` aliases) one pass or command pinned, by the path given: the
// walk from "/" runs once per folder, and each later open only checks that the given
// and the canonical path still name the pinned folder, pinning again when either
// does not. One per pass; not thread-safe.
struct PinnedFolder {
  SharedFolder folder;
  veltrix::platform::FilesystemIdentity identity;
  std::string canonical;
  dev_t device = 0;  // st_dev and st_ino of `folder`, which stays open, so no other
  ino_t inode = 0;   // folder can have them while it is pinned
};
using PinnedFolders = std::map<std::filesystem::path, PinnedFolder>;

// The folders below the pinned roots and aliases that one pass opened for its copies,
// each by the pinned folder it hangs from (st_dev, st_ino) and its path below it. A
// later open reuses a kept chain once each name of it, looked at without following a
// link, still holds the kept folder; else the folders from the first name that does not
// on are opened again as a first open would. One per pass; not thread-safe.
struct ChainKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string relative;
  auto operator<=>(const ChainKey&) const = default;
};
struct ChainFolder {
  SharedFolder folder;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<veltrix::platform::FilesystemIdentity> identity;  // read once, when a copy first needs it
  bool made = false;  // this pass made it: a folder below it is made before it is opened
};
struct PinnedChains {
  std::map<ChainKey, ChainFolder> folders;
};
// At most this many kept folders (one descriptor each); more start the set afresh.
inline constexpr std::size_t kMostChainFolders = 128;

// The caller's own check of a folder the open writes beneath, run before any folder is
// made or opened below it: the pinned root (by the path given), the pinned `.claude`
// alias (by the link's path), then the copy's folder (`pinned` null; by its canonical
// path, which may not exist yet). A failure it gives is the open's.
using RootCheck =
    std::function<std::optional<OpenFailure>(const std::filesystem::path& path, const PinnedFolder* pinned)>;

// Pins `root` and the folders of `relative` (plain components, the last the file
// name), making missing folders. `expected` is the parent recorded at the copy's last
// write: a different alias fails with "The copy's .claude folder changed", a different
// folder with "The copy's folder changed" unless this open made a folder, in which case
// the write never replaces an entry that appeared there. Fails with the texts listed
// in the .cpp's messages or the system's error text. With `pins`, the root and the
// alias are pinned through them; with `check`, the pinned root, the alias and the
// copy's folder are first judged by it;
// with `chains`, the folders below are kept and reused through them; with `root_seen`
// (the root's status, links followed, as the caller read it just before), a kept pin
// is checked against it instead of a look of its own.
std::expected<OpenedTarget, OpenFailure> open_for_write(const std::filesystem::path& root,
                                                        const std::filesystem::path& relative,
                                                        const std::optional<veltrix::sync::CopyParent>& expected,
                                                        PinnedFolders* pins = nullptr,
                                                        const RootCheck* check = nullptr,
                                                        PinnedChains* chains = nullptr,
                                                        const struct stat* root_seen = nullptr);

// The same for a removal: nothing is made, a missing folder or copy fails with ENOENT,
// and a changed folder always fails.
std::expected<OpenedTarget, OpenFailure> open_for_removal(const std::filesystem::path& root,
                                                          const std::filesystem::path& relative,
                                                          const std::optional<veltrix::sync::CopyParent>& expected,
                                                          PinnedFolders* pins = nullptr,
                                                          const RootCheck* check = nullptr,
                                                          PinnedChains* chains = nullptr);

// What a certified write leaves: the written file's status (its bytes were read back
// and are the ones given).
struct WrittenCopy {
  struct stat status {};
};

// Writes `bytes` into a fresh temporary sibling of the copy (the copy's permission
// bits, or a new file's default, with the executable bits `executable` of 0111, the
// source's), reads it back, renames it over the copy (never
// replacing in the create-new case) and certifies it. A copy with nothing at its name
// is written into an unnamed file of its folder instead and linked under the name,
// which never replaces a file put there meanwhile. Nothing is flushed. Before the
// rename a failure leaves the copy as it was and no sibling; after it ("The target
// changed before its write could be verified", "Refusing to write or certify a
// hardlinked target", "The target handle is outside its inspected path") the new bytes
// stay. Fails with "write target: ", "verify target: " and the system's text too, with
// the system's code (0 for the checks' own texts).
std::expected<WrittenCopy, OpenFailure> write_copy(OpenedTarget& opened, std::string_view bytes, mode_t executable = 0);

// How a removal of a present copy ended.
enum class Removal {
  removed,
  changed,     // its content hash was not the expected one: it is back in place
  unreadable,  // it could not be read to compare: it is back in place
};

// Removes the copy: moves it to a temporary sibling without replacing, checks the moved
// entry is the inspected one, compares the moved file's content hash with
// `expected_hash` when one is given, flushes the folder, calls `record` and only then
// unlinks it. A copy that differs or cannot be read goes back under its name (or the
// next free "<name>.veltrix-backup" when someone took the name meanwhile). A failed
// `record` moves it back (a failure of that is ignored) and is the result. A copy
// already gone fails with ENOENT before `record` runs. Fails with "remove target: " and
// the system's text, or the checks' texts.
std::expected<Removal, OpenFailure> remove_copy(OpenedTarget& opened, std::optional<std::string_view> expected_hash,
                                                const std::function<std::expected<void, std::string>()>& record);

// The first step of `remove_copy` alone: the copy moved to a temporary sibling and
// checked, then compared; a copy that differs or cannot be read is back (the Removal),
// else the sibling's name. Nothing is flushed or recorded: the caller makes the move
// durable, records the receipt and then calls `unlink_set_aside`, or `put_back_copy`.
std::expected<std::variant<Removal, std::string>, OpenFailure> set_aside_copy(
    OpenedTarget& opened, std::optional<std::string_view> expected_hash);
// Moves a set-aside copy back under its name, never replacing; a failure is ignored.
void put_back_copy(const OpenedTarget& opened, const std::string& temp);
// Unlinks a set-aside copy; fails with "remove target: " and the system's text.
std::expected<void, OpenFailure> unlink_set_aside(const OpenedTarget& opened, const std::string& temp);

// Removes the emptied folders of the chain from the copy's folder upwards, each only
// while it is still the pinned folder at its name. Only folders below an agent tool's
// folder (".claude", ".codex", ".agents", ".gemini") go, which the sync made: never the
// root, the tool's folder itself or a `.claude` alias, nor a folder of the target's own
// (a memory's "<sub>/"). Stops at the first folder that stays; reports nothing.
void prune_empty_parents(const OpenedTarget& opened);

// Copies the copy's current bytes to "<name>.veltrix-backup" ("-1", "-2", … when
// taken), created exclusively with the copy's mode, and flushes it and its folder.
// Gives the backup's name. Fails with the system's text.
std::expected<std::string, std::string> back_up_copy(OpenedTarget& opened, std::string_view bytes);

// The copy's current bytes (it must be the entry the open inspected), or the system's
// text.
std::expected<std::string, std::string> read_existing(const OpenedTarget& opened);

// Removes the temporary siblings "<x>.vx-tmp-<pid>-<n>" in the copy's folder whose
// process no longer runs (regular files only). Failures are ignored.
void remove_stale_temp_siblings(const OpenedTarget& opened);

namespace testing {
// Test hooks, empty in the application. `before_read_back` gets the copy's folder and
// the temporary sibling's name (for an unnamed file, its absolute "/proc/self/fd/<n>"
// path); `after_rename` runs once the copy is in place;
// `on_step` sees "rename <name>", "verify <name>" (the removal's moved copy, before it
// is read), "flush folder", "unlink <name>" and "backup <name>",
// and the sync writer's "flush target" and "record receipts".
inline std::function<void(int folder, const std::string& temp)> before_read_back;
inline std::function<void()> after_rename;
inline std::function<void(const std::string& step)> on_step;
}  // namespace testing

}  // namespace veltrix_lib::sync::target_writer::target_file
