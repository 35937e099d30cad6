#pragma once
// The mounted clone: the data clone that the running workspace was activated from,
// with the physical identity of its folder and of its `.git` folder, so that a clone
// deleted and cloned again, or another folder moved in under the same path, is noticed
// before anything acts on it. Until a data folder is activated the slot is empty, and an
// empty slot is healthy.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::data_folder::selection {

struct CloneIdentity {
  std::uint32_t version = 1;
  veltrix::platform::FilesystemIdentity root;  // the clone's folder
  veltrix::platform::FilesystemIdentity git;   // its `.git` folder
  bool operator==(const CloneIdentity&) const = default;
};

struct BoundClone {
  std::filesystem::path path;
  CloneIdentity identity;
};

// The identity of the clone at `path`, read twice (folder, `.git`, folder, `.git`), so
// that a folder swapped during the reading is noticed: "The clone changed during
// inspection". Links are followed; a folder or `.git` that is not a directory fails with
// "The clone directory is not a directory"; other failures with the system's text.
std::expected<CloneIdentity, std::string> inspect_clone(const std::filesystem::path& path);

enum class CloneCheck {
  same,         // empty slot, or the clone on disk is the one recorded
  unavailable,  // the clone's identity cannot be read, or the slot's lock is poisoned
  changed,      // another clone lies at the recorded path
};

// Process-wide managed state: one mutex around the optional mounted clone.
class MountedClone {
 public:
  // Records `clone` after checking it on disk; fails with `unavailable` or `changed`
  // and then keeps the earlier content.
  std::expected<void, CloneCheck> set(BoundClone clone);
  // Inspects the recorded clone while holding the lock.
  CloneCheck check();

 private:
  veltrix::platform::Guarded<std::optional<BoundClone>> slot_;
};

}  // namespace veltrix_lib::data_folder::selection
