#include "hosting_standin/update_feed.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/utsname.h>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace veltrix::testing::hosting {
namespace {

namespace json = veltrix::json;

// The feed's platform key of this machine, as the updater builds it.
std::string platform_key() {
  utsname names{};
  if (uname(&names) != 0) return "linux-unknown";
  return std::string("linux-") + names.machine;
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

http::Response control_answer(int status, std::string_view message = {}) {
  // Without a message the answer has neither body nor content type, which suits a 204.
  if (message.empty()) return http::Response{status, "", "", {}};
  return http::Response{status, "application/json", "{\"message\":" + json_text(message) + "}", {}};
}

// Null for a missing key and for a value that is no object, so a body such as `[1]` ends in the
// 400 for missing fields.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

}  // namespace

UpdateFeed::UpdateFeed(HostingStandIn& stand_in) : stand_in_(stand_in) {
  stand_in_.on([this](const http::Request& request) { return answer(request); });
}

UpdateFeed::~UpdateFeed() {
  {
    // Set under the mutex so that a waiter cannot check the predicate, miss the change and then
    // sleep through the notify.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
}

std::string UpdateFeed::feed_url() const { return stand_in_.base(kUpdateHost) + "/latest.json"; }

std::optional<http::Reply> UpdateFeed::answer(const http::Request& request) {
  if (request.method != "GET") return std::nullopt;
  std::unique_lock lock(mutex_);
  if (request.target == "/latest.json") {
    // Waiting gives up the mutex, so control requests can still get in. The feed is read after
    // waking, so a held request gets the newest offer.
    released_.wait(lock, [this] { return !held_ || stopping_; });
    if (feed_.empty()) return respond(404, R"({"message":"no update offered"})");
    return respond(200, feed_);
  }
  if (request.target != "/veltrix" || feed_.empty()) return std::nullopt;
  http::StreamResponse stream;
  stream.content_type = "application/octet-stream";
  stream.headers = {{"Content-Length", std::to_string(package_.size())}};
  // The captures are copies: the body is produced without the lock, and a later offer changes
  // neither its bytes nor the length already announced. At least one chunk keeps the division
  // below valid.
  stream.produce = [package = package_, chunks = std::max(chunks_, 1),
                    pause = std::chrono::milliseconds(pause_ms_)](http::StreamSink& sink) {
    // Rounded up, so 10 bytes in 4 chunks go out as 3, 3, 3 and 1. Short packages may take fewer
    // parts: 5 bytes in 4 chunks make 2, 2 and 1.
    const std::size_t part = (package.size() + chunks - 1) / chunks;
    for (std::size_t at = 0; at < package.size(); at += part) {
      if (at > 0) {
        const auto until = std::chrono::steady_clock::now() + pause;
        // Sleeps in 10 ms steps so that a stopping server is noticed during a long pause.
        while (std::chrono::steady_clock::now() < until) {
          if (sink.stopping()) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      if (!sink.write(std::string_view(package).substr(at, part))) return;
    }
  };
  return stream;
}

http::Response UpdateFeed::offer(const http::Request& request) {
  auto parsed = json::parse(request.body);
  if (!parsed) return control_answer(400, "the body is not JSON");
  const json::Value* version = member(*parsed, "version");
  const json::Value* package = member(*parsed, "package");
  if (!version || !version->is_string() || !package || !package->is_string()) {
    return control_answer(400, "an offer needs version and package");
  }
  // A missing or non-numeric field takes the fallback; a fraction is cut, so 2.9 becomes 2.
  const auto number = [&](std::string_view key, int fallback) {
    const json::Value* given = member(*parsed, key);
    return given && given->is_number() ? static_cast<int>(given->number_as_f64()) : fallback;
  };
  const auto flag = [&](std::string_view key) {
    const json::Value* given = member(*parsed, key);
    return given && given->is_bool() && given->as_bool();
  };
  const std::string platform = platform_key();
  // A signature of other bytes: the download verifies and fails.
  const std::string signed_bytes = flag("bad_signature") ? package->as_string() + "\n# altered" : package->as_string();
  const std::string signature = key_.sign(signed_bytes, "veltrix " + version->as_string() + " " + platform);
  std::string feed = "{\"version\":" + json_text(version->as_string()) + ",\"pub_date\":\"2026-12-01T00:00:00Z\"," +
                     "\"notes\":\"\",\"platforms\":{" + json_text(platform) + ":{\"url\":" +
                     json_text(stand_in_.base(kUpdateHost) + "/veltrix") + ",\"signature\":" + json_text(signature) + "}}}";
  {
    // One lock covers all five fields, so no request sees the feed of one offer with the package
    // of another half stored.
    std::lock_guard lock(mutex_);
    feed_ = std::move(feed);
    package_ = package->as_string();
    chunks_ = number("chunks", 1);
    pause_ms_ = number("pause_ms", 0);
    held_ = flag("held");
  }
  // Waiting requests check `held_` again: they answer now, or go on waiting if this offer is held
  // too.
  released_.notify_all();
  return control_answer(204);
}

std::optional<http::Response> UpdateFeed::control(const http::Request& request) {
  if (request.method != "POST") return std::nullopt;
  if (request.path == "/update/offer") return offer(request);
  if (request.path == "/update/release") {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
    return control_answer(204);
  }
  return std::nullopt;
}

}  // namespace veltrix::testing::hosting
