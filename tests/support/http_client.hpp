#pragma once
// A small HTTP client (libcurl) for tests that talk to a local server: the test bridge,
// WebKitWebDriver. Loopback only: proxies are never used.
#include <string>
#include <utility>
#include <vector>

namespace veltrix::testing {

struct HttpReply {
  long status = 0;  // 0 when the request failed
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, names as sent
  std::string error;  // libcurl's text when the request failed
};

struct HttpCall {
  std::string method;
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "name: value"
  bool path_as_is = false;           // send "/../" as written
  long timeout_seconds = 20;  // of the time this process ran (http_client.cpp)

  static HttpCall get(std::string url, std::vector<std::string> headers = {}) {
    return HttpCall{"GET", std::move(url), {}, std::move(headers), false};
  }
  static HttpCall post(std::string url, std::string body = {}, std::vector<std::string> headers = {}) {
    return HttpCall{"POST", std::move(url), std::move(body), std::move(headers), false};
  }
  HttpCall& as_written() {
    path_as_is = true;
    return *this;
  }
};

// libcurl's global set-up, once, before any handle; fails the test when it fails.
void init_curl();

HttpReply http_call(const HttpCall& call);

}  // namespace veltrix::testing
