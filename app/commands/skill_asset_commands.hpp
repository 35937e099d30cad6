#pragma once
// The skill editor's asset commands: list, read and reveal answer on the window's
// thread; create, save, move and delete change the disk under the workspace lock and
// then mirror the change at once into the active targets of the skill's context, on a
// blocking worker that holds a copy of the command's repository lease. What the
// targets do never decides an answer: the sync engine reports it as sync events.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands::skill_assets {

// How the writers reach the targets: the push of one data-relative file of the skill,
// and the removal of the copies of one asset name. Whatever they answer is dropped.
struct AssetDistribution {
  using Push = std::function<std::expected<void, std::string>(
      lib::App& app, sync::ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
      const veltrix::model::ArtifactId& skill, const std::string& data_relative)>;
  using Remove = std::function<std::expected<void, std::string>(
      lib::App& app, sync::ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
      const veltrix::model::ArtifactId& skill, const std::string& rel)>;
  Push push;
  Remove remove;
};

// The sync engine's: `sync::apply::push_file` of the skill's asset file, and
// `sync::apply::delete_asset_from_targets` for an asset deleted or moved away.
AssetDistribution engine_asset_distribution();

// The application's distribution, the engine's placed on first use; a test places its
// own with `App::manage` before the first writer runs.
std::shared_ptr<AssetDistribution> asset_distribution(lib::App& app);

// `list_skill_assets`: `list_assets` under the workspace lock.
std::expected<std::vector<std::string>, std::string> list_skill_assets(repository_access::RepositoryGuard repository,
                                                                       lib::State<ManagedWorkspace> workspace,
                                                                       ipc::dto::ArtifactIdDto id);

// `read_skill_asset`: `read_asset` under the workspace lock.
std::expected<std::string, std::string> read_skill_asset(repository_access::RepositoryGuard repository,
                                                         lib::State<ManagedWorkspace> workspace,
                                                         ipc::dto::ArtifactIdDto id, std::string rel);

// `reveal_skill_file`: shows the skill's file `rel` ("SKILL.md" included) selected in
// the file manager, the path found under the lock and the file manager started after
// it, neither waited for nor told whether the file exists. Fails with the texts of
// `asset_path`, "No data folder is bound. …" while none is mounted, or "launch the file
// manager: <error>".
std::expected<std::monostate, std::string> reveal_skill_file(repository_access::RepositoryGuard repository,
                                                             lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                             ipc::dto::ArtifactIdDto id, std::string rel);

// The four writers: the disk step under the workspace lock (its failure answers and
// reaches no target), then the distribution with the copied data root. A distribution
// that threw answers "distribution task failed: <what>"; the disk change stays.
// `create_skill_asset`: `create_asset`, then the push of the new file.
asio::awaitable<std::expected<std::monostate, std::string>> create_skill_asset(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string rel);

// `save_skill_asset`: `text` written verbatim (no baseline: the editor's reconciliation
// guards outside changes), then the push.
asio::awaitable<std::expected<std::monostate, std::string>> save_skill_asset(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string rel,
    std::string text);

// `delete_skill_asset`: the writers' checks of a new name (a name no writer could make is
// refused), `delete_asset`, then the removal of its copies.
asio::awaitable<std::expected<std::monostate, std::string>> delete_skill_asset(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string rel);

// `rename_skill_asset`: `rename_asset`, then the removal of `from`'s copies and, whatever
// that gave, the push of `to`.
asio::awaitable<std::expected<std::monostate, std::string>> rename_skill_asset(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::ArtifactIdDto id, std::string from,
    std::string to);

}  // namespace veltrix_lib::commands::skill_assets
