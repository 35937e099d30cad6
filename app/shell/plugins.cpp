/*
 * Takes one call named by a plug-in key, checks it against the access table, splits the key and
 * runs the matching handler. Most handlers return a Result that invoke_plugin turns into an answer
 * at its end; the update check and the folder picker take over the reply and answer later.
 * Handlers read their arguments through Args, whose failures already carry the text for the
 * caller. Stores are shared through the app's state, while window, event and picker work goes to
 * functions the front supplied.
 */
#include "app/shell/plugins.hpp"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <asio/post.hpp>

#include "app/commands/protocol.hpp"
#include "app/lib/desktop.hpp"
#include "app/lib/product.hpp"
#include "app/shell/permissions.hpp"
#include "app/shell/store.hpp"
#include "app/update_install/install.hpp"
#include "core/json/writer.hpp"
#include "core/record/argument.hpp"
#include "core/record/record.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::shell {
namespace {

namespace json = veltrix::json;
namespace record = veltrix::record;

using Result = std::expected<json::Value, std::string>;

// The names that may reach a front's window function. The access table grants more window commands
// than these nine: title, for example, passes the access check but is absent here and ends as not
// supported.
constexpr std::array kWindowCommands = {
    std::string_view("minimize"),        std::string_view("maximize"),       std::string_view("unmaximize"),
    std::string_view("toggle_maximize"), std::string_view("internal_toggle_maximize"),
    std::string_view("start_dragging"),  std::string_view("close"),          std::string_view("destroy"),
    std::string_view("is_maximized")};

// A success carries the value as compact JSON, a failure its text converted to a JSON error value;
// the flag tells the front which of the two it holds.
ipc::Answer answer_of(const Result& result) {
  if (result) return ipc::Answer{true, json::write_compact(*result)};
  return ipc::Answer{false, ipc::error_value_from_text(result.error())};
}

// The arguments as the command wrappers read them: "invalid args `key` for command
// `plugin:…`: …" for a missing or mistyped one.
struct Args {
  std::string_view key;
  record::CommandArgs args;

  template <class T>
  std::expected<T, std::string> get(std::string_view name) const {
    return record::decode_argument<T>(key, name, args);
  }
  std::expected<json::Value, std::string> value(std::string_view name) const {
    return record::decode_argument(key, name, args, [](const json::Value& v) -> record::Decoded<json::Value> {
      return v;
    });
  }
};

// The factory is for the first store command, when the app's state holds no stores yet; sharing
// one object gives all calls the same loaded files and the same mutex.
std::shared_ptr<KeyValueStores> stores(lib::App& app) {
  return app.state_or_create<KeyValueStores>([&app] {
    auto folder = app.config_dir();
    return std::make_shared<KeyValueStores>(folder ? *folder : std::filesystem::path());
  });
}

// Keeps a failure's text and replaces any success value by JSON null, for commands whose caller
// needs to know no more than that they worked.
template <class T>
Result as_null(const std::expected<T, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return json::Value(nullptr);
}

Result serve_app(std::string_view command) {
  if (command == "version") return json::Value(std::string(lib::product::kVersion));
  if (command == "name") return json::Value(std::string(lib::product::kName));
  return std::unexpected(std::string());
}

Result serve_log(const Args& args) {
  auto level = args.get<std::string>("level");
  if (!level) return std::unexpected(level.error());
  // The message is decoded before the level is looked up, so a call with both an unknown level and
  // no message reports the missing message.
  auto message = args.get<std::string>("message");
  if (!message) return std::unexpected(message.error());
  using veltrix::platform::LogLevel;
  static constexpr std::pair<std::string_view, LogLevel> kLevels[] = {
      {"error", LogLevel::error}, {"warn", LogLevel::warn},   {"info", LogLevel::info},
      {"debug", LogLevel::debug}, {"trace", LogLevel::trace}};
  for (const auto& [name, value] : kLevels) {
    // The match is exact and case-sensitive: warn is logged, WARN falls through to the
    // unknown-level failure.
    if (*level == name) {
      veltrix::platform::log_record(value, kWebviewLogTarget, *message);
      return json::Value(nullptr);
    }
  }
  return std::unexpected("unknown log level " + json::write_compact(json::Value(*level)));
}

Result serve_path(const Args& args) {
  auto directory = args.get<std::string>("directory");
  if (!directory) return std::unexpected(directory.error());
  if (*directory != "home") {
    return std::unexpected("unsupported directory " + json::write_compact(json::Value(*directory)));
  }
  auto home = veltrix::platform::known_folder(veltrix::platform::KnownFolder::profile);
  if (!home) return std::unexpected(std::string("the home folder is unknown: HOME names no absolute folder"));
  return json::Value(home->string());
}

Result serve_store(lib::App& app, std::string_view command, const Args& args) {
  auto path = args.get<std::string>("path");
  if (!path) return std::unexpected(path.error());
  // The shared_ptr returned here is a temporary, so the reference depends on the app's state
  // holding the stores.
  KeyValueStores& store = *stores(app);
  if (command == "load") return as_null(store.load(*path));
  if (command == "reload") return as_null(store.reload(*path));
  if (command == "save") return as_null(store.save(*path));
  if (command == "keys") {
    auto keys = store.keys(*path);
    if (!keys) return std::unexpected(keys.error());
    json::Array out;
    for (std::string& key : *keys) out.emplace_back(std::move(key));
    return json::Value(std::move(out));
  }
  // Only get and set remain at this point, and both need a key. get returns before value is read,
  // so its caller can omit that argument.
  auto key = args.get<std::string>("key");
  if (!key) return std::unexpected(key.error());
  if (command == "get") return store.get(*path, *key);
  auto value = args.value("value");
  if (!value) return std::unexpected(value.error());
  return as_null(store.set(*path, std::move(*key), std::move(*value)));
}

// The update check reads the feed over the network: on a blocking worker, never the
// thread that delivered the call.
void serve_update_check(lib::App& app, PluginReply reply) {
  // The app is captured by reference and must outlive the task; the reply moves in, as the caller
  // may have returned by the time it is used.
  asio::post(app.runtime().blocking(), [&app, reply = std::move(reply)]() mutable {
    Result checked;
    try {
      checked = update_install::check_for_update(app);
    } catch (const std::exception& e) {
      // A standard exception becomes a failed result, so the caller still gets an answer. The
      // reply is called outside the try block, so an exception from it cannot lead to a second
      // answer.
      checked = std::unexpected(lib::panicked_text("plugin:updater|check", e.what()));
    }
    reply(answer_of(checked));
  });
}

Result serve_event(const PluginFront& front, std::string_view command, const Args& args) {
  auto event = args.get<std::string>("event");
  if (!event) return std::unexpected(event.error());
  if (command == "listen") return json::Value::from_u64(front.listen(*event));
  auto id = args.get<std::uint64_t>("id");
  if (!id) return std::unexpected(id.error());
  front.unlisten(*event, *id);
  return json::Value(nullptr);
}

// Only the one-folder picker the interface uses is offered.
std::expected<FolderRequest, std::string> folder_request(const Args& args) {
  auto directory = args.get<bool>("directory");
  if (!directory) return std::unexpected(directory.error());
  if (!*directory) return std::unexpected(std::string("plugin:dialog|open picks folders only: directory must be true"));
  auto multiple = args.get<bool>("multiple");
  if (!multiple) return std::unexpected(multiple.error());
  if (*multiple) return std::unexpected(std::string("plugin:dialog|open picks one folder: multiple must be false"));
  auto title = args.get<std::string>("title");
  if (!title) return std::unexpected(title.error());
  std::optional<std::string> default_path;
  // An absent defaultPath skips the decoder and leaves the picker without a starting folder.
  if (const auto* object = std::get_if<json::Value>(&args.args); object && object->as_object().contains("defaultPath")) {
    auto given = args.get<std::optional<std::string>>("defaultPath");
    if (!given) return std::unexpected(given.error());
    default_path = std::move(*given);
  }
  return FolderRequest{std::move(*title), std::move(default_path)};
}

}  // namespace

bool is_window_command(std::string_view command) {
  for (std::string_view known : kWindowCommands) {
    if (known == command) return true;
  }
  return false;
}

std::string not_supported_text(std::string_view key) { return std::string(key) + " is not supported in this build"; }

void invoke_plugin(lib::App& app, const PluginFront& front, std::string_view key, std::string_view body,
                   PluginReply reply) {
  // This comes first: the split below counts on the prefix and the bar that keys in the table
  // have, and the body of a refused call is not parsed.
  if (!command_allowed(key, front.window_label)) {
    reply(ipc::Answer{false, ipc::error_value_from_text(not_allowed_text(key))});
    return;
  }
  // Allowed keys all have the form "plugin:<p>|<c>".
  const std::string_view rest = key.substr(kPluginPrefix.size());
  // For plugin:store|get the rest is store|get, the bar is at 5, and the parts are store and get.
  const std::size_t bar = rest.find('|');
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view command = rest.substr(bar + 1);
  const Args args{key, ipc::parse_arguments(body)};
  const Result unsupported = std::unexpected(not_supported_text(key));

  // Stands until a branch replaces it, so an allowed key without a handler, such as
  // plugin:menu|popup, gets this failure, as does a window command when the front has no window
  // function.
  Result result = unsupported;
  if (plugin == "app" && (command == "version" || command == "name")) {
    result = serve_app(command);
  } else if (plugin == "log" && command == "log") {
    result = serve_log(args);
  } else if (plugin == "path" && command == "resolve_directory") {
    result = serve_path(args);
  } else if (plugin == "store" && (command == "load" || command == "reload" || command == "save" ||
                                   command == "keys" || command == "get" || command == "set")) {
    result = serve_store(app, command, args);
  } else if (plugin == "event" && (command == "listen" || command == "unlisten") && front.listen) {
    result = serve_event(front, command, args);
  } else if (plugin == "window" && is_window_command(command) && front.window) {
    result = front.window(command);
  } else if (plugin == "shell" && command == "open" && front.shell_open) {
    auto path = args.get<std::string>("path");
    result = path ? as_null(lib::open_url_in_browser(app.launcher(), *path)) : Result(std::unexpected(path.error()));
  } else if (plugin == "updater" && command == "check") {
    // The reply is moved away here and in the picker branch, so both return before the common
    // reply at the end, which would otherwise call a moved-from function.
    serve_update_check(app, std::move(reply));
    return;
  } else if (plugin == "resources" && command == "close") {
    // An id no longer held answers null as well.
    auto rid = args.get<std::uint32_t>("rid");
    if (rid) update_install::resources(app)->close(*rid);
    result = rid ? Result(json::Value(nullptr)) : Result(std::unexpected(rid.error()));
  } else if (plugin == "dialog" && command == "open" && front.pick_folder) {
    auto request = folder_request(args);
    if (request) {
      front.pick_folder(std::move(*request), std::move(reply));
      return;
    }
    result = std::unexpected(request.error());
  }
  reply(answer_of(result));
}

}  // namespace veltrix_lib::shell
