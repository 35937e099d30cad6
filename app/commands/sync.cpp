/*
 * Reads and empties the sync activity log. Both commands copy the log's path out of the runtime
 * under its mutex and then work on the file with the mutex released. Reading also passes each
 * entry through a filter that takes credentials out of the URL of an origins collision.
 */
#include "app/commands/sync.hpp"

#include <filesystem>

#include "app/sync/log.hpp"
#include "core/origin_credentials.hpp"

namespace veltrix_lib::commands::sync {
namespace {

namespace kinds = ipc::dto::sync_events;

// Returns a copy, since `held` gives up the mutex when this function ends and the path must
// outlive it.
std::expected<std::filesystem::path, std::string> log_path(SyncRuntime& runtime) {
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(veltrix_lib::sync::kSyncRuntimePoisoned));
  return (*held)->log_path;
}

// Older versions stored a collision's URL as it was, token and all.
void strip_collision_url(SyncLogEntryDto& entry) {
  auto* diagnostic = std::get_if<kinds::OriginsDiagnostic>(&entry.event.value);
  // Other diagnostics, and a collision without a detail, leave unchanged; past this check the
  // detail can be dereferenced.
  if (!diagnostic || diagnostic->diagnostic != ipc::dto::providers::OriginsDiagnosticKindDto::Collision ||
      !diagnostic->detail) {
    return;
  }
  diagnostic->detail = veltrix::origins::strip_origin_credentials(*diagnostic->detail);
}

}  // namespace

std::expected<std::vector<SyncLogEntryDto>, std::string> get_sync_log(repository_access::RepositoryGuard, lib::App&,
                                                                      SyncRuntime runtime,
                                                                      std::optional<std::string> context) {
  auto path = log_path(runtime);
  if (!path) return std::unexpected(std::move(path.error()));
  auto entries = veltrix_lib::sync::log::read_sync_log(*path, context);
  // The reader's error passes on as it is, because the loop below needs a list.
  if (!entries) return entries;
  for (SyncLogEntryDto& entry : *entries) strip_collision_url(entry);
  return entries;
}

std::expected<std::monostate, std::string> clear_sync_log(repository_access::RepositoryGuard, lib::App&,
                                                          SyncRuntime runtime) {
  auto path = log_path(runtime);
  if (!path) return std::unexpected(std::move(path.error()));
  auto cleared = veltrix_lib::sync::log::clear_stored_log(*path);
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return std::monostate{};
}

}  // namespace veltrix_lib::commands::sync
