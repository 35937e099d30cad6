#pragma once
// What each artifact the user touched means against the fetched `origin/main`: create,
// update or delete, and whether publishing it would change nothing. The answer comes
// from the workspace's view of what is present and from local git; a git failure never
// fails it but degrades it, so that nothing reads as a create unless main's lack of it
// was seen.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix::workspace {
class Workspace;
}

namespace veltrix_lib::commands::dirty_ops {

// What the workspace holds at a data-relative path when the request came in.
struct Presence {
  enum class Kind { absent, text, not_utf8 };
  Kind kind = Kind::absent;
  std::string text;  // only for `text`
};
using PresenceSnapshot = std::map<std::string, Presence>;

// The presence of each of `ids` in `workspace`, by the id's relative path; an id whose
// names are no single path components gets no entry.
PresenceSnapshot presence_snapshot(const veltrix::workspace::Workspace& workspace,
                                   const std::vector<veltrix::model::ArtifactId>& ids);

// One row per id, in request order. A non-skill id is judged by its presence (a missing
// entry is absent) against its blob at `origin/main`, all blobs read in one batch; a
// skill by its folder's expansion (`skill_folder_scan`), its verb from SKILL.md alone.
// Without a resolving `origin/main` (never fetched) a present id reads update and an
// absent one a no-op delete. An id whose names are no single path components is a no-op
// delete, reaching neither git nor the disk. A call logs only when main's resolving
// changed since the last call. An empty `ids` starts no git. Fails with git's failure
// when it does not answer (main's commit, the batch, a skill's listing).
std::expected<std::vector<ipc::dto::pr::DirtyClassificationDto>, std::string> classify_dirty_ops(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root, const PresenceSnapshot& snapshot,
    const std::vector<veltrix::model::ArtifactId>& ids);

// The command: [] at once for no ids, else the root and the snapshot taken under the
// workspace lock ("workspace not managed", "workspace lock poisoned"), then the
// classification on a blocking worker holding the lease ("classify_dirty_ops task
// panicked: <what>").
asio::awaitable<std::expected<std::vector<ipc::dto::pr::DirtyClassificationDto>, std::string>>
classify_dirty_ops_command(repository_access::RepositoryGuard repository, lib::App& app,
                           std::vector<ipc::dto::ArtifactIdDto> artifact_ids);

}  // namespace veltrix_lib::commands::dirty_ops
