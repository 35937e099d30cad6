#pragma once
// `install_app_update`: installs the update object `rid` that the page's update check
// returned, reporting progress on `on_progress`. The download and its signature check
// run without any repository lease; the exclusive lease is then taken and held by the
// installing worker through the relaunch, so that no write is admitted while the
// application is replaced.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/ipc/channel.hpp"
#include "app/ipc/dto/app_update.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::app_update {

using ipc::dto::app_update::UpdateInstallFailure;
using ipc::dto::app_update::UpdateInstallProgress;

// Never answers success: a completed installation replaces the process.
asio::awaitable<std::expected<std::monostate, UpdateInstallFailure>> install_app_update(
    repository_access::RepositoryRequest request, lib::App& app, std::uint32_t rid,
    ipc::Channel<UpdateInstallProgress> on_progress);

// The wire text of a failure kind, such as "repository_changed".
std::string failure_kind_name(UpdateInstallFailure failure);

}  // namespace veltrix_lib::commands::app_update
