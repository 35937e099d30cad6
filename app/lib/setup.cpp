#include "app/lib/setup.hpp"

#include <memory>
#include <optional>
#include <system_error>

#include "app/commands/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/selection.hpp"
#include "app/fs/self_writes.hpp"
#include "app/integration.hpp"
#include "app/pr/runtime.hpp"
#include "app/sync/runtime.hpp"
#include "platform/known_folders.hpp"

namespace veltrix_lib::lib {

std::vector<events::EventType> application_events() { return {}; }

std::expected<std::filesystem::path, std::string> log_folder() {
  auto local = veltrix::platform::known_folder(veltrix::platform::KnownFolder::local_app_data);
  if (!local) {
    return std::unexpected("the user's local state folder is unknown: neither XDG_STATE_HOME nor HOME names an "
                           "absolute folder");
  }
  return *local / "com.veltrix.app" / "logs";
}

std::expected<void, std::string> setup_application(App& app, const std::vector<events::EventType>& events) {
  events::mount_events(app, events);

  auto config = app.config_dir();
  if (!config) return std::unexpected(config.error());
  std::error_code failed;
  std::filesystem::create_directories(*config, failed);
  if (failed) return std::unexpected("create " + config->string() + ": " + failed.message());

  app.manage(std::make_shared<data_folder::boot::BootRecovery>(false));
  app.manage(std::make_shared<data_folder::selection::MountedClone>());
  app.manage(std::make_shared<commands::ManagedWorkspace>());
  app.manage(std::make_shared<fs::self_writes::RecentSelfWrites>());
  app.manage(std::make_shared<pr::ManagedPrRuntime>());

  std::optional<std::filesystem::path> home;
  if (auto found = veltrix::platform::known_folder(veltrix::platform::KnownFolder::profile)) home = *found;
  app.manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      std::move(home), *config / "sync-targets.json", *config / "sync-state.json", *config / "sync-log.json")));

  integration::manage_flags(app, *config);
  return {};
}

}  // namespace veltrix_lib::lib
