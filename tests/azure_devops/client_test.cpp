// The JSON request layer against the stand-in: the query it writes, the body form, how
// answers and statuses are read, and the cancellation flag.
#include "azure_devops/client.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix::azure_devops {
namespace {

using testing::DevOpsStandIn;
using testing::kRepositoryPath;
namespace hosting = veltrix::testing::hosting;

std::string outcome(const std::expected<JsonAnswer, DevOpsError>& answer) {
  return answer ? json::write_compact(answer->value) : answer.error().display();
}

TEST(DevOpsQuery, FormEncodedPairsAndTheApiVersion) {
  EXPECT_EQ(with_query("https://h/p", {{"searchCriteria.status", "active"}, {"$top", "100"}, {"$skip", "0"}}),
            "https://h/p?searchCriteria.status=active&%24top=100&%24skip=0");
  EXPECT_EQ(with_query("https://h/p?a=1", {{"ref", "refs/heads/a b*-._~"}}), "https://h/p?a=1&ref=refs%2Fheads%2Fa+b*-._%7E");
  for (const auto& [url, version] : {std::pair{"https://h/c/_apis/connectionData", "7.0-preview"},
                                     std::pair{"https://h/c/p/_apis/git/repositories/r/pullrequests/1/labels", "7.1-preview.1"},
                                     std::pair{"https://h/c/p/_apis/git/repositories/r/pullrequests?x=/labels", "7.0"},
                                     std::pair{"https://h/c/p/_apis/git/repositories/r", "7.0"}}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(api_version_for(url), version);
  }
}

TEST(DevOpsRequestJson, ApiVersionLastAndBodiesInKeyOrder) {
  DevOpsStandIn ado;
  const std::string pulls = std::string(kRepositoryPath) + "/pullrequests";
  ado.server.on("GET", pulls + "?searchCriteria.status=active&%24top=100&%24skip=0&api-version=7.0",
                hosting::respond(200, R"({"value":[]})"));
  ado.server.on("GET", "/tfs/coll/_apis/connectionData?api-version=7.0-preview", hosting::respond(200, "{}"));
  ado.server.on("POST", pulls + "/7/labels?api-version=7.1-preview.1", hosting::respond(200, R"({"name":"x"})"));
  const DevOpsConnection connection = ado.connection();
  const DevOpsHandle handle = new_devops_handle(connection, nullptr);
  const std::string segments[] = {"pullrequests"};
  const std::string list_url = with_query(repository_api_url(connection.origin, segments),
                                          {{"searchCriteria.status", "active"}, {"$top", "100"}, {"$skip", "0"}});
  EXPECT_EQ(outcome(devops_request_json(handle, "GET", list_url)), R"({"value":[]})");
  const std::string data[] = {"_apis", "connectionData"};
  EXPECT_EQ(outcome(devops_get_json(connection, url_with_segments(connection.origin, data))), "{}");
  const std::string labels[] = {"pullrequests", "7", "labels"};
  auto body = json::parse(R"({"z":1,"name":"no-auto-merge","a":{"c":2,"b":[true]}})");
  EXPECT_EQ(outcome(devops_request_json(handle, "POST", repository_api_url(connection.origin, labels), *body)),
            R"({"name":"x"})");

  const auto requests = ado.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_TRUE(request.scripted) << request.target;
  EXPECT_EQ(requests[2].body, R"({"a":{"b":[true],"c":2},"name":"no-auto-merge","z":1})");
}

TEST(DevOpsRequestJson, AnswersAndTheStatusTable) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
    DevOpsErrorKind kind = DevOpsErrorKind::transport;
  };
  for (const auto& [status, body, expected, kind] : {
           Case{200, R"({"a":1,"a":2})", R"({"a":2})"},
           Case{204, "", "null"},
           Case{200, "", "null"},
           Case{201, "[1]", "[1]"},
           Case{200, "<html><body>Sign in</body></html>", "Azure DevOps transport: Server returned invalid JSON"},
           Case{200, "\xEF\xBB\xBF{}", "Azure DevOps transport: Server returned invalid JSON"},
           Case{401, "{}", "Azure DevOps rejected the token saved in Git", DevOpsErrorKind::rejected_token},
           Case{403, "{}", "Azure DevOps denied permission for this operation", DevOpsErrorKind::forbidden},
           Case{404, "{}", "Azure DevOps resource not found (404)", DevOpsErrorKind::not_found},
           Case{409, "{}", "The remote branch changed; refresh before retrying", DevOpsErrorKind::conflict},
           Case{429, "{}", "Azure DevOps returned HTTP 429", DevOpsErrorKind::http_status},
           Case{500, R"({"message":"secret server text"})", "Azure DevOps returned HTTP 500", DevOpsErrorKind::http_status},
           Case{402, "{}", "Azure DevOps returned HTTP 402", DevOpsErrorKind::http_status},
           Case{302, "", "Azure DevOps returned HTTP 302", DevOpsErrorKind::http_status},
       }) {
    SCOPED_TRACE(status);
    DevOpsStandIn ado;
    ado.server.on([status, body](const auto&) { return std::optional(hosting::respond(status, body)); });
    const DevOpsConnection connection = ado.connection();
    auto answer = devops_get_json(connection, ado.base() + "/tfs/coll/x");
    EXPECT_EQ(outcome(answer), expected);
    if (!answer) {
      EXPECT_EQ(answer.error().kind, kind);
    }
  }
}

TEST(DevOpsRequestJson, ARaisedFlagSendsNothingOrDropsTheAnswer) {
  DevOpsStandIn ado;
  auto flag = std::make_shared<std::atomic<bool>>(true);
  const DevOpsConnection connection = ado.connection();
  const DevOpsHandle handle = new_devops_handle(connection, flag);
  EXPECT_EQ(outcome(devops_request_json(handle, "DELETE", ado.base() + "/tfs/coll/x")),
            "The repository request was cancelled");
  EXPECT_TRUE(ado.server.requests().empty());

  // Raised while the request is on the wire: the server acts and answers, the answer goes.
  flag->store(false);
  ado.server.on([flag](const auto&) {
    flag->store(true);
    return std::optional(hosting::respond(200, "{}"));
  });
  auto dropped = devops_request_json(handle, "DELETE", ado.base() + "/tfs/coll/x");
  EXPECT_EQ(outcome(dropped), "The repository request was cancelled");
  EXPECT_EQ(ado.server.requests().size(), 1u);
}

TEST(DevOpsValueArray, OnlyAnArrayInValue) {
  EXPECT_EQ((*value_array(*json::parse(R"({"value":[],"count":0})")))->size(), 0u);
  EXPECT_EQ((*value_array(*json::parse(R"({"value":[{},1]})")))->size(), 2u);
  for (std::string_view text : {R"({})", R"({"value":null})", R"({"value":{}})", R"([[]])", "null"}) {
    SCOPED_TRACE(text);
    auto items = value_array(*json::parse(text));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().display(), "Azure DevOps transport: Unexpected Azure DevOps response shape");
  }
}

}  // namespace
}  // namespace veltrix::azure_devops
