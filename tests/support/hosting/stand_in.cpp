/*
 * Scripts a loopback HTTPS server and keeps a record of what it was asked. The server calls
 * `answer` on its connection threads; it walks the routes in the order `on` added them, takes the
 * first reply and files the request before that reply leaves. Tests add routes and read the record
 * from their own thread, so `mutex_` guards both lists. The free functions build replies: a plain
 * one, two slow streams that end early when the server stops, and a dropped connection.
 */
#include "support/hosting/stand_in.hpp"

#include <stdexcept>
#include <thread>

namespace veltrix::testing::hosting {
namespace {

using namespace std::chrono_literals;

// Waits `pause` in slices, so that a stopping server is not held up; false once it stops.
bool wait_while_running(http::StreamSink& sink, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (sink.stopping()) return false;
    // The last slice is cut to what is left: a 25 ms pause sleeps about 10, 10 and 5 ms. If the
    // deadline passes after the loop test, the duration is negative and `sleep_for` returns at
    // once.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        10ms, until - std::chrono::steady_clock::now()));
  }
  return true;
}

}  // namespace

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (http::same_header_name(key, name)) values.push_back(value);
  }
  return values;
}

http::Reply respond(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  // An empty body gets an empty content type, for which the server leaves the header out. Braced
  // initialisers run left to right, so `body.empty()` is read before the move.
  return http::Response{status, body.empty() ? "" : "application/json; charset=utf-8", std::move(body),
                        std::move(headers)};
}

http::Reply stall_after_head(std::chrono::milliseconds pause, int status) {
  http::StreamResponse stream;
  stream.status = status;
  stream.content_type = "application/json";
  // Writes nothing: the server sends the head before it calls `produce`, and closing the
  // connection ends the body.
  stream.produce = [pause](http::StreamSink& sink) { wait_while_running(sink, pause); };
  return stream;
}

http::Reply trickle(std::string body, std::chrono::milliseconds every, int status) {
  http::StreamResponse stream;
  stream.status = status;
  stream.content_type = "application/json";
  stream.produce = [body = std::move(body), every](http::StreamSink& sink) {
    for (char byte : body) {
      // The pause comes before each byte, the first too: three bytes at 100 ms take about 300 ms.
      // A stopping server or a failed write ends the loop.
      if (!wait_while_running(sink, every) || !sink.write(std::string_view(&byte, 1))) return;
    }
  };
  return stream;
}

http::Reply close_connection() { return http::CloseConnection{}; }

HostingStandIn::HostingStandIn(Certificate certificate) {
  const TestCa& ca = test_ca();
  const ServerCertificate& served = certificate == Certificate::trusted ? ca.trusted : ca.untrusted;
  auto server = http::Server::listen(
      0, [this](const http::Request& request) { return answer(request); },
      http::TlsFiles{served.chain.string(), served.key.string()});
  if (!server) throw std::runtime_error("hosting stand-in: " + server.error());
  server_ = std::move(*server);
}

// Waits for every connection to end, so no thread is still in `answer` when the members go.
HostingStandIn::~HostingStandIn() { server_->stop(); }

void HostingStandIn::on(std::string method, std::string target, http::Reply reply) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{std::move(method), std::move(target), std::move(reply), nullptr});
}

void HostingStandIn::on(std::function<std::optional<http::Reply>(const http::Request&)> handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back(Route{"", "", std::nullopt, std::move(handler)});
}

http::Reply HostingStandIn::answer(const http::Request& request) {
  RecordedRequest recorded{request.method, request.target, request.headers, request.body, request.connection, true};
  std::vector<Route> routes;
  {
    std::lock_guard lock(mutex_);
    // Handlers run from this copy with the lock free, so one may call `on` or `requests` without a
    // deadlock; a route it adds counts from the next request.
    routes = routes_;
  }
  std::optional<http::Reply> reply;
  for (const Route& route : routes) {
    if (route.handler) {
      reply = route.handler(request);
    } else if (route.method == request.method && route.target == request.target) {
      reply = route.reply;
    }
    if (reply) break;
  }
  recorded.scripted = reply.has_value();
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
  }
  if (!reply) return respond(501, R"({"message":"no route in this test"})");
  return std::move(*reply);
}

std::vector<RecordedRequest> HostingStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

::testing::AssertionResult HostingStandIn::saw(const std::vector<std::pair<std::string, std::string>>& sequence) const {
  const std::vector<RecordedRequest> seen = requests();
  std::string listed;
  for (const RecordedRequest& r : seen) listed += "\n  " + r.method + " " + r.target + (r.scripted ? "" : " (501)");
  bool same = seen.size() == sequence.size();
  for (std::size_t i = 0; same && i < seen.size(); ++i) {
    // An unscripted request fails the match even when its method and target agree.
    same = seen[i].method == sequence[i].first && seen[i].target == sequence[i].second && seen[i].scripted;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the stand-in saw:" << (listed.empty() ? " nothing" : listed);
}

std::uint16_t HostingStandIn::port() const { return server_->port(); }

std::string HostingStandIn::base(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port());
}

platform::http::TestNetwork HostingStandIn::network() const {
  const std::string port_text = std::to_string(port());
  return platform::http::TestNetwork{
      {std::string(kGithubHost) + ":" + port_text + ":127.0.0.1", std::string(kDevOpsHost) + ":" + port_text + ":127.0.0.1",
       std::string(kUpdateHost) + ":" + port_text + ":127.0.0.1"},
      test_ca().ca_file};
}

}  // namespace veltrix::testing::hosting
