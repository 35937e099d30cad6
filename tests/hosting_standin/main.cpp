// veltrix-hosting-standin --ready-file F
//
// The hosting stand-in of the browser journeys: a loopback HTTPS server for
// api.github.test and ado.example.test that answers as ann with access to acme/veldata on
// GitHub and to proj/repo of the collection /tfs/coll/ on Azure DevOps Server, and a
// plain control port on 127.0.0.1 through which a journey scripts routes, drops
// answers and reads the requests seen. Once both listen it writes to F (mode 0600)
// {"github_base","devops_base","ca_file","resolve":[…],"control_port","control_token",
// "update_feed","update_pubkey"}.
// Every control request carries the header x-veltrix-standin-token. Runs until SIGTERM
// or SIGINT; exit code 1 when it cannot start, 2 for faulty arguments.
//
// Control requests (JSON bodies):
//   POST /route   {method, target, status, headers: {name: value}, body}: from now on
//                 `method` `target` (the raw request-target) gets that answer
//   POST /drop    every answer from now on is a closed connection
//   POST /restore answers again
//   GET  /requests [{method, target, scripted}], in arrival order
//   POST /update/… the update feed's offer and release (update_feed.hpp)
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "hosting_standin/update_feed.hpp"
#include "support/hosting/devops_sign_in.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/http_server.hpp"

namespace {

namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
namespace json = veltrix::json;

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

// The scripted answers, consulted before the account's defaults.
struct Script {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, http::Reply> replies;
  bool dropping = false;
};

std::optional<http::Reply> scripted_answer(Script& script, const http::Request& request) {
  std::lock_guard lock(script.mutex);
  if (script.dropping) return hosting::close_connection();
  auto found = script.replies.find({request.method, request.target});
  if (found == script.replies.end()) return std::nullopt;
  return found->second;
}

http::Response control_error(int status, std::string message) {
  std::string body;
  body += "{\"message\":";
  json::append_string(body, message);
  body += "}";
  return http::Response{status, "application/json", std::move(body), {}};
}

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

http::Response add_route(Script& script, const http::Request& request) {
  auto parsed = json::parse(request.body);
  if (!parsed) return control_error(400, "the body is not JSON");
  const json::Value* method = member(*parsed, "method");
  const json::Value* target = member(*parsed, "target");
  const json::Value* status = member(*parsed, "status");
  if (!method || !method->is_string() || !target || !target->is_string() || !status || !status->is_number()) {
    return control_error(400, "a route needs method, target and status");
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (const json::Value* given = member(*parsed, "headers"); given && given->is_object()) {
    for (const auto& entry : given->as_object()) {
      if (!entry.value.is_string()) return control_error(400, "header values are texts");
      headers.emplace_back(entry.key, entry.value.as_string());
    }
  }
  std::string body;
  if (const json::Value* given = member(*parsed, "body"); given && given->is_string()) body = given->as_string();
  std::lock_guard lock(script.mutex);
  script.replies.insert_or_assign({method->as_string(), target->as_string()},
                                  hosting::respond(static_cast<int>(status->number_as_f64()), std::move(body), std::move(headers)));
  return http::Response{204, "", "", {}};
}

http::Response seen_requests(const hosting::HostingStandIn& stand_in) {
  std::string body = "[";
  bool first = true;
  for (const hosting::RecordedRequest& seen : stand_in.requests()) {
    if (!first) body += ",";
    first = false;
    body += "{\"method\":";
    json::append_string(body, seen.method);
    body += ",\"target\":";
    json::append_string(body, seen.target);
    body += ",\"scripted\":";
    json::append_bool(body, seen.scripted);
    body += "}";
  }
  body += "]";
  return http::Response{200, "application/json", std::move(body), {}};
}

bool write_ready_file(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  ::chmod(partial.c_str(), 0600);
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> ready_file;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--ready-file" && i + 1 < argc && !ready_file) {
      ready_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: veltrix-hosting-standin --ready-file F\n");
      return 2;
    }
  }
  if (!ready_file) {
    std::fprintf(stderr, "usage: veltrix-hosting-standin --ready-file F\n");
    return 2;
  }

  try {
    hosting::HostingStandIn stand_in;
    auto script = std::make_shared<Script>();
    stand_in.on([script](const http::Request& request) { return scripted_answer(*script, request); });
    stand_in.on("GET", "/user",
                hosting::respond(200, R"({"login":"ann","id":42,"avatar_url":"https://avatars.example.test/ann"})",
                                 {{"X-OAuth-Scopes", "repo"}}));
    stand_in.on("GET", "/repos/acme/veldata", hosting::respond(200, R"({"id":77,"default_branch":"main","private":true})"));
    hosting::SignInAnswers devops{stand_in};
    hosting::UpdateFeed updates{stand_in};

    const std::string token = random_token();
    auto control = http::Server::listen(0, [&, script](const http::Request& request) -> http::Reply {
      const auto given = request.header("x-veltrix-standin-token");
      if (!given || *given != token) return control_error(403, "wrong control token");
      if (request.method == "POST" && request.path == "/route") return add_route(*script, request);
      if (request.method == "POST" && (request.path == "/drop" || request.path == "/restore")) {
        std::lock_guard lock(script->mutex);
        script->dropping = request.path == "/drop";
        return http::Response{204, "", "", {}};
      }
      if (request.method == "GET" && request.path == "/requests") return seen_requests(stand_in);
      if (auto answered = updates.control(request)) return *answered;
      return control_error(404, "no such control request");
    });
    if (!control) {
      std::fprintf(stderr, "veltrix-hosting-standin: %s\n", control.error().c_str());
      return 1;
    }

    const auto network = stand_in.network();
    std::string ready = "{\"github_base\":";
    json::append_string(ready, stand_in.base(hosting::kGithubHost));
    ready += ",\"devops_base\":";
    json::append_string(ready, stand_in.base(hosting::kDevOpsHost));
    ready += ",\"ca_file\":";
    json::append_string(ready, network.ca_file.string());
    ready += ",\"resolve\":[";
    for (std::size_t i = 0; i < network.resolve.size(); ++i) {
      if (i > 0) ready += ",";
      json::append_string(ready, network.resolve[i]);
    }
    ready += "],\"control_port\":";
    json::append_u64(ready, (*control)->port());
    ready += ",\"control_token\":";
    json::append_string(ready, token);
    ready += ",\"update_feed\":";
    json::append_string(ready, updates.feed_url());
    ready += ",\"update_pubkey\":";
    json::append_string(ready, updates.public_key());
    ready += "}";
    if (!write_ready_file(*ready_file, ready)) {
      std::fprintf(stderr, "veltrix-hosting-standin: cannot write %s\n", ready_file->c_str());
      return 1;
    }

    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    while (!stop_requested) ::pause();
    (*control)->stop();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "veltrix-hosting-standin: %s\n", error.what());
    return 1;
  }
  return 0;
}
