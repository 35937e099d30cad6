#pragma once
// The bodies of the preference commands: the mounted clone's navigation preferences
// (read and saved on the blocking pool under the repository lease), and whether the
// interface's own "ui-prefs.json" exists, which stays answerable while the boot needs
// recovery so that the recovery screens keep the user's language.
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/navigation_preferences.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::navigation_preferences {

using ipc::dto::navigation_preferences::NavigationPreferencesDto;

// The mounted clone's preferences, made on first use (`data_folder::
// navigation_preferences::load`); null when no clone is mounted. Fails with the mounted
// clone's check text, "Preferences folder is unavailable", the load's text or
// "Navigation preferences worker failed".
asio::awaitable<std::expected<std::optional<NavigationPreferencesDto>, std::string>> get_navigation_preferences(
    repository_access::RepositoryGuard repository, lib::App& app);

// Stores `preferences` for the mounted clone (`data_folder::navigation_preferences::
// save`). Fails as `get_navigation_preferences` does, with "Select a data clone before
// saving navigation" when no clone is mounted.
asio::awaitable<std::expected<std::monostate, std::string>> save_navigation_preferences(
    repository_access::RepositoryGuard repository, lib::App& app, NavigationPreferencesDto preferences);

// Whether "ui-prefs.json" exists, from a strict disk read (`ui_prefs_present`). Fails
// with "Preferences folder is unavailable", the reader's text or "Preferences
// inspection worker failed".
asio::awaitable<std::expected<bool, std::string>> check_ui_preferences_file(
    repository_access::InspectionGuard inspection, lib::App& app);

}  // namespace veltrix_lib::commands::navigation_preferences
