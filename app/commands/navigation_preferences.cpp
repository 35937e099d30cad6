/*
 * Runs the preference commands as coroutines that gather their inputs first, move them into a job
 * and await it through spawn_leased_blocking under the guard's lease. The two navigation commands
 * go through mounted_clone, which asks for a checked clone on every call, before they ask for the
 * config folder. The ui-prefs check needs only that folder, so it can answer with no clone
 * mounted. The awaited result has two layers: the outer one fails when the worker did, the inner
 * one carries the stored function's own answer or error text.
 */
#include "app/commands/navigation_preferences.hpp"

#include <filesystem>
#include <utility>

#include "app/data_folder/navigation_preferences.hpp"
#include "app/data/selection.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::commands::navigation_preferences {
namespace {

namespace selection = veltrix_lib::data_folder::selection;
namespace stored = veltrix_lib::data_folder::navigation_preferences;

constexpr std::string_view kFolderUnavailable = "Preferences folder is unavailable";

// The mounted clone, checked on disk; none when nothing is mounted.
std::expected<std::optional<selection::BoundClone>, std::string> mounted_clone(lib::App& app) {
  // An app without this state counts as having nothing mounted, which is no error; a clone that
  // fails its check is one, and its display text goes to the caller.
  auto slot = app.state<selection::MountedClone>();
  if (!slot) return std::nullopt;
  auto verified = slot->verified_clone();
  if (!verified) return std::unexpected(std::string(selection::display_text(verified.error())));
  return std::move(*verified);
}

}  // namespace

asio::awaitable<std::expected<std::optional<NavigationPreferencesDto>, std::string>> get_navigation_preferences(
    repository_access::RepositoryGuard repository, lib::App& app) {
  auto mounted = mounted_clone(app);
  if (!mounted) co_return std::unexpected(std::move(mounted.error()));
  // Null is a successful answer here, whereas the save below refuses the same state, since it has
  // no clone to store for.
  if (!*mounted) co_return std::optional<NavigationPreferencesDto>();
  auto profile = app.config_dir();
  if (!profile) co_return std::unexpected(std::string(kFolderUnavailable));
  // The job owns the folder and the clone by move, so it reads nothing from this frame.
  auto job = [profile = std::move(*profile), clone = std::move(**mounted)] { return stored::load(profile, clone); };
  auto loaded = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!loaded) co_return std::unexpected(std::string("Navigation preferences worker failed"));
  if (!*loaded) co_return std::unexpected(std::move(loaded->error()));
  co_return std::optional<NavigationPreferencesDto>(std::move(**loaded));
}

asio::awaitable<std::expected<std::monostate, std::string>> save_navigation_preferences(
    repository_access::RepositoryGuard repository, lib::App& app, NavigationPreferencesDto preferences) {
  auto mounted = mounted_clone(app);
  if (!mounted) co_return std::unexpected(std::move(mounted.error()));
  if (!*mounted) co_return std::unexpected(std::string("Select a data clone before saving navigation"));
  auto profile = app.config_dir();
  if (!profile) co_return std::unexpected(std::string(kFolderUnavailable));
  // By reference: this frame, which holds `preferences`, lives until the job has run (its
  // completion handler keeps it), and a copy here trips a false g++ 12 warning.
  auto job = [profile = std::move(*profile), clone = std::move(**mounted), &preferences] {
    return stored::save(profile, clone, preferences);
  };
  auto saved = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!saved) co_return std::unexpected(std::string("Navigation preferences worker failed"));
  if (!*saved) co_return std::unexpected(std::move(saved->error()));
  co_return std::monostate{};
}

asio::awaitable<std::expected<bool, std::string>> check_ui_preferences_file(
    repository_access::InspectionGuard inspection, lib::App& app) {
  auto profile = app.config_dir();
  if (!profile) co_return std::unexpected(std::string(kFolderUnavailable));
  auto job = [profile = std::move(*profile)] { return stored::ui_prefs_present(profile); };
  auto present = co_await repository_access::spawn_leased_blocking(app, inspection.lease, std::move(job));
  if (!present) co_return std::unexpected(std::string("Preferences inspection worker failed"));
  // The inner result moves out whole, so a plain false and the reader's error text both reach the
  // caller unchanged.
  co_return std::move(*present);
}

}  // namespace veltrix_lib::commands::navigation_preferences
