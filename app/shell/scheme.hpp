#pragma once
// The one custom scheme of the window, "veltrix": pages at `veltrix://app/…` from the
// embedded assets, commands at `veltrix://ipc/<name>`. The parts here are the window's
// rules that need no web view: which requests may reach a command, the headers of
// every answer, the page policy, and where a command name goes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/plugins.hpp"

namespace veltrix_lib::shell {

inline constexpr std::string_view kScheme = "veltrix";
inline constexpr std::string_view kAppOrigin = "veltrix://app";
inline constexpr std::string_view kIndexUrl = "veltrix://app/index.html";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Only the window's own pages may send commands: true for exactly the Origin
// "veltrix://app", false without one or with any other.
bool ipc_origin_allowed(std::optional<std::string_view> origin);

// The headers of every IPC answer, refusals included: without the allow-origin header
// the page's fetch fails before it sees the status.
HeaderList ipc_answer_headers();

// The policy of every HTML answer: `page_policy` over the embedded page's inline
// scripts (the splash's); data: images are the editor's icons.
std::string content_security_policy(const AssetTable& table);

// The asset key of a decoded request path: "/" is "/index.html", every other path
// stays as it is.
std::string asset_key(std::string_view decoded_path);

// Sends one command where it belongs: names beginning "plugin:" to the plug-in layer,
// every other name to the dispatcher. `reply` gets exactly one answer, possibly on
// another thread.
void route_command(lib::App& app, const PluginFront& front, std::string name, std::string body,
                   ipc::Headers headers, ipc::Responder::Callback reply);

}  // namespace veltrix_lib::shell
