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

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/providers.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"

namespace veltrix_lib::commands::sync {

using SyncRuntime = lib::State<veltrix_lib::sync::ManagedSyncRuntime>;
using ipc::dto::providers::EclipsedProviderCopyDto;
using ipc::dto::sync::SyncConflictDto;
using ipc::dto::sync::SyncConflictIndexDto;
using ipc::dto::sync::SyncConflictKeyDto;
using ipc::dto::sync_events::SyncLogEntryDto;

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

// The body-free rows of the pending conflicts, in key order: key, artifact, the
// participants' target ids and the revision.
std::expected<std::vector<SyncConflictIndexDto>, std::string> sync_conflict_index(
    repository_access::RepositoryGuard repository, SyncRuntime runtime);

// The bodies of the pending conflicts: every one in key order when `keys` is absent,
// else one per key found, in the order given, duplicates kept.
std::expected<std::vector<SyncConflictDto>, std::string> sync_pending_conflicts(
    repository_access::RepositoryGuard repository, SyncRuntime runtime,
    std::optional<std::vector<SyncConflictKeyDto>> keys);

// The eclipsed provider copies, in key order.
std::expected<std::vector<EclipsedProviderCopyDto>, std::string> sync_eclipsed_provider_copies(
    repository_access::RepositoryGuard repository, SyncRuntime runtime);

// Carries out the pending deletion of (`context`, layout of `provider`, `relative_path`)
// in every target of its entry, or in `target_id` only: removes each copy as
// `sync_delete` allows, keeps a failed or blocked one for a retry, commits the state,
// settles the entry and sends the outcomes, then `delete_resolved`. Holds the runtime
// mutex throughout the removal. Nothing before the ownership notice was accepted, or
// when nothing matches. Fails with the clone check's, the state's and a send's texts;
// a failed check or commit keeps the entry and sends nothing.
std::expected<std::monostate, std::string> confirm_sync_delete(repository_access::RepositoryGuard repository,
                                                               lib::App& app, SyncRuntime runtime, std::string context,
                                                               std::string relative_path,
                                                               std::optional<std::string> target_id,
                                                               std::optional<std::string> provider);

// Records the key as declined and drops its pending entry, sending `delete_resolved`
// when there was one. Touches no file.
std::expected<std::monostate, std::string> decline_sync_delete(repository_access::RepositoryGuard repository,
                                                               lib::App& app, SyncRuntime runtime, std::string context,
                                                               std::string relative_path,
                                                               std::optional<std::string> provider);

}  // namespace veltrix_lib::commands::sync
