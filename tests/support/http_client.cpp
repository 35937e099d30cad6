#include "support/http_client.hpp"

#include <chrono>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace veltrix::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t append_bytes(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl calls the progress function about once a second while a call waits: a longer
// gap between two calls is time this process did not run.
constexpr auto kLongestRunningGap = std::chrono::seconds(2);

// The call's time limit counts only the time this process ran. When all memory is taken,
// the whole machine stands still until the kernel kills something, the server as much as
// this client: an answer that came meanwhile is no server that hung.
struct RunningTime {
  Clock::time_point last = Clock::now();
  Clock::duration ran{};
  Clock::duration limit;
};

int past_running_limit(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& time = *static_cast<RunningTime*>(data);
  const Clock::time_point now = Clock::now();
  if (const Clock::duration gap = now - time.last; gap <= kLongestRunningGap) time.ran += gap;
  time.last = now;
  return time.ran > time.limit ? 1 : 0;
}

}  // namespace

void init_curl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  ASSERT_TRUE(ready);
}

HttpReply http_call(const HttpCall& call) {
  init_curl();
  HttpReply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const std::string& header : call.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (call.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  } else if (call.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, call.path_as_is ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  RunningTime running{.limit = std::chrono::seconds(call.timeout_seconds)};
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &past_running_limit);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &running);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  const CURLcode done = curl_easy_perform(curl);
  if (done == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type != nullptr) reply.content_type = type;
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(curl, CURLH_HEADER, -1, h)) != nullptr;) {
      reply.headers.emplace_back(h->name, h->value);
    }
  } else if (done == CURLE_ABORTED_BY_CALLBACK) {
    reply.error = "no answer within " + std::to_string(call.timeout_seconds) + " s of running time";
  } else {
    reply.error = curl_easy_strerror(done);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace veltrix::testing
