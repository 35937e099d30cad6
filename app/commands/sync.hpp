#pragma once
// The bodies of the sync state and activity commands. Each copies what it needs under
// the sync runtime's mutex and releases it before touching a file; every failure is a
// plain text ("sync runtime lock poisoned" among them).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/workspace_state.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/repository_access.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::commands::sync {

using SyncRuntime = lib::State<veltrix_lib::sync::ManagedSyncRuntime>;
using ipc::dto::sync_events::SyncLogEntryDto;

// The data folder a target or discovery command works on: `data_folder_path` when it
// is given and not empty, else the mounted workspace's root (empty when none is
// mounted). Fails with "workspace lock poisoned".
std::expected<std::filesystem::path, std::string> resolve_data_root(const std::optional<std::string>& data_folder_path,
                                                                    ManagedWorkspace& workspace);

// The activity log's readable entries, oldest first; with `context`, those of that
// context and those of none. The colliding URL an older version kept in an origins
// collision loses its credentials in the answer; the file is never changed. Fails with
// the log reader's texts.
std::expected<std::vector<SyncLogEntryDto>, std::string> get_sync_log(repository_access::RepositoryGuard repository,
                                                                      lib::App& app, SyncRuntime runtime,
                                                                      std::optional<std::string> context);

// Empties the activity log of every context; sends no event. Fails with the log's texts.
std::expected<std::monostate, std::string> clear_sync_log(repository_access::RepositoryGuard repository, lib::App& app,
                                                          SyncRuntime runtime);

}  // namespace veltrix_lib::commands::sync
