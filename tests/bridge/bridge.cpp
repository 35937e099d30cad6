/*
 * Serves the app's commands, events and interface files over HTTP, so tests can drive the app
 * without its window. parse_options checks the command line, and ready_text puts the port and the
 * token into one JSON object. Bridge::handle routes each request by its path; apart from the
 * static files, a route checks the token first, then the method. A command runs on the command
 * thread while its request waits for the answer, and events pass from the hub through one listener
 * for each stream. Folder picks queued by a test wait under a mutex until a command asks for a
 * folder.
 */
#include "bridge.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/command_table.hpp"
#include "app/ipc/dto/repository_events.hpp"
#include "app/shell/page_policy.hpp"
#include "app/shell/plugins.hpp"
#include "app/shell/scheme.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "token.hpp"

namespace veltrix_bridge {
namespace {

using namespace std::chrono_literals;
using veltrix_lib::ipc::dto::EventChannel;

// A silent stream is written a comment this often, so that a gone listener is noticed.
constexpr auto kKeepAlive = 15s;
// Also bounds how long an idle stream takes to notice that the server is stopping.
constexpr auto kEventWait = 250ms;

// Adds the line break itself, so callers pass the text without one.
http::Response text_response(int status, std::string text) {
  return http::Response{status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
}

http::Response method_not_allowed(std::string_view allowed) {
  http::Response response = text_response(405, "method not allowed");
  // HTTP requires a 405 answer to name the methods that are allowed.
  response.headers.emplace_back("Allow", std::string(allowed));
  return response;
}

bool is_channel(std::string_view name) {
  // A new channel must be added to this list, or emitting to it is answered with 404. The spelling
  // comes from channel_name, so names are not repeated here.
  for (EventChannel channel : {EventChannel::sync, EventChannel::pr, EventChannel::watcher}) {
    if (veltrix_lib::ipc::dto::channel_name(channel) == name) return true;
  }
  return false;
}

}  // namespace

namespace {

// 0 to 65535 in at most five decimal digits.
std::optional<std::uint16_t> port_number(std::string_view text) {
  // Five digits reach 99999 at most, so the sum below can't overflow before the range is checked.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // "65536" passes the digit checks and is stopped here.
  if (number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

// "host:port:127.0.0.1" with a host of letters, digits, "-" and ".", and a port 1-65535:
// test traffic may reach this machine only.
bool is_loopback_resolve_entry(std::string_view entry) {
  constexpr std::string_view kLoopback = ":127.0.0.1";
  if (!entry.ends_with(kLoopback)) return false;
  entry.remove_suffix(kLoopback.size());
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = entry.substr(0, colon);
  const std::string_view port = entry.substr(colon + 1);
  // A further colon would end up in the host and is refused here, as is a bracketed IPv6 address.
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return false;
  }
  auto number = port_number(port);
  // port_number accepts 0, which --port may use, but an entry here needs a real port.
  return number && *number != 0;
}

// "PERIOD_MS,CLOSED_MS", two counts of milliseconds above 0.
std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> poll_timings(std::string_view text) {
  // Splits at the first comma. In "250,1000,5" the rest is "1000,5", and its comma then fails the
  // digit check.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto count = [](std::string_view digits) -> std::optional<std::chrono::milliseconds> {
    // Seven digits allow up to 9999999 ms, a little under three hours, which fits even a 32-bit
    // long.
    if (digits.empty() || digits.size() > 7) return std::nullopt;
    long number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number == 0) return std::nullopt;
    return std::chrono::milliseconds{number};
  };
  auto period = count(text.substr(0, comma));
  auto closed = count(text.substr(comma + 1));
  if (!period || !closed) return std::nullopt;
  return std::pair{*period, *closed};
}

}  // namespace

// Reads the arguments from left to right and returns the first error. The program's own name must
// not be among them, as it would be refused as unknown. Rules that join several options wait until
// after the loop, because the options may come in any order.
std::expected<BridgeOptions, std::string> parse_options(std::span<const std::string> args) {
  BridgeOptions options;
  bool have_port = false;
  bool have_ready = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // The two switches are handled before the lookahead for a value, so they never swallow the
    // argument after them.
    if (name == "--pr-poller") {
      if (options.pr_poller) return std::unexpected(std::string("--pr-poller given twice"));
      options.pr_poller = true;
      continue;
    }
    if (name == "--no-sync-poller") {
      // The option starts out true, so finding it false means the switch was already given.
      if (!options.sync_poller) return std::unexpected(std::string("--no-sync-poller given twice"));
      options.sync_poller = false;
      continue;
    }
    // Names are checked before values, so an unknown last argument is called unknown and not short
    // of a value. A new option has to be added both here and in the chain below; if it is missing
    // from the chain, it ends up in the final branch and is taken for --ui.
    if (name != "--port" && name != "--ready-file" && name != "--ui" && name != "--github-api-base" &&
        name != "--test-resolve" && name != "--test-ca" && name != "--pause-before-commit" &&
        name != "--hold-first-run" && name != "--hold-watcher" &&
        name != "--update-feed" && name != "--update-pubkey" && name != "--update-install-path" &&
        name != "--credential-service" && name != "--pr-poll-timings") {
      return std::unexpected("unknown argument " + name);
    }
    if (i + 1 == args.size()) return std::unexpected(name + " needs a value");
    // The next argument is taken whatever it looks like: "--ui --port" sets the path to "--port".
    const std::string& value = args[++i];
    if (name == "--port") {
      // A separate flag is needed because 0 is a valid port and so can't mean that none was given.
      if (have_port) return std::unexpected(std::string("--port given twice"));
      auto number = port_number(value);
      if (!number) return std::unexpected("--port: not a port number: " + value);
      options.port = *number;
      have_port = true;
    } else if (name == "--ready-file") {
      if (have_ready) return std::unexpected(std::string("--ready-file given twice"));
      if (value.empty()) return std::unexpected(std::string("--ready-file: an empty path"));
      options.ready_file = value;
      have_ready = true;
    } else if (name == "--github-api-base") {
      if (options.github_api_base) return std::unexpected(std::string("--github-api-base given twice"));
      if (!value.starts_with("https://")) return std::unexpected("--github-api-base: not an https URL: " + value);
      options.github_api_base = value;
    } else if (name == "--pr-poll-timings") {
      if (options.pr_poll_timings) return std::unexpected(std::string("--pr-poll-timings given twice"));
      auto timings = poll_timings(value);
      if (!timings) return std::unexpected("--pr-poll-timings: not PERIOD_MS,CLOSED_MS: " + value);
      options.pr_poll_timings = *timings;
    } else if (name == "--credential-service") {
      if (options.credential_service) return std::unexpected(std::string("--credential-service given twice"));
      if (value.empty()) return std::unexpected(std::string("--credential-service: empty"));
      options.credential_service = value;
    } else if (name == "--test-resolve") {
      if (!is_loopback_resolve_entry(value)) {
        return std::unexpected("--test-resolve: not HOST:PORT:127.0.0.1: " + value);
      }
      // This option may be repeated, and each entry is added to the list.
      options.test_resolve.push_back(value);
    } else if (name == "--test-ca") {
      if (options.test_ca) return std::unexpected(std::string("--test-ca given twice"));
      if (value.empty()) return std::unexpected(std::string("--test-ca: an empty path"));
      options.test_ca = value;
    } else if (name == "--pause-before-commit") {
      if (options.pause_before_commit) return std::unexpected(std::string("--pause-before-commit given twice"));
      if (value.empty()) return std::unexpected(std::string("--pause-before-commit: an empty path"));
      options.pause_before_commit = value;
    } else if (name == "--hold-first-run") {
      if (options.hold_first_run) return std::unexpected(std::string("--hold-first-run given twice"));
      if (value.empty()) return std::unexpected(std::string("--hold-first-run: an empty path"));
      options.hold_first_run = value;
    } else if (name == "--hold-watcher") {
      if (options.hold_watcher) return std::unexpected(std::string("--hold-watcher given twice"));
      if (value.empty()) return std::unexpected(std::string("--hold-watcher: an empty path"));
      options.hold_watcher = value;
    } else if (name == "--update-feed" || name == "--update-pubkey" || name == "--update-install-path") {
      // The slot is a reference into the options, so one set of checks serves all three names and
      // the assignment below fills the right member.
      std::optional<std::string>& slot = name == "--update-feed"     ? options.update_feed
                                         : name == "--update-pubkey" ? options.update_pubkey
                                                                     : options.update_install_path;
      if (slot) return std::unexpected(name + " given twice");
      if (value.empty()) return std::unexpected(name + ": an empty value");
      slot = value;
    } else {
      // Only --ui is left by now, since the list of names above let nothing else through.
      if (options.ui) return std::unexpected(std::string("--ui given twice"));
      if (value.empty()) return std::unexpected(std::string("--ui: an empty path"));
      options.ui = value;
    }
  }
  if (!have_port) return std::unexpected(std::string("--port is required"));
  if (!have_ready) return std::unexpected(std::string("--ready-file is required"));
  // Both sides are true when neither option is given and false when both are, so they differ
  // exactly when one comes without the other.
  if (options.test_resolve.empty() != !options.test_ca) {
    return std::unexpected(std::string("--test-resolve and --test-ca go together"));
  }
  // The bridge must never replace itself: a feed needs the file an update replaces.
  if (options.update_feed.has_value() != options.update_install_path.has_value() ||
      (options.update_pubkey && !options.update_feed)) {
    // The key is optional: a feed with its path passes without one, while a key without a feed
    // ends here.
    return std::unexpected(std::string("--update-feed and --update-install-path go together, --update-pubkey with them"));
  }
  return options;
}

std::string ready_text(std::uint16_t port, std::string_view token) {
  std::string out;
  veltrix::json::ObjectWriter object(out);
  veltrix::json::append_u64(object.key("port"), port);
  veltrix::json::append_string(object.key("token"), token);
  // Ends the object, so it must come before the text is returned.
  object.close();
  return out;
}

Bridge::Bridge(veltrix_lib::lib::App& app, EventHub& hub, CommandThread& commands, std::string token,
               std::optional<StaticFiles> ui)
    : app_(app), hub_(hub), commands_(commands), token_(std::move(token)), ui_(std::move(ui)) {}

// The token is checked before the method, so a caller without one gets 401 even for a wrong method
// and learns nothing of what the route accepts.
http::Reply Bridge::handle(const http::Request& request) {
  const std::string_view path = request.path;
  if (path.starts_with("/ipc/")) {
    if (auto refused = refusal(request, false)) return *refused;
    if (request.method != "POST") return method_not_allowed("POST");
    // Drops the five characters of "/ipc/"; what remains is the command's name.
    return command(request, std::string(path.substr(5)));
  }
  if (path == "/events") {
    // The token may also come in the query here, because a browser's EventSource can't set request
    // headers.
    if (auto refused = refusal(request, true)) return *refused;
    if (request.method != "GET") return method_not_allowed("GET");
    return events();
  }
  if (path.starts_with("/bridge/emit/")) {
    if (auto refused = refusal(request, false)) return *refused;
    if (request.method != "POST") return method_not_allowed("POST");
    // Thirteen is the length of "/bridge/emit/", so the two must change together.
    return emit(request, path.substr(13));
  }
  if (path == "/bridge/drop-events") {
    if (auto refused = refusal(request, false)) return *refused;
    if (request.method != "POST") return method_not_allowed("POST");
    return drop_events(request);
  }
  if (path == "/bridge/pick-folder") {
    if (auto refused = refusal(request, false)) return *refused;
    if (request.method != "POST") return method_not_allowed("POST");
    return queue_pick(request);
  }
  // Whatever matched no route ends up here without a token check, including "/ipc" with no slash
  // after it.
  return file(request);
}

// Returns the answer to send when the request is turned away, or nothing when it may go on.
std::optional<http::Response> Bridge::refusal(const http::Request& request, bool token_in_query) const {
  std::optional<std::string> offered;
  // The header wins over the query: a wrong token in the header is not rescued by a right one in
  // the query. A missing token gives 401, a wrong one 403.
  if (auto header = request.header(kTokenHeader)) {
    offered = std::string(*header);
  } else if (token_in_query) {
    offered = request.query_value("token");
  }
  if (!offered) return text_response(401, "the bridge token is missing");
  if (!token_matches(token_, *offered)) return text_response(403, "the bridge token is wrong");
  return std::nullopt;
}

http::Reply Bridge::command(const http::Request& request, std::string name) {
  // The bridge's own secret goes no further than the bridge.
  veltrix_lib::ipc::Headers headers;
  for (const auto& [key, value] : request.headers) {
    if (http::same_header_name(key, kTokenHeader)) continue;
    headers.add(key, value);
  }
  // The promise is shared because this method may return early when the bridge stops while the
  // command is still running. The late answer then still has somewhere to go.
  auto answer = std::make_shared<std::promise<veltrix_lib::ipc::Answer>>();
  std::future<veltrix_lib::ipc::Answer> answered = answer->get_future();
  const bool posted = commands_.post(
      [this, name = std::move(name), body = request.body, headers = std::move(headers), answer]() mutable {
        // The bridge has no window: the plug-in layer serves app, log, path and store,
        // and the folder picker answers what a test queued.
        veltrix_lib::shell::PluginFront front;
        // Runs when a command asks for a folder, and replies either way. The queued pick is
        // already JSON text and is passed on as it is; with nothing queued the command fails as
        // not supported instead of waiting.
        front.pick_folder = [this](veltrix_lib::shell::FolderRequest, veltrix_lib::shell::PluginReply reply) {
          if (auto queued = next_pick()) {
            reply(veltrix_lib::ipc::Answer{true, std::move(*queued)});
          } else {
            reply(veltrix_lib::ipc::Answer{
                false, veltrix_lib::ipc::error_value_from_text(veltrix_lib::shell::not_supported_text("plugin:dialog|open"))});
          }
        };
        // The callback must be called just once: setting a promise a second time throws, and
        // without an answer the request would wait until the bridge stops.
        veltrix_lib::shell::route_command(
            app_, front, std::move(name), std::move(body), std::move(headers),
            [answer](veltrix_lib::ipc::Answer given) { answer->set_value(std::move(given)); });
      });
  if (!posted) return text_response(503, "the bridge is stopping");
  // Waits in steps of 100 ms so that a stop is noticed soon. There is no other time limit, so a
  // slow command holds its request open for as long as it takes.
  while (answered.wait_for(100ms) != std::future_status::ready) {
    if (stopping_.load()) return text_response(503, "the bridge is stopping");
  }
  veltrix_lib::ipc::Answer result = answered.get();
  // A failed command still answers with JSON, its error value, under status 400.
  return http::Response{result.ok ? 200 : 400, "application/json", std::move(result.json), {}};
}

http::Reply Bridge::events() {
  if (!hub_.accepting()) return text_response(503, "the event stream is held");
  // Subscribing comes before the first write, so the ready comment is true by the time the
  // listener reads it.
  std::shared_ptr<EventListener> listener = hub_.subscribe();
  http::StreamResponse stream;
  stream.content_type = "text/event-stream";
  stream.headers.emplace_back("Cache-Control", "no-store");
  // The function runs after this method has returned, so it holds its own share of the listener.
  // The bridge itself is held by plain pointer and must outlive the stream.
  stream.produce = [this, listener](http::StreamSink& sink) {
    // The first comment tells the listener that it is subscribed.
    bool open = sink.write(": ready\n\n");
    auto last_write = std::chrono::steady_clock::now();
    while (open && !sink.stopping()) {
      // Comes back with no frames after a quiet 250 ms, which lets the loop check for a stop and
      // for the keep-alive.
      std::vector<std::string> frames = listener->take(kEventWait);
      for (const std::string& frame : frames) {
        // A failed write means the other end is gone. It clears `open`, so leaving this loop also
        // ends the outer one.
        if (!(open = sink.write(frame))) break;
      }
      if (!frames.empty()) last_write = std::chrono::steady_clock::now();
      // A dropped listener lost events: ending its stream tells it so.
      if (listener->state() != EventListener::State::open) break;
      // Counted from the last write of any kind, so a busy stream gets no extra comments. The
      // check runs once per wait, so a comment may come slightly later than 15 seconds.
      if (open && std::chrono::steady_clock::now() - last_write >= kKeepAlive) {
        open = sink.write(": keep-alive\n\n");
        last_write = std::chrono::steady_clock::now();
      }
    }
    // Every way out of the loop leads here: a failed write, a stopping server or a dropped
    // listener.
    hub_.unsubscribe(listener);
  };
  return stream;
}

http::Reply Bridge::emit(const http::Request& request, std::string_view channel) {
  if (!is_channel(channel)) return text_response(404, "no such event channel: " + std::string(channel));
  auto value = veltrix::json::parse(request.body);
  if (!value) return text_response(400, "the event is not JSON: " + value.error().text());
  // Parsing and rewriting puts a body that spans several lines onto one, which matters because a
  // line break ends a field in an event stream. The event goes through the app's own broadcast,
  // not straight to the hub.
  auto sent = app_.broadcast(channel, veltrix::json::write_compact(*value));
  if (!sent) return text_response(500, "the event was not sent: " + sent.error());
  return http::Response{204, "", "", {}};
}

http::Reply Bridge::drop_events(const http::Request& request) {
  auto value = veltrix::json::parse(request.body);
  if (!value || !value->is_object()) return text_response(400, "the body is not a JSON object");
  // The value must be a JSON number; "500" in quotes is refused like a missing member.
  const auto* hold = value->as_object().find("hold_ms");
  if (hold == nullptr || !hold->is_number()) return text_response(400, "`hold_ms` is missing");
  // Fractions are cut off, so 250.9 holds the stream for 250 ms.
  hub_.drop_all(std::chrono::milliseconds(static_cast<std::int64_t>(hold->number_as_f64())));
  return http::Response{204, "", "", {}};
}

http::Reply Bridge::queue_pick(const http::Request& request) {
  auto value = veltrix::json::parse(request.body);
  if (!value) return text_response(400, "the answer is not JSON: " + value.error().text());
  // A queued null is an answer in its own right: the command succeeds with null. That differs from
  // an empty queue, which makes the command fail.
  if (!value->is_null() && !value->is_string()) return text_response(400, "the answer is neither a folder nor null");
  // Locked only once the body has been checked. Picks are added by requests and taken on the
  // command thread, so both sides need the mutex.
  std::lock_guard lock(picks_mutex_);
  picks_.push_back(veltrix::json::write_compact(*value));
  return http::Response{204, "", "", {}};
}

// Hands out the picks in the order they were queued, each one once. No value means an empty queue,
// while a queued null comes back as the text "null".
std::optional<std::string> Bridge::next_pick() {
  std::lock_guard lock(picks_mutex_);
  if (picks_.empty()) return std::nullopt;
  std::string next = std::move(picks_.front());
  picks_.pop_front();
  return next;
}

http::Reply Bridge::file(const http::Request& request) {
  // Without a folder of interface files every path is a 404, whatever the method.
  if (!ui_) return text_response(404, "not found");
  if (request.method != "GET" && request.method != "HEAD") return method_not_allowed("GET, HEAD");
  auto found = ui_->read(request.path);
  if (!found) {
    switch (found.error()) {
      case StaticRefusal::not_found: return text_response(404, "not found");
      case StaticRefusal::forbidden: return text_response(403, "forbidden");
      // Leaves the switch for the 500 below.
      case StaticRefusal::failed: break;
    }
    return text_response(500, "the file could not be read");
  }
  // A page runs under the window's policy, so a journey meets what the window refuses.
  std::string policy;
  // Compares only the start, because the type may be followed by a charset.
  if (found->content_type.starts_with("text/html")) {
    std::vector<std::string> hashes;
    // Hashes the scripts found in the very bytes about to be sent, so the policy fits the page
    // even after its files have changed.
    for (const std::string& script : veltrix_lib::shell::inline_scripts(found->bytes)) {
      hashes.push_back(veltrix_lib::shell::source_hash(script));
    }
    // The views point into the strings of `hashes`, so they are made once that vector is complete;
    // growing it afterwards could move the strings and leave the views dangling.
    const std::vector<std::string_view> views(hashes.begin(), hashes.end());
    policy = veltrix_lib::shell::page_policy(views);
  }
  // Moves the type and the bytes out of `found`, so the policy has to be worked out before this
  // line.
  http::Response response{200, std::move(found->content_type), std::move(found->bytes), {}};
  if (!policy.empty()) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  // With no-store a browser fetches the file again on each load, and nosniff holds it to the
  // declared content type.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace veltrix_bridge
