#pragma once
// The remount of the data folder: everything that hangs on the mounted folder rebuilt
// from scratch, as at its first activation.
#include <expected>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::remount {

// Waits for the exclusive side of the repository gate (new commands are refused as busy
// meanwhile), then activates `repo_root` on a blocking worker that keeps the exclusive
// lease, releases it and wakes the pollers. Fails with the activation's text, "The
// repository context changed before activation" when another activation ran since the
// request was admitted, or "Repository activation worker failed".
asio::awaitable<std::expected<std::monostate, std::string>> remount_workspace(
    repository_access::RepositoryRequest request, lib::App& app, std::string repo_root);

}  // namespace veltrix_lib::commands::remount
