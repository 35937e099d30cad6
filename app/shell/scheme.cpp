/*
 * Compares, builds and forwards strings without keeping any state, so each function can be called
 * on its own; route_command is the one that starts work, handing its reply to exactly one of two
 * receivers.
 */
#include "app/shell/scheme.hpp"

#include "app/commands/command_table.hpp"
#include "app/shell/page_policy.hpp"

namespace veltrix_lib::shell {

bool ipc_origin_allowed(std::optional<std::string_view> origin) { return origin && *origin == kAppOrigin; }

HeaderList ipc_answer_headers() {
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"}};
}

std::string content_security_policy(const AssetTable& table) { return page_policy(table.page_script_hashes); }

std::string asset_key(std::string_view decoded_path) {
  if (decoded_path.empty() || decoded_path == "/") return "/index.html";
  return std::string(decoded_path);
}

void route_command(lib::App& app, const PluginFront& front, std::string name, std::string body,
                   ipc::Headers headers, ipc::Responder::Callback reply) {
  if (name.starts_with(kPluginPrefix)) {
    // The plug-in layer gets views of name and body, which end with this function, so work it
    // defers must own its data.
    invoke_plugin(app, front, name, body, std::move(reply));
    return;
  }
  ipc::dispatch(app, std::move(name), std::move(body), std::move(headers), std::move(reply));
}

}  // namespace veltrix_lib::shell
