// veltrix-hosting-standin --ready-file F
//
// The hosting stand-in of the browser journeys: a loopback HTTPS server for
// api.github.test and ado.example.test that answers as ann with access to acme/veldata on
// GitHub and to proj/repo of the collection /tfs/coll/ on Azure DevOps Server, and a
// plain control port on 127.0.0.1 through which a journey scripts routes, drops
// answers, changes pull requests and reads the requests seen. acme/veldata is a
// `RepositoryModel`: pull requests opened, updated and closed stay in memory, and its
// main is the bare repository a journey names; proj/repo's files on main are read from
// the same main. Once both listen it writes to F (mode
// 0600) {"github_base","devops_base","ca_file","resolve":[…],"control_port",
// "control_token","git_bin","update_feed","update_pubkey"}; `git_bin` holds a git for
// the front of PATH that fetches https://github.com/acme/veldata.git from that bare
// repository. Every control request carries the header x-veltrix-standin-token. Runs
// until SIGTERM or SIGINT; exit code 1 when it cannot start, 2 for faulty arguments.
//
// Control requests (JSON bodies):
//   POST /route   {method, target, status, headers: {name: value}, body}: from now on
//                 `method` `target` (the raw request-target) gets that answer
//   POST /drop    {when, method, target}: every answer from now on is a closed
//                 connection, the write applied first when `when` is "after" (else
//                 "before", the default); with `method` and `target`, answers go on
//                 until that request, which alone takes `when`, and every later one is
//                 dropped before it is applied, as after a broken network
//   POST /restore answers again
//   POST /origin  {bare}: the bare repository whose main acme/veldata shows
//   POST /pull    {number, created_at, mergeable_state, merged_at, body, state}: the
//                 pull request's fields given (a merged_at closes it; state "closed"
//                 closes it unmerged); 404 for no such pull request
//   GET  /requests [{method, target, scripted}], in arrival order
//   POST /branch-commits {branch}: the messages of the commits made on the branch, its
//                 tip first; 404 for no such branch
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
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "hosting_standin/update_feed.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/devops_sign_in.hpp"
#include "support/hosting/repository_model.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::testing::http;
namespace json = veltrix::json;

constexpr std::string_view kOrigin = "https://github.com/acme/veldata.git";

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

enum class Dropping { no, before, after };

// The scripted answers, consulted before the model and the account's defaults.
struct Script {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, http::Reply> replies;
  Dropping dropping = Dropping::no;
  // The request the drop waits for, when it starts at one.
  std::optional<std::pair<std::string, std::string>> drop_from;
};

// What the control port acts on.
struct Control {
  Script script;
  hosting::RepositoryModel model{"acme", "veldata", hosting::ModelAccount{"ann", 42}};
  const hosting::HostingStandIn* stand_in = nullptr;
  std::filesystem::path origin_file;  // read by the git of `git_bin`
};

// Azure DevOps Server's reads of a file on main of proj/repo, which shows acme/veldata's
// main: the item names the blob, the blob is the bytes.
std::optional<http::Reply> devops_main_read(Control& control, const http::Request& request) {
  const std::string repository = "/tfs/coll/proj/_apis/git/repositories/repo/";
  if (request.method != "GET" || !request.path.starts_with(repository)) return std::nullopt;
  const std::string rest = request.path.substr(repository.size());
  if (rest == "items") {
    if (request.query_value("versionDescriptor.version") != "main") return std::nullopt;
    const std::string path = request.query_value("path").value_or("/");
    const auto file = control.model.main_file(path.substr(path.starts_with('/') ? 1 : 0));
    if (!file) return hosting::respond(404, R"({"message":"The item does not exist on main."})");
    std::string body = R"({"objectId":)";
    json::append_string(body, file->first);
    body += R"(,"gitObjectType":"blob","path":)";
    json::append_string(body, path);
    return hosting::respond(200, body + "}");
  }
  if (rest.starts_with("blobs/")) {
    auto bytes = control.model.blob_bytes(rest.substr(6));
    if (!bytes) return hosting::respond(404, R"({"message":"The blob does not exist."})");
    return hosting::respond(200, std::move(*bytes));
  }
  return std::nullopt;
}

// A script, then the model; while dropping, a closed connection, after the model has
// applied a write when the drop says so.
std::optional<http::Reply> answer(Control& control, const http::Request& request) {
  Dropping dropping;
  std::optional<http::Reply> reply;
  {
    std::lock_guard lock(control.script.mutex);
    dropping = control.script.dropping;
    if (control.script.drop_from) {
      if (*control.script.drop_from == std::pair{request.method, request.target}) {
        control.script.drop_from.reset();
        control.script.dropping = Dropping::before;
      } else {
        dropping = Dropping::no;
      }
    }
    if (auto found = control.script.replies.find({request.method, request.target});
        found != control.script.replies.end()) {
      reply = found->second;
    }
  }
  if (dropping == Dropping::before) return hosting::close_connection();
  if (!reply) reply = devops_main_read(control, request);
  if (!reply) reply = control.model.answer(request);
  if (dropping == Dropping::after) return hosting::close_connection();
  return reply;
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

http::Response add_route(Control& control, const http::Request& request) {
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
  std::lock_guard lock(control.script.mutex);
  control.script.replies.insert_or_assign({method->as_string(), target->as_string()},
                                  hosting::respond(static_cast<int>(status->number_as_f64()), std::move(body), std::move(headers)));
  return http::Response{204, "", "", {}};
}

http::Response set_dropping(Control& control, const http::Request& request, Dropping dropping) {
  std::optional<std::pair<std::string, std::string>> from;
  if (dropping != Dropping::no && !request.body.empty()) {
    auto parsed = json::parse(request.body);
    if (!parsed) return control_error(400, "the body is not JSON");
    if (const json::Value* when = member(*parsed, "when")) {
      if (!when->is_string() || (when->as_string() != "before" && when->as_string() != "after")) {
        return control_error(400, "a drop is \"before\" or \"after\" applying");
      }
      if (when->as_string() == "after") dropping = Dropping::after;
    }
    const json::Value* method = member(*parsed, "method");
    const json::Value* target = member(*parsed, "target");
    if (method || target) {
      if (!method || !method->is_string() || !target || !target->is_string()) {
        return control_error(400, "a drop from a request needs its method and target");
      }
      from.emplace(method->as_string(), target->as_string());
    }
  }
  std::lock_guard lock(control.script.mutex);
  control.script.dropping = dropping;
  control.script.drop_from = std::move(from);
  return http::Response{204, "", "", {}};
}

http::Response set_origin(Control& control, const http::Request& request) {
  auto parsed = json::parse(request.body);
  const json::Value* bare = parsed ? member(*parsed, "bare") : nullptr;
  if (!bare || !bare->is_string() || !std::filesystem::is_directory(bare->as_string())) {
    return control_error(400, "an origin names the folder of a bare repository");
  }
  control.model.set_bare(bare->as_string());
  std::ofstream out(control.origin_file, std::ios::trunc);
  out << bare->as_string();
  if (!out.flush()) return control_error(500, "cannot write the origin for git");
  return http::Response{204, "", "", {}};
}

// A text member into `field`; null too where the field can hold it. Absent stays absent.
template <class Field>
bool read_field(const json::Value& body, std::string_view key, Field& field) {
  const json::Value* given = member(body, key);
  if (!given) return true;
  if constexpr (std::is_same_v<Field, std::optional<std::optional<std::string>>>) {
    if (given->is_null()) return field.emplace(std::nullopt), true;
  }
  if (!given->is_string()) return false;
  field = given->as_string();
  return true;
}

http::Response change_pull(Control& control, const http::Request& request) {
  auto parsed = json::parse(request.body);
  const json::Value* number = parsed ? member(*parsed, "number") : nullptr;
  if (!number || number->kind() != json::Value::Kind::unsigned_integer || number->as_u64() > 0xffffffffu) {
    return control_error(400, "a pull request change needs its number");
  }
  hosting::PullChange change;
  if (!read_field(*parsed, "created_at", change.created_at) ||
      !read_field(*parsed, "mergeable_state", change.mergeable_state) ||
      !read_field(*parsed, "merged_at", change.merged_at) || !read_field(*parsed, "body", change.body) ||
      !read_field(*parsed, "state", change.state) ||
      (change.state && *change.state != "open" && *change.state != "closed")) {
    return control_error(400, "pull request fields are texts (merged_at and mergeable_state may be null)");
  }
  if (!control.model.change_pull(static_cast<std::uint32_t>(number->as_u64()), change)) {
    return control_error(404, "no such pull request");
  }
  return http::Response{204, "", "", {}};
}

http::Response branch_commits(Control& control, const http::Request& request) {
  auto parsed = json::parse(request.body);
  const json::Value* branch = parsed ? member(*parsed, "branch") : nullptr;
  if (!branch || !branch->is_string()) return control_error(400, "a branch's commits need its name");
  const auto messages = control.model.branch_messages(branch->as_string());
  if (!messages) return control_error(404, "no such branch");
  std::string body = "[";
  for (const std::string& message : *messages) {
    if (body.size() > 1) body += ",";
    json::append_string(body, message);
  }
  body += "]";
  return http::Response{200, "application/json", std::move(body), {}};
}

http::Response seen_requests(Control& control, const http::Request&) {
  std::string body = "[";
  bool first = true;
  for (const hosting::RecordedRequest& seen : control.stand_in->requests()) {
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

// Every control request, by method and path.
const std::map<std::pair<std::string_view, std::string_view>, http::Response (*)(Control&, const http::Request&)>
    kControls = {
        {{"POST", "/route"}, add_route},
        {{"POST", "/drop"}, [](Control& c, const http::Request& r) { return set_dropping(c, r, Dropping::before); }},
        {{"POST", "/restore"}, [](Control& c, const http::Request& r) { return set_dropping(c, r, Dropping::no); }},
        {{"POST", "/origin"}, set_origin},
        {{"POST", "/pull"}, change_pull},
        {{"GET", "/requests"}, seen_requests},
        {{"POST", "/branch-commits"}, branch_commits},
};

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
    // Both outlive the server that calls into them.
    const veltrix::testing::TempDir scratch;
    Control controlled;
    controlled.origin_file = scratch / "origin-path";
    const std::filesystem::path git_bin =
        veltrix::testing::write_fetch_wrapper(scratch / "bin", kOrigin, controlled.origin_file);
    hosting::HostingStandIn stand_in;
    controlled.stand_in = &stand_in;
    stand_in.on([&controlled](const http::Request& request) { return answer(controlled, request); });
    stand_in.on("GET", "/user",
                hosting::respond(200, R"({"login":"ann","id":42,"avatar_url":"https://avatars.example.test/ann"})",
                                 {{"X-OAuth-Scopes", "repo"}}));
    stand_in.on("GET", "/rate_limit", hosting::respond(200, R"({"resources":{"core":{"remaining":5000}}})"));
    hosting::SignInAnswers devops{stand_in};
    hosting::UpdateFeed updates{stand_in};

    const std::string token = random_token();
    auto control = http::Server::listen(0, [&](const http::Request& request) -> http::Reply {
      const auto given = request.header("x-veltrix-standin-token");
      if (!given || *given != token) return control_error(403, "wrong control token");
      if (const auto found = kControls.find({request.method, request.path}); found != kControls.end()) {
        return found->second(controlled, request);
      }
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
    ready += ",\"git_bin\":";
    json::append_string(ready, git_bin.string());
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
