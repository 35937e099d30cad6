/*
 * Reads and changes the shared integration flags, and passes web addresses to the platform's
 * launcher. Both writers follow one order: copy the flags under their lock, change one field,
 * write the copy to disk, and only then store it in memory. Work that follows from a change, such
 * as waking the poller or updating the workflow-types file, starts once the flags lock is
 * released.
 */
#include "app/commands/application.hpp"

#include <system_error>

#include "app/lib/desktop.hpp"
#include "app/sync/workflow_types.hpp"

namespace veltrix_lib::commands::application {

std::expected<sidecars::OwnershipNoticeDto, std::string> ownership_notice(repository_access::RepositoryGuard,
                                                                        Flags flags) {
  auto held = flags->lock();
  if (!held) return std::unexpected(std::string(integration::kFlagsPoisoned));
  return sidecars::OwnershipNoticeDto{(*held)->ownership_notice_seen, (*held)->removed_link_memories};
}

std::expected<sidecars::OwnershipNoticeDto, std::string> accept_ownership_notice(repository_access::RepositoryGuard,
                                                                               Flags flags, SyncRuntime runtime) {
  std::filesystem::path profile_folder;
  std::shared_ptr<lib::PollWake> wake;
  {
    auto sync_runtime = runtime->lock();
    if (!sync_runtime) return std::unexpected(std::string(sync::kSyncRuntimePoisoned));
    // The folder and the wake handle are copied out so that the runtime lock ends with this block,
    // before the flags lock is taken; the two are not nested here. A bare file name such as
    // "sync-targets.json" has an empty parent and is refused below.
    profile_folder = (*sync_runtime)->targets_path.parent_path();
    if (profile_folder.empty()) return std::unexpected(std::string("The profile folder is unknown"));
    wake = (*sync_runtime)->poll_notify;
  }
  sidecars::OwnershipNoticeDto answer;
  {
    auto held = flags->lock();
    if (!held) return std::unexpected(std::string(integration::kFlagsPoisoned));
    integration::IntegrationFlags next = **held;
    next.ownership_notice_seen = true;
    if (auto written = integration::write_flags(profile_folder, next); !written) {
      return std::unexpected(written.error());
    }
    **held = next;
    answer = sidecars::OwnershipNoticeDto{true, next.removed_link_memories};
  }
  // The shared pointer copied above keeps this object alive without the runtime lock.
  wake->notify();
  return answer;
}

std::expected<std::monostate, std::string> open_url(lib::App& app, std::string url) {
  auto opened = lib::open_url_in_browser(app.launcher(), url);
  if (!opened) return std::unexpected(opened.error());
  return std::monostate{};
}

std::expected<sidecars::IntegrationFlagsDto, std::string> integration_flags(repository_access::RepositoryGuard,
                                                                          Flags flags) {
  auto held = flags->lock();
  if (!held) return std::unexpected(std::string(integration::kFlagsPoisoned));
  return sidecars::IntegrationFlagsDto{(*held)->corvane_integration};
}

std::expected<sidecars::IntegrationFlagsDto, std::string> set_corvane_integration(
    repository_access::RepositoryGuard, lib::App& app, Flags flags, bool enabled) {
  auto config_dir = app.config_dir();
  if (!config_dir) return std::unexpected("resolve config dir: " + config_dir.error());
  {
    auto held = flags->lock();
    if (!held) return std::unexpected(std::string(integration::kFlagsPoisoned));
    // Starting from a copy keeps the other flags, and the early return on a failed write leaves
    // the shared ones as they were.
    integration::IntegrationFlags next = **held;
    next.corvane_integration = enabled;
    if (auto written = integration::write_flags(*config_dir, next); !written) {
      return std::unexpected(written.error());
    }
    **held = next;
  }
  if (enabled) {
    sync::workflow_types::publish_workflow_types(app);
  } else {
    auto held = sync::workflow_types::hold_catalog(app);
    // With an error code argument `remove` reports failure without throwing, so an absent file or
    // a refused deletion still ends in the answer below.
    std::error_code ignored;
    std::filesystem::remove(*config_dir / sync::workflow_types::kCatalogFileName, ignored);
  }
  return sidecars::IntegrationFlagsDto{enabled};
}

}  // namespace veltrix_lib::commands::application
