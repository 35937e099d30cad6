#pragma once
// The plug-in layer: every command whose name begins "plugin:" ("plugin:<plug-in>|
// <command>"), from either front. The access table decides first ("Command <key> not
// allowed by ACL"); the layer then serves app, log, path, store, the update check and
// the closing of its update objects itself, hands the window, dialog and event
// commands to the front, opens web pages by the browser rule, and answers every other
// allowed key "plugin:<p>|<c> is not supported in this build".
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";
// The page's logged lines go under this target.
inline constexpr std::string_view kWebviewLogTarget = "veltrix_lib::webview";

using PluginReply = ipc::Responder::Callback;

// The folder picker's request, from the arguments of "plugin:dialog|open".
struct FolderRequest {
  std::string title;
  std::optional<std::string> default_path;
};

// What a front adds to the layer. An empty member means the front has no such thing:
// its commands answer "not supported".
struct PluginFront {
  std::string window_label{"main"};
  // "plugin:window|<command>" for the commands the window serves; answers the JSON
  // result (null, or a boolean for `is_maximized`) or a failure text.
  std::function<std::expected<veltrix::json::Value, std::string>(std::string_view command)> window;
  // Shows the folder picker; `reply` gets the folder, or null when cancelled, later.
  std::function<void(FolderRequest request, PluginReply reply)> pick_folder;
  // Registers a listener of `event` and answers its id; removes one.
  std::function<std::uint64_t(const std::string& event)> listen;
  std::function<void(const std::string& event, std::uint64_t id)> unlisten;
  // Whether "plugin:shell|open" may start the browser here.
  bool shell_open = false;
};

// The window commands a front's `window` member is asked for.
bool is_window_command(std::string_view command);

// "plugin:<p>|<c> is not supported in this build".
std::string not_supported_text(std::string_view key);

// Serves the call `key` with the JSON arguments `body`; `reply` receives exactly one
// answer, possibly later (the folder picker) and on the thread the front uses.
void invoke_plugin(lib::App& app, const PluginFront& front, std::string_view key, std::string_view body,
                   PluginReply reply);

}  // namespace veltrix_lib::shell
