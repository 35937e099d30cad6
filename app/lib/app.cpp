#include "app/lib/app.hpp"

#include "platform/known_folders.hpp"

namespace veltrix_lib::lib {

App::App(AppOptions options)
    : runtime_(options.runtime),
      event_sink_(std::move(options.event_sink)),
      launcher_(std::move(options.launcher)),
      clipboard_(std::move(options.clipboard)) {}

App::~App() { runtime_.shutdown(); }

std::expected<void, std::string> App::broadcast(std::string_view channel, std::string_view json) const {
  if (!event_sink_) return {};
  return event_sink_(channel, json);
}

std::expected<std::filesystem::path, std::string> App::config_dir() const { return profile_folder(); }

std::expected<std::filesystem::path, std::string> profile_folder() {
  auto roaming = veltrix::platform::known_folder(veltrix::platform::KnownFolder::roaming_app_data);
  if (!roaming) {
    return std::unexpected("the user's configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME names an "
                           "absolute folder");
  }
  return *roaming / "com.veltrix.app";
}

}  // namespace veltrix_lib::lib
