/*
 * Lists, reads, reveals and edits the asset files of a skill, and carries edits on to the sync
 * targets. A writing command runs its checks and its disk change as one step under the workspace
 * lock, gets back a copy of the data root, and then awaits a distribution task on a blocking
 * worker. That order matters: the lock is gone before the targets are touched, and a refused or
 * failed disk step never reaches them. The calls into the sync engine go through a replaceable
 * pair of functions kept in the app's state.
 */
#include "app/commands/skill_asset_commands.hpp"

#include <optional>
#include <utility>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/data/skill_assets.hpp"
#include "app/lib/desktop.hpp"
#include "app/repository/access.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/removal.hpp"
#include "core/model/identifiers.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

using veltrix::model::ArtifactId;

using Result = std::expected<std::monostate, std::string>;

// What a writer hands to the targets: the asset name whose copies go, then the one
// pushed.
struct AssetChange {
  // Creating or saving fills only `pushed`, deleting fills only `removed`, and renaming fills
  // both.
  std::optional<std::string> removed;
  std::optional<std::string> pushed;
};

// The writers' door, after the name's own checks (`editable_asset_path`): the skill is
// one the workspace holds (no write makes a skill folder of its own), and `new_rel`, a
// name that would make a new file, keeps the create rules.
std::optional<std::string> writer_refusal(const veltrix::workspace::Workspace& workspace,
                                          const std::filesystem::path& data_root, const ArtifactId& skill,
                                          std::string_view rel, bool new_name) {
  // The path check comes first, so a name that fails it is refused with that error even when the
  // skill is unknown too.
  if (auto asset = editable_asset_path(data_root, skill, rel); !asset) return std::move(asset.error());
  if (!workspace.get_entry(skill)) return "artifact not found: " + veltrix::model::debug_text(skill);
  // The fault is passed on as it is: an empty optional means the name may be used, a text is the
  // refusal.
  if (new_name) return veltrix::model::new_path_fault("asset name", rel);
  return std::nullopt;
}

// Whether anything, a link included, stands at the asset's name.
bool asset_exists(const std::filesystem::path& data_root, const ArtifactId& skill, std::string_view rel) {
  // A name for which no path can be formed counts as not existing, so a save of it is then held to
  // the rules for new names.
  auto asset = asset_path(data_root, skill, rel);
  return asset && data_files::entry_status(data_root, asset->data_relative).has_value();
}

// Runs `step` on the data root under the workspace lock and answers the root, copied
// before the lock goes, or the step's failure.
template <class Step>
std::expected<std::filesystem::path, std::string> disk_step(ManagedWorkspace& workspace, Step step) {
  // The guard lives until the return, so the step's checks and its write see the same workspace
  // state, with no other holder of the lock in between.
  auto held = workspace.lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  std::filesystem::path root = (*held)->root();
  if (auto done = step(**held, root); !done) return std::unexpected(std::move(done.error()));
  return root;
}

// The distribution task, on a blocking worker holding a copy of the command's lease.
asio::awaitable<Result> distribute(const repository_access::RepositoryGuard& repository, lib::App& app,
                                   std::filesystem::path data_root, ArtifactId skill, AssetChange change) {
  // The job owns the root, the skill and the change, and its shared pointer keeps the distribution
  // functions alive while it runs; `app` is only referenced and must outlive the worker.
  auto job = [&app, seam = asset_distribution(app), data_root = std::move(data_root), skill = std::move(skill),
              change = std::move(change)] {
    // Without a sync runtime there is nothing to distribute to, and the command still succeeds on
    // the strength of its disk change.
    auto runtime = app.state<sync::ManagedSyncRuntime>();
    if (!runtime) return;
    // Removal goes before the push, so a rename clears the old name's copies first. The results
    // are dropped on purpose here: a target that cannot be updated does not turn a finished disk
    // change into a failed command.
    if (change.removed) (void)seam->remove(app, *runtime, data_root, skill, *change.removed);
    if (!change.pushed) return;
    // `remove` takes the name relative to the skill, whereas `push` wants the path relative to the
    // data root, hence this conversion.
    if (auto path = skill_asset_path(skill, *change.pushed)) (void)seam->push(app, *runtime, data_root, skill, *path);
  };
  auto ran = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // By now the asset has already changed on disk, so this error tells of the distribution alone
  // and nothing is rolled back.
  if (!ran) co_return std::unexpected("distribution task failed: " + ran.error().message);
  co_return std::monostate{};
}

}  // namespace

// Binds both functions to the sync engine without capturing anything, so the result can be copied
// and kept for as long as the app's state needs it.
AssetDistribution engine_asset_distribution() {
  AssetDistribution engine;
  engine.push = [](lib::App& app, sync::ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                   const ArtifactId& skill, const std::string& data_relative) -> std::expected<void, std::string> {
    return sync::apply::push_file(app, runtime, data_root, skill, data_relative);
  };
  engine.remove = [](lib::App& app, sync::ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                     const ArtifactId& skill, const std::string& rel) -> std::expected<void, std::string> {
    return sync::apply::delete_asset_from_targets(app, runtime, data_root, skill, rel);
  };
  return engine;
}

std::shared_ptr<AssetDistribution> asset_distribution(lib::App& app) {
  // An instance already present in the app's state wins; the engine's functions are installed only
  // when none is there. A substitute must therefore be registered before the first writing command
  // asks for one.
  return app.state_or_create<AssetDistribution>(
      [] { return std::make_shared<AssetDistribution>(engine_asset_distribution()); });
}

std::expected<std::vector<std::string>, std::string> list_skill_assets(repository_access::RepositoryGuard,
                                                                       lib::State<ManagedWorkspace> workspace,
                                                                       ipc::dto::ArtifactIdDto id) {
  const ArtifactId skill = artifact_id_from_dto(id);
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // The listing is made while `held` is alive, so it cannot overlap a writing command of this
  // file, whose disk step takes the same lock.
  return list_assets((*held)->root(), skill);
}

std::expected<std::string, std::string> read_skill_asset(repository_access::RepositoryGuard,
                                                         lib::State<ManagedWorkspace> workspace,
                                                         ipc::dto::ArtifactIdDto id, std::string rel) {
  const ArtifactId skill = artifact_id_from_dto(id);
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return read_asset((*held)->root(), skill, rel);
}

std::expected<std::monostate, std::string> reveal_skill_file(repository_access::RepositoryGuard, lib::App& app,
                                                             lib::State<ManagedWorkspace> workspace,
                                                             ipc::dto::ArtifactIdDto id, std::string rel) {
  const ArtifactId skill = artifact_id_from_dto(id);
  // Declared outside the block so that the path, or its error, survives the lock; the file manager
  // is then started with the workspace free.
  std::expected<AssetPath, std::string> asset;
  bool mounted = false;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    // Noted under the lock, since the root cannot be asked for after it; the path's own error is
    // still reported before a missing data folder.
    mounted = !(*held)->root().empty();
    asset = asset_path((*held)->root(), skill, rel);
  }
  if (!asset) return std::unexpected(std::move(asset.error()));
  // Without a data folder the path is relative, and the file manager would take it
  // against this process's working folder.
  if (!mounted) {
    return std::unexpected(std::string("No data folder is bound. Reconfigure your Veltrix data folder to continue."));
  }
  auto shown = lib::reveal_in_file_manager(app.launcher(), asset->absolute);
  if (!shown) return std::unexpected(std::move(shown.error()));
  return std::monostate{};
}

asio::awaitable<Result> create_skill_asset(repository_access::RepositoryGuard repository, lib::App& app,
                                           lib::State<ManagedWorkspace> workspace,
                                           lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                           ipc::dto::ArtifactIdDto id, std::string rel) {
  ArtifactId skill = artifact_id_from_dto(id);
  // The lambda may capture by reference because `disk_step` calls it before returning, well before
  // this coroutine can suspend.
  auto root = disk_step(*workspace, [&](const veltrix::workspace::Workspace& held,
                                        const std::filesystem::path& data_root) -> std::expected<void, std::string> {
    if (auto refused = writer_refusal(held, data_root, skill, rel, true)) return std::unexpected(std::move(*refused));
    return create_asset(data_root, *self_writes, skill, rel);
  });
  if (!root) co_return std::unexpected(std::move(root.error()));
  // `rel` may be moved only now, as the disk step above was still reading it.
  AssetChange change{std::nullopt, std::move(rel)};
  co_return co_await distribute(repository, app, std::move(*root), std::move(skill), std::move(change));
}

asio::awaitable<Result> save_skill_asset(repository_access::RepositoryGuard repository, lib::App& app,
                                         lib::State<ManagedWorkspace> workspace,
                                         lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                         ipc::dto::ArtifactIdDto id, std::string rel, std::string text) {
  ArtifactId skill = artifact_id_from_dto(id);
  auto root = disk_step(*workspace, [&](const veltrix::workspace::Workspace& held,
                                        const std::filesystem::path& data_root) -> std::expected<void, std::string> {
    // An asset already there is saved under the name it has.
    const bool exists = asset_exists(data_root, skill, rel);
    // An existing asset whose name breaks the create rules can still be saved, while the same name
    // for a new file is refused. The existence test and the write share one lock, so no other
    // writer here can change the answer between them.
    if (auto refused = writer_refusal(held, data_root, skill, rel, !exists)) return std::unexpected(std::move(*refused));
    // Resolved again because `writer_refusal` answers only with a refusal and does not hand out
    // the path it checked.
    auto asset = editable_asset_path(data_root, skill, rel);
    if (!asset) return std::unexpected(std::move(asset.error()));
    return write_asset(*self_writes, data_root, *asset, text);
  });
  if (!root) co_return std::unexpected(std::move(root.error()));
  AssetChange change{std::nullopt, std::move(rel)};
  co_return co_await distribute(repository, app, std::move(*root), std::move(skill), std::move(change));
}

asio::awaitable<Result> delete_skill_asset(repository_access::RepositoryGuard repository, lib::App& app,
                                           lib::State<ManagedWorkspace> workspace,
                                           lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                           ipc::dto::ArtifactIdDto id, std::string rel) {
  ArtifactId skill = artifact_id_from_dto(id);
  auto root = disk_step(*workspace, [&](const veltrix::workspace::Workspace& held,
                                        const std::filesystem::path& data_root) -> std::expected<void, std::string> {
    // Only a name a writer could have made: never ".git/…", "~", an option or a control character.
    if (auto refused = writer_refusal(held, data_root, skill, rel, true)) return std::unexpected(std::move(*refused));
    return delete_asset(data_root, *self_writes, skill, rel);
  });
  if (!root) co_return std::unexpected(std::move(root.error()));
  // Only the removal is set, so the job returns after clearing the targets' copies and pushes
  // nothing.
  AssetChange change{std::move(rel), std::nullopt};
  co_return co_await distribute(repository, app, std::move(*root), std::move(skill), std::move(change));
}

asio::awaitable<Result> rename_skill_asset(repository_access::RepositoryGuard repository, lib::App& app,
                                           lib::State<ManagedWorkspace> workspace,
                                           lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                           ipc::dto::ArtifactIdDto id, std::string from, std::string to) {
  ArtifactId skill = artifact_id_from_dto(id);
  auto root = disk_step(*workspace, [&](const veltrix::workspace::Workspace& held,
                                        const std::filesystem::path& data_root) -> std::expected<void, std::string> {
    // The old name needs only to be editable, not to satisfy the create rules, so a file with an
    // unsuitable name can be renamed to a good one. That the skill exists is checked by the next
    // call.
    if (auto source = editable_asset_path(data_root, skill, from); !source) return std::unexpected(source.error());
    if (auto refused = writer_refusal(held, data_root, skill, to, true)) return std::unexpected(std::move(*refused));
    return rename_asset(data_root, *self_writes, skill, from, to);
  });
  if (!root) co_return std::unexpected(std::move(root.error()));
  // Renaming "a.md" to "b.md" gives removed "a.md" and pushed "b.md": the targets lose the first
  // and then receive the second.
  AssetChange change{std::move(from), std::move(to)};
  co_return co_await distribute(repository, app, std::move(*root), std::move(skill), std::move(change));
}

}  // namespace veltrix_lib::commands::skill_assets
