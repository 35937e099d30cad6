#include "app/side_files/status.hpp"

#include <utility>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/git/revisions.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {

CategoriesRegistryStatusDto root_sidecar_status(const pr::git_cli::GitRunner& git,
                                                const std::filesystem::path& data_root, std::string_view path,
                                                std::optional<std::uint32_t> in_pr, bool blocked) {
  using ipc::dto::root_sidecars::RegistryOpDto;
  CategoriesRegistryStatusDto status;
  status.in_pr = in_pr;
  struct stat git_folder {};
  if (data_root.empty() || ::stat((data_root / ".git").c_str(), &git_folder) != 0 || !S_ISDIR(git_folder.st_mode)) {
    return status;
  }
  auto local_entry = data_files::stat(data_root, path);
  const bool local = local_entry && S_ISREG(local_entry->st_mode);
  const bool on_main = pr::git_cli::blob_exists(git, data_root, path);
  if (!local) {
    if (on_main) {
      status.divergent_from_main = true;
      status.operation = RegistryOpDto::Delete;
    }
    return status;
  }
  status.blocked_invalid = blocked;
  if (!on_main) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Create;
  } else if (!pr::git_cli::disk_matches_origin_main(git, data_root, path)) {
    status.divergent_from_main = true;
    status.operation = RegistryOpDto::Update;
  }
  return status;
}

bool root_sidecar_push_blocked(const std::filesystem::path& data_root, std::string_view name,
                               bool (*broken)(std::string_view text)) {
  if (data_root.empty()) return false;
  auto bytes = data_files::read(data_root, name);
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return false;
  if (pr::git_cli::count_conflict_markers(*bytes) > 0) return true;
  return broken(*bytes);
}

std::expected<std::optional<ipc::dto::root_sidecars::RegistryOpDto>, std::string> push_operation(
    const CategoriesRegistryStatusDto& status, std::string_view refusal) {
  if (status.blocked_invalid) return std::unexpected(std::string(refusal));
  return status.operation;
}

std::optional<std::uint32_t> pending_pull_request(lib::App& app, std::string_view relative_path) {
  auto runtime = app.state<pr::ManagedPrRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held) return std::nullopt;
  auto record = (*held)->files.find(std::string(relative_path));
  if (record == (*held)->files.end()) return std::nullopt;
  return record->second.pending_pr;
}

pr::FilePrStates pull_request_records(lib::App& app) {
  auto runtime = app.state<pr::ManagedPrRuntime>();
  if (!runtime) return {};
  auto held = runtime->lock();
  if (!held) return {};
  return (*held)->files;
}

asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> root_sidecar_status_command(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string_view command, std::string_view name, RootSidecarStatusOf status_of) {
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }
  const std::optional<std::uint32_t> in_pr = pending_pull_request(app, name);
  auto job = [data_root, in_pr, status_of] { return status_of(pr::git_cli::GitRunner{}, data_root, in_pr); };
  auto status = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!status) co_return std::unexpected(lib::panicked_text(command, status.error().message));
  co_return std::move(*status);
}

}  // namespace veltrix_lib::commands
