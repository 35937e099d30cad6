#pragma once
// A copy of what artifact validation reads of the mounted workspace, taken under the
// workspace lock and used after its release, so that checks over many files (push
// checks, blocked-file rows) never hold the lock while they read files or run git.
#include <expected>
#include <string>
#include <unordered_map>

#include "app/lib/app.hpp"
#include "core/model/artifact_id.hpp"
#include "core/resolve/corpus.hpp"

namespace veltrix::workspace {
class Workspace;
}

namespace veltrix_lib::pr::support {

struct ValidationSnapshot {
  // The corpus validation resolves references against.
  veltrix::resolve::Corpus corpus;
  // Every loaded artifact (non-UTF-8 files included) by its data-relative path, "/"
  // separated.
  std::unordered_map<std::string, veltrix::model::ArtifactId> artifacts_by_path;
};

// The snapshot of `workspace`; the caller holds its lock.
ValidationSnapshot snapshot_of(const veltrix::workspace::Workspace& workspace);

// Locks the managed workspace only for the copy. Fails with "Workspace not managed" or
// "workspace lock poisoned".
std::expected<ValidationSnapshot, std::string> validation_snapshot(lib::App& app);

}  // namespace veltrix_lib::pr::support
