#pragma once
// The bodies of the commands that reach the application's own settings and platform
// services: the ownership notice, the Corvane integration flag and opening a web
// address. Every failure is a plain text.
#include <expected>
#include <string>

#include "app/ipc/dto/root_sidecars.hpp"
#include "app/lib/app.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::commands::application {

namespace sidecars = ipc::dto::root_sidecars;

using Flags = lib::State<integration::ManagedFlags>;
using SyncRuntime = lib::State<sync::ManagedSyncRuntime>;

// The notice as the flags hold it; writes nothing. "integration flags lock poisoned".
std::expected<sidecars::OwnershipNoticeDto, std::string> ownership_notice(repository_access::RepositoryGuard guard,
                                                                        Flags flags);

// Persists the acceptance first (the other flags kept), then updates the managed flags,
// then wakes the sync poller. The profile folder is the folder of the sync runtime's
// `sync-targets.json`. Fails with "sync runtime lock poisoned", "The profile folder is
// unknown", "integration flags lock poisoned" or the write's text, changing nothing.
std::expected<sidecars::OwnershipNoticeDto, std::string> accept_ownership_notice(
    repository_access::RepositoryGuard guard, Flags flags, SyncRuntime runtime);

// Opens an http(s) address in the browser; not gated.
std::expected<std::monostate, std::string> open_url(lib::App& app, std::string url);

// The integration switch as the flags hold it; writes nothing.
std::expected<sidecars::IntegrationFlagsDto, std::string> integration_flags(
    repository_access::RepositoryGuard guard, Flags flags);

// Persists `enabled` first (the other flags kept), then updates the managed flags, then
// publishes the workflow-types aggregate (on) or deletes `workflow-types.json` of the
// profile folder, ignoring any failure (off). Registered targets are not touched. Fails
// with "resolve config dir: <error>", "integration flags lock poisoned" or the write's
// text, changing nothing.
std::expected<sidecars::IntegrationFlagsDto, std::string> set_corvane_integration(
    repository_access::RepositoryGuard guard, lib::App& app, Flags flags, bool enabled);

}  // namespace veltrix_lib::commands::application
