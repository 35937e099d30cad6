#include "app/lib/app.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/lib/profile_instance.hpp"

namespace veltrix_lib::lib {
namespace {

// The scan and sync workers (16 and more) each get a malloc arena of their own by default,
// and each arena keeps what its thread freed: a large first sync's peak grew by a third
// that way. Four arenas cost the workers no measurable time; one slowed that sync.
constexpr int kMallocArenas = 4;

}  // namespace

App::App(AppOptions options)
    : runtime_(options.runtime),
      event_sink_(std::move(options.event_sink)),
      launcher_(std::move(options.launcher)),
      clipboard_(std::move(options.clipboard)) {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, kMallocArenas);
#endif
}

App::~App() { runtime_.shutdown(); }

std::expected<void, std::string> App::broadcast(std::string_view channel, std::string_view json) const {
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
