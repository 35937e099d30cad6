/*
 * Installs an update in a coroutine that downloads first and asks for the exclusive repository
 * lease only afterwards, so a slow download does not hold that lease. Both long steps run through
 * spawn_blocking. The guard that admits one install at a time ends up, with the lease, the
 * resource and the package, in the job that the last step consumes.
 */
#include "app/commands/app_update.hpp"

#include <utility>

#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/update_install/install.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::commands::app_update {
namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::commands::app_update";

}  // namespace

asio::awaitable<std::expected<std::monostate, UpdateInstallFailure>> install_app_update(
    repository_access::RepositoryRequest request, lib::App& app, std::uint32_t rid,
    ipc::Channel<UpdateInstallProgress> on_progress) {
  namespace install = update_install;
  using Failed = std::unexpected<UpdateInstallFailure>;
  if (install::settings(app)->development()) co_return Failed(UpdateInstallFailure::DevelopmentBuild);
  std::optional<install::ActiveInstall::Guard> guard = install::ActiveInstall::try_begin(app);
  if (!guard) co_return Failed(UpdateInstallFailure::Busy);
  std::optional<install::UpdateResource> resource = install::resources(app)->find(rid);
  if (!resource) co_return Failed(UpdateInstallFailure::Unavailable);

  // The closure gets its own copy of the resource, because the log line and the install job still
  // need the original.
  auto download = [&app, resource = *resource, channel = on_progress] {
    return install::download_package(app, resource, [&](std::uint8_t pct) {
      install::send_progress(app, channel, UpdateInstallProgress{UpdateInstallProgress::Downloading{pct}});
    });
  };
  auto downloaded = co_await lib::spawn_blocking(app.runtime(), std::move(download));
  // Two layers can fail: the outer one is the worker, the inner one is download_package with its
  // own text. Both are reported as Download.
  if (!downloaded || !*downloaded) {
    veltrix::platform::log_warn(kLogTarget, "downloading update {} failed: {}", resource->version,
                                downloaded ? downloaded->error() : std::string("the download worker failed"));
    co_return Failed(UpdateInstallFailure::Download);
  }
  install::send_progress(app, on_progress, UpdateInstallProgress{UpdateInstallProgress::WaitingForWrites{}});

  // Checked before the wait, so an outdated request fails without queueing for the lease.
  if (!repository_access::ensure_context_unchanged(app, request.token)) {
    co_return Failed(UpdateInstallFailure::RepositoryChanged);
  }
  repository_access::ExclusiveRepositoryLease lease = co_await repository_access::acquire_exclusive(app);
  // The wait can suspend while the context changes, so the earlier answer no longer counts.
  if (!repository_access::ensure_context_unchanged(app, request.token)) {
    co_return Failed(UpdateInstallFailure::RepositoryChanged);
  }
  auto installing = [&app, job = install::InstallJob{std::move(lease), std::move(*guard), std::move(*resource),
                                                     std::move(**downloaded), on_progress}]() mutable {
    return install::install_downloaded_update(app, std::move(job));
  };
  auto installed = co_await lib::spawn_blocking(app.runtime(), std::move(installing));
  if (!installed) co_return Failed(UpdateInstallFailure::Install);
  // The job's value is itself a failure kind, so the success value is never returned here.
  co_return Failed(*installed);
}

std::string failure_kind_name(UpdateInstallFailure failure) {
  return veltrix::record::to_value(failure).as_string();
}

}  // namespace veltrix_lib::commands::app_update
