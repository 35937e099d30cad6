// The transport against the Azure DevOps stand-in: what is refused unsent, the size
// limits both ways, redirects, the paging header, TLS, the deadline and the exact
// headers on the wire.
#include "azure_devops/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base64.hpp"
#include "support/expected_matchers.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix::azure_devops {
namespace {

using namespace std::chrono_literals;
using testing::DevOpsStandIn;
using veltrix::testing::FailsWith;
namespace hosting = veltrix::testing::hosting;

// Gives success and failure one printable form, so a single comparison covers both and a mismatch
// shows the status or the error that came instead.
std::string failure_text(const std::expected<DevOpsResponse, DevOpsError>& result) {
  return result ? "status " + std::to_string(result->status) : result.error().display();
}

TEST(DevOpsTransport, RefusesWhatLeavesTheCollectionBeforeConnecting) {
  DevOpsStandIn ado;
  // Answers whatever arrives with 200, so a URL that wrongly got out would show up as "status 200"
  // and not as some other failure.
  ado.server.on([](const auto&) { return std::optional(hosting::respond(200, "{}")); });
  const DevOpsClient client = ado.client();
  const std::string base = ado.base();
  // The host is the same and only the port differs, which must already count as outside the
  // collection.
  const std::string other_port = "https://ado.example.test:" + std::to_string(ado.server.port() + 1);
  struct Case {
    std::string url;
    bool sent;
  };
  // The path must start with the collection and a slash, so /tfs/coll and /tfs/collx/x both fail.
  // Dot segments are refused plain or as %2e%2E, and so are an encoded slash, percent sign or zero
  // byte. The path rules stop at the query: %2F, %25 and ../.. are all accepted there.
  for (const auto& [url, sent] : {
           Case{base + "/tfs/coll/proj/_apis/x", true},
           Case{base + "/tfs/coll/", true},
           Case{base + "/tfs/coll/a%20b/c", true},
           Case{base + "/tfs/coll/x?ref=a%2Fb&p=%25&q=../..", true},
           Case{"https://api.github.test:" + std::to_string(ado.server.port()) + "/tfs/coll/x", false},
           Case{other_port + "/tfs/coll/x", false},
           Case{"http://ado.example.test:" + std::to_string(ado.server.port()) + "/tfs/coll/x", false},
           Case{"https://ann@ado.example.test:" + std::to_string(ado.server.port()) + "/tfs/coll/x", false},
           Case{"https://ann:pw@ado.example.test:" + std::to_string(ado.server.port()) + "/tfs/coll/x", false},
           Case{base + "/tfs/coll/x#", false},
           Case{base + "/tfs/coll/x#frag", false},
           Case{base + "/tfs/other/x", false},
           Case{base + "/tfs/coll", false},
           Case{base + "/tfs/collx/x", false},
           Case{base + "/tfs/coll/a%2Fb", false},
           Case{base + "/tfs/coll/a%25b", false},
           Case{base + "/tfs/coll/../other/x", false},
           Case{base + "/tfs/coll/x/%2e%2E/y", false},
           Case{base + "/tfs/coll/./x", false},
           Case{base + "/tfs/coll/%FF", false},
           Case{base + "/tfs/coll/a%00b", false},
           Case{"not a url", false},
       }) {
    SCOPED_TRACE(url);
    // One server serves the whole loop, so each case is judged by how far the count rises: by one
    // if sent, by none if refused.
    const std::size_t before = ado.server.requests().size();
    auto response = devops_send_request(client, "GET", url);
    EXPECT_EQ(failure_text(response), sent ? "status 200" : std::string(kOutsideCollectionText));
    if (!sent) {
      // A refusal is reported as bad input, not as a transport failure, since no connection was
      // tried.
      EXPECT_THAT(response, FailsWith(::testing::Field(&DevOpsError::kind, DevOpsErrorKind::invalid_input)));
    }
    EXPECT_EQ(ado.server.requests().size(), before + (sent ? 1 : 0));
  }
  // The URL is a good one here, so the method alone causes the refusal. "get" shows that the match
  // is case-sensitive.
  for (std::string_view method : {"get", "PUT", "HEAD", ""}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(failure_text(devops_send_request(client, method, base + "/tfs/coll/x")), kOutsideCollectionText);
  }
  // Four is the number of cases marked as sent above; the refused methods added nothing.
  EXPECT_EQ(ado.server.requests().size(), 4u);
}

TEST(DevOpsTransport, BodiesUpToSixteenMebibytesBothWays) {
  DevOpsStandIn ado;
  const std::string url = ado.base() + "/tfs/coll/x";
  ado.server.on("GET", "/tfs/coll/x", hosting::respond(200, std::string(kBodyLimit, 'a')));
  ado.server.on("GET", "/tfs/coll/x", hosting::respond(200, std::string(kBodyLimit, 'a')));
  ado.server.on("POST", "/tfs/coll/x", hosting::respond(201, "{}"));
  const DevOpsClient client = ado.client();

  auto whole = devops_send_request(client, "GET", url);
  ASSERT_TRUE(whole) << failure_text(whole);
  // The limit is inclusive: a body of exactly kBodyLimit bytes comes back whole.
  EXPECT_EQ(whole->body.size(), kBodyLimit);
  EXPECT_EQ(failure_text(devops_send_request(client, "POST", url, std::string(kBodyLimit, 'b'))), "status 201");
  ASSERT_EQ(ado.server.requests().size(), 2u);
  EXPECT_EQ(ado.server.requests().back().body.size(), kBodyLimit);

  // One byte more is refused before sending, which the unchanged count of two requests below
  // confirms.
  EXPECT_EQ(failure_text(devops_send_request(client, "POST", url, std::string(kBodyLimit + 1, 'b'))),
            kRequestTooLargeText);
  EXPECT_EQ(ado.server.requests().size(), 2u);

  DevOpsStandIn larger;
  larger.server.on("GET", "/tfs/coll/x", hosting::respond(200, std::string(kBodyLimit + 1, 'a')));
  EXPECT_EQ(failure_text(devops_send_request(larger.client(), "GET", larger.base() + "/tfs/coll/x")),
            "Azure DevOps transport: Response exceeds 16 MiB");
}

TEST(DevOpsTransport, ARedirectIsReturnedNotFollowed) {
  DevOpsStandIn ado;
  // The redirect points inside the same collection, where a request would be allowed, so the test
  // shows that no redirect is followed at all, not just those that lead away.
  ado.server.on("GET", "/tfs/coll/x", hosting::respond(302, "moved", {{"Location", ado.base() + "/tfs/coll/y"}}));
  auto response = devops_send_request(ado.client(), "GET", ado.base() + "/tfs/coll/x");
  ASSERT_TRUE(response) << failure_text(response);
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "moved");
  EXPECT_TRUE(ado.server.saw({{"GET", "/tfs/coll/x"}}));
}

TEST(DevOpsTransport, ThePagingHeaderOfTheFinalResponse) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expected;  // "none", the token, or the failure
  };
  // A token of exactly the limit is accepted and one more character is not, so both sides of the
  // boundary are among the cases.
  const std::string longest(kContinuationTokenLimit, 't');
  // A missing, empty or blank header means there is no further page. The name matches in any case,
  // and spaces and tabs around the token are cut off. A token that is too long and one that isn't
  // UTF-8, such as the byte FF, fail with different texts.
  for (const auto& [headers, expected] : {
           Case{{}, "none"},
           Case{{{"x-ms-continuationtoken", ""}}, "none"},
           Case{{{"x-ms-continuationtoken", "   "}}, "none"},
           Case{{{"X-MS-ContinuationToken", "  page-2\t"}}, "page-2"},
           Case{{{"x-ms-continuationtoken", longest}}, longest},
           Case{{{"x-ms-continuationtoken", longest + "t"}}, "Azure DevOps transport: Cannot read pagination header"},
           Case{{{"x-ms-continuationtoken", "a\xFF"}}, "Azure DevOps transport: Invalid pagination header"},
       }) {
    // The longest token would flood the output, so the trace shows only its first 40 characters.
    SCOPED_TRACE(expected.substr(0, 40));
    DevOpsStandIn ado;
    ado.server.on("GET", "/tfs/coll/x", hosting::respond(200, "{}", headers));
    auto response = devops_send_request(ado.client(), "GET", ado.base() + "/tfs/coll/x");
    // Folds three outcomes into one string to match the table: the token, "none" when there isn't
    // one, or the failure text.
    const std::string seen =
        response ? response->continuation_token.value_or("none") : response.error().display();
    EXPECT_EQ(seen, expected);
  }
}

TEST(DevOpsTransport, AnUnusableCredentialIsRejectedBeforeAnyClientExists) {
  DevOpsStandIn ado;
  // These are an empty token, the control characters 01 and 7F, U+0085 in its two-byte UTF-8 form,
  // and a line break, which would otherwise end the header line early.
  for (std::string_view token : {std::string_view(""), std::string_view("a\x01"), std::string_view("a\x7F"),
                                 std::string_view("a\xC2\x85"), std::string_view("a\nb")}) {
    auto client = new_devops_client(ado.origin(), platform::SecretText(token), ado.settings());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().display(), "Azure DevOps rejected the token saved in Git");
  }
  // An accented letter is accepted, so the rule is about control characters and not about every
  // byte above 7F.
  EXPECT_TRUE(new_devops_client(ado.origin(), platform::SecretText("t\xC3\xA9st"), ado.settings()));
}

TEST(DevOpsTransport, AnUntrustedCertificateIsATlsFailure) {
  // No answer is set up, because the exchange fails in the handshake, before a request could be
  // sent.
  DevOpsStandIn ado(hosting::Certificate::untrusted);
  auto response = devops_send_request(ado.client(), "GET", ado.base() + "/tfs/coll/x");
  ASSERT_FALSE(response);
  // A TLS failure has its own kind and a text without the transport prefix, so callers can tell it
  // from an ordinary network error.
  EXPECT_EQ(response.error().kind, DevOpsErrorKind::tls_failure);
  EXPECT_EQ(response.error().display(), "Azure DevOps TLS verification failed");
}

TEST(DevOpsTransport, AStalledAnswerEndsAtTheDeadline) {
  DevOpsStandIn ado;
  // The head arrives at once and then nothing follows for 10 seconds, so the deadline must also
  // cover the wait for the body.
  ado.server.on("GET", "/tfs/coll/x", hosting::stall_after_head(10s));
  const auto started = std::chrono::steady_clock::now();
  auto response = devops_send_request(ado.client("tok", 400ms), "GET", ado.base() + "/tfs/coll/x");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(failure_text(response), "Azure DevOps transport: Response exceeded the request deadline");
  EXPECT_EQ(response.error().transport_kind, platform::http::FailureKind::timed_out);
  EXPECT_GE(took, 380ms);  // libcurl's timer may fire a little early
  // The bound is well below the 10 second stall, so passing means that the client gave up and not
  // that the server finished.
  EXPECT_LT(took, 5s);
}

TEST(DevOpsTransport, ExactlyOurHeadersOnAFreshConnectionEachTime) {
  DevOpsStandIn ado;
  // The cookie is bait: if the client kept it, the second request would carry a Cookie header and
  // fail the exact comparison below.
  ado.server.on("GET", "/tfs/coll/x", hosting::respond(200, "{}", {{"Set-Cookie", "session=1; Path=/"}}));
  ado.server.on("POST", "/tfs/coll/x", hosting::respond(200, "{}"));
  const DevOpsClient client = ado.client("s3cret");
  ASSERT_TRUE(devops_send_request(client, "GET", ado.base() + "/tfs/coll/x"));
  // libcurl may add an Expect header of its own to larger posts. The body is big enough to bring
  // that out, and the comparison below would show it.
  ASSERT_TRUE(devops_send_request(client, "POST", ado.base() + "/tfs/coll/x", std::string(2048, 'b')));

  const auto requests = ado.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Different connection numbers show that the second request did not reuse the first one's
  // connection.
  EXPECT_NE(requests[0].connection, requests[1].connection);
  const std::string host = "ado.example.test:" + std::to_string(ado.server.port());
  // The user name is left empty, so the encoded text starts with the colon and the token takes the
  // place of the password.
  const std::string authorization = "Basic " + base64_encode(":s3cret");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // libcurl chooses the order; the set is what counts.
  auto sorted = [](Headers headers) {
    std::sort(headers.begin(), headers.end());
    return headers;
  };
  // The whole set is compared, so a header that libcurl adds by itself fails the test just as a
  // missing one does. The content type is there even on the GET, which has no body.
  const Headers ours{{"Host", host},
                     {"User-Agent", "Veltrix"},
                     {"Accept", "application/json"},
                     {"Content-Type", "application/json; charset=utf-8"},
                     {"Authorization", authorization}};
  EXPECT_EQ(sorted(requests[0].headers), sorted(ours));
  // Content-Length is the only difference a body may make.
  Headers with_length = ours;
  with_length.emplace_back("Content-Length", "2048");
  EXPECT_EQ(sorted(requests[1].headers), sorted(with_length));
  EXPECT_EQ(basic_authorization("s3cret").view(), authorization);
}

TEST(DevOpsTransport, ALibcurlFailureNamesItsCodeAndKeepsItsKind) {
  DevOpsStandIn ado;
  // The server hangs up without sending a byte, which libcurl reports as code 52, an empty reply.
  ado.server.on("GET", "/tfs/coll/x", hosting::close_connection());
  const auto response = devops_send_request(ado.client(), "GET", ado.base() + "/tfs/coll/x");
  EXPECT_EQ(failure_text(response), "Azure DevOps transport: curl error 52");
  // The kind is kept next to the text, so callers can act on a reset connection without parsing
  // the message.
  EXPECT_EQ(response.error().transport_kind, platform::http::FailureKind::reset);
}

}  // namespace
}  // namespace veltrix::azure_devops
