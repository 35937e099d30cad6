/*
 * Turns a fixed list of grants into a sorted table of plug-in command keys and answers whether one
 * window may call one key. The list is flattened once, on the first lookup, and the resulting
 * vector is kept for the rest of the process. Lookups are binary searches, so the table's order
 * and the comparison used in the search must stay the same. A key absent from the table is
 * refused, whatever plug-in it names.
 */
#include "app/shell/permissions.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace veltrix_lib::shell {
namespace {

// One granted permission (a default set or a single "allow-…") and the commands it
// allows, in the capability's order.
struct Grant {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The capability of the window "main": the core default set, nine explicit window
// permissions, and per registered plug-in its default set or single permissions.
const std::initializer_list<Grant> kCapability = {
    // core:app:default; `shell_version` is the shell's own version query.
    {"app", {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
             "supports_multiple_windows", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    // core:window:default
    {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
                "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
                "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
                "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
                "internal_toggle_maximize"}},
    {"window", {"close"}},
    {"window", {"destroy"}},
    {"window", {"minimize"}},
    {"window", {"maximize"}},
    {"window", {"unmaximize"}},
    {"window", {"toggle_maximize"}},
    {"window", {"start_dragging"}},
    {"window", {"internal_toggle_maximize"}},
    {"window", {"is_maximized"}},
    {"dialog", {"open"}},
    {"log", {"log"}},
    {"process", {"exit", "restart"}},
    {"shell", {"open"}},
    {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
               "save", "set", "values"}},
    {"updater", {"check"}},
};

// Joins each plug-in and command into one key and counts the grants that name it. For example
// close is granted once and gets 1, while is_maximized and internal_toggle_maximize stand both in
// the default window set and in a grant of their own, so each gets 2. The count plays no part in
// the lookup.
std::vector<AccessEntry> derive_table() {
  std::map<std::string, std::size_t> grants;  // byte order
  for (const Grant& grant : kCapability) {
    for (std::string_view command : grant.commands) {
      ++grants["plugin:" + std::string(grant.plugin) + "|" + std::string(command)];
    }
  }
  std::vector<AccessEntry> out;
  // Walking the map yields the keys already sorted, which command_allowed relies on.
  for (auto& [key, count] : grants) out.push_back({key, count});
  return out;
}

}  // namespace

const std::vector<AccessEntry>& access_table() {
  // Initialised on first use; the language runs that initialisation once even when threads arrive
  // together, and the table is constant afterwards, so readers need no lock.
  static const std::vector<AccessEntry> table = derive_table();
  return table;
}

bool command_allowed(std::string_view key, std::string_view window) {
  if (window != kMainWindow) return false;
  const auto& table = access_table();
  // lower_bound gives the first key not below the wanted one, which may be a different key or the
  // end, so both are checked next. For example plugin:store|ge lands on plugin:store|get and fails
  // the equality test.
  auto found = std::lower_bound(table.begin(), table.end(), key,
                                [](const AccessEntry& entry, std::string_view k) { return entry.key < k; });
  return found != table.end() && found->key == key;
}

std::string not_allowed_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace veltrix_lib::shell
