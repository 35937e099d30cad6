/*
 * Builds the application handle from its options, passes events on to the sink and resolves the
 * configuration folder.
 */
#include "app/lib/app.hpp"

#include "app/lib/profile_instance.hpp"

namespace veltrix_lib::lib {

App::App(AppOptions options)
    : runtime_(options.runtime),
      event_sink_(std::move(options.event_sink)),
      launcher_(std::move(options.launcher)),
      clipboard_(std::move(options.clipboard)) {}

App::~App() { runtime_.shutdown(); }

std::expected<void, std::string> App::broadcast(std::string_view channel, std::string_view json) const {
  // Calling an empty std::function throws std::bad_function_call, so a missing sink has to be
  // caught here.
  if (!event_sink_) return {};
  return event_sink_(channel, json);
}

std::expected<std::filesystem::path, std::string> App::config_dir() const { return profile_folder(); }

std::expected<std::filesystem::path, std::string> profile_folder() {
  auto folders = profile_instance::profile_folder_path();
  if (!folders) return std::unexpected(std::move(folders.error()));
  return std::move(folders->profile);
}

}  // namespace veltrix_lib::lib
