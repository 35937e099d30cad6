// The GitHub REST client against the GitHub stand-in: the headers of every request, the
// account queries, the response check, and what is refused before anything is sent.
#include "app/pr/client/github_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/failure_printers.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/github_fixture.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/session_failures.hpp"
#include "support/expected_matchers.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_lib::pr::client {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::hosting::HostingStandIn;
namespace hosting = veltrix::testing::hosting;
namespace http = veltrix::platform::http;

// The id is a JSON number, while the expected user holds it as the text 42. The body has both name
// and display_name so that a test can show which one is used: the expected user is called "Ann
// A.", from display_name.
constexpr std::string_view kUserBody =
    R"({"login":"ann","id":42,"avatar_url":"https://avatars.test/ann","name":"Ann","display_name":"Ann A."})";

using testing::client_for;

TEST(GithubRequests, CarryExactlyTheFourHeaders) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/user", hosting::respond(200, std::string(kUserBody)));
  stand_in.on("GET", "/repos/o/r", hosting::respond(200, R"({"id":7,"default_branch":"main"})"));
  GithubClient client = client_for(stand_in);
  // Two different queries are sent, so the loop below shows that the headers do not depend on
  // which request is made.
  ASSERT_THAT(get_authenticated_user(client), Succeeds());
  ASSERT_THAT(get_repository(client, "o", "r"), Succeeds());
  ASSERT_TRUE(stand_in.saw({{"GET", "/user"}, {"GET", "/repos/o/r"}}));
  for (const hosting::RecordedRequest& request : stand_in.requests()) {
    SCOPED_TRACE(request.target);
    using Values = std::vector<std::string>;
    // Each header is compared as a full list of values, so a missing header and a repeated one
    // both fail.
    EXPECT_EQ(request.header_values("Authorization"), Values{"Bearer tok-123"});
    EXPECT_EQ(request.header_values("User-Agent"), Values{"Veltrix"});
    EXPECT_EQ(request.header_values("Accept"), Values{"application/vnd.github+json"});
    EXPECT_EQ(request.header_values("X-GitHub-Api-Version"), Values{"2022-11-28"});
    EXPECT_TRUE(request.header_values("Cookie").empty());
  }
}

TEST(GithubAccount, ReadsTheUserAndTheGrantedScopes) {
  HostingStandIn stand_in;
  // The header splits at its commas into "repo", " public_repo ", an empty piece and "x". Trimming
  // and dropping the empty piece leaves three scopes.
  stand_in.on("GET", "/user",
              hosting::respond(200, std::string(kUserBody), {{"X-OAuth-Scopes", "repo, public_repo ,,x"}}));
  auto user = get_authenticated_user(client_for(stand_in));
  ASSERT_TRUE(user.has_value()) << display_text(user.error());
  EXPECT_EQ(user->user, (GhUser{ProviderId{"42"}, "Ann A.", "ann", "https://avatars.test/ann"}));
  EXPECT_EQ(user->scopes, (std::vector<std::string>{"repo", "public_repo", "x"}));
}

TEST(GithubAccount, AFineGrainedTokenHasNoScopesAndItsRepositoryNamesThePushRight) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/user", hosting::respond(200, std::string(kUserBody)));
  stand_in.on("GET", "/repos/o/r",
              hosting::respond(200, R"({"id":7,"default_branch":"main","permissions":{"admin":false,"push":true}})"));
  GithubClient client = client_for(stand_in);
  auto user = get_authenticated_user(client);
  ASSERT_TRUE(user.has_value()) << display_text(user.error());
  // Without the header the scopes are nullopt, so a caller can tell that the token reported none.
  // The lower-level oauth_scopes gives an empty list in that case.
  EXPECT_EQ(user->scopes, std::nullopt);
  auto repo = get_repository(client, "o", "r");
  ASSERT_TRUE(repo.has_value()) << display_text(repo.error());
  // The expected right is true although admin is false in the body, so it comes from push.
  EXPECT_EQ(repo->permissions, GhRepoPermissions{true});
}

TEST(GithubAccount, ARefusedUserHasNoScopes) {
  HostingStandIn stand_in;
  // The refusal carries a scopes header on purpose: the status is what decides, and the result is
  // an error with no user or scopes in it.
  stand_in.on("GET", "/user",
              hosting::respond(401, R"({"message":"Bad credentials"})", {{"X-OAuth-Scopes", "repo"}}));
  auto user = get_authenticated_user(client_for(stand_in));
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(display_text(user.error()), "auth: Bad credentials");
  EXPECT_EQ(interface_text(user.error()), "auth: ");
}

TEST(GithubAccount, RepositoryNamesGoUnencodedAndABadBodyIsAnInvalidResponse) {
  HostingStandIn stand_in;
  stand_in.on("GET", "/repos/my-org/repo.name", hosting::respond(200, R"({"id":9,"default_branch":"main","private":true})"));
  // The id must be a JSON number. The quoted "9" is refused, while the plain 9 of the other
  // repository is accepted and becomes the text 9.
  stand_in.on("GET", "/repos/o/bad", hosting::respond(200, R"({"id":"9","default_branch":"main"})"));
  GithubClient client = client_for(stand_in);
  auto repo = get_repository(client, "my-org", "repo.name");
  ASSERT_TRUE(repo.has_value()) << display_text(repo.error());
  EXPECT_EQ(*repo, (GhRepo{ProviderId{"9"}, "main", true}));
  auto bad = get_repository(client, "o", "bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(display_text(bad.error()), "Invalid repository response");
}

TEST(GithubRequests, RefusedUnsent) {
  HostingStandIn stand_in;
  struct Case {
    std::string name;
    std::string base;
    std::string token;
    std::string repo;
    std::string text;
  };
  const std::string port = std::to_string(stand_in.port());
  // The rows break one thing at a time: the token, the repository segment or the base address.
  // Segments with a fragment sign or a query mark are refused, not encoded, because repository
  // names go into the path as they are.
  for (const Case& c : {
           Case{"line feed in the token", stand_in.base(), "tok\nen", "r",
                "network: bad auth header: invalid header value"},
           Case{"dot-dot segment", stand_in.base(), "tok-1", "..", "validation: invalid request path"},
           Case{"fragment", stand_in.base(), "tok-1", "r#x", "validation: invalid request path"},
           Case{"query mark", stand_in.base(), "tok-1", "r?x=1", "validation: invalid request path"},
           Case{"empty segment", stand_in.base(), "tok-1", "", "validation: invalid request path"},
           Case{"plain http", "http://api.github.test:" + port, "tok-1", "r", "network: "},
           Case{"unmapped host", "https://api.github.com", "tok-1", "r", "network: host not mapped in the test network"},
       }) {
    SCOPED_TRACE(c.name);
    auto client = GithubClient::create(c.base, c.token, stand_in.network());
    // Creation succeeds even with a line feed in the token or a plain http base; the refusal comes
    // with the first request. Code that only creates a client has not yet learned whether its
    // settings are usable.
    ASSERT_THAT(client, Succeeds());
    auto repo = get_repository(*client, "o", c.repo);
    ASSERT_FALSE(repo.has_value());
    const std::string text = display_text(repo.error());
    // Only the start of the text is compared, since the plain http row fixes just the prefix and
    // leaves the rest of the wording open.
    EXPECT_TRUE(text.starts_with(c.text)) << text;
    // Every token in the table begins with tok, so this search shows that no part of it starting
    // there is repeated in an error text.
    EXPECT_EQ(text.find("tok"), std::string::npos) << text;
  }
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST(GithubTransport, AnUntrustedCertificateIsATlsFailure) {
  // No answer is scripted because the exchange ends at the certificate, before any request is
  // made. The failure has its own kind, and its text lacks the "network: " prefix.
  HostingStandIn stand_in(hosting::Certificate::untrusted);
  auto user = get_authenticated_user(client_for(stand_in));
  ASSERT_FALSE(user.has_value());
  EXPECT_EQ(display_text(user.error()), "Repository TLS verification failed");
}

// Each way an exchange breaks keeps its kind up to the categories the interface reads.
TEST(GithubTransport, EachBrokenExchangeHasItsKindAndItsCategories) {
  using namespace std::chrono_literals;
  HostingStandIn stand_in;
  stand_in.on("GET", "/user", hosting::close_connection());
  // The head of the answer arrives and then nothing for 3 seconds, ten times the idle limit of 300
  // ms set below, so the client gives up first. Bringing the two values close together would make
  // the row depend on timing.
  stand_in.on("GET", "/repos/o/slow", hosting::stall_after_head(3s));
  stand_in.on("GET", "/repos/o/down", hosting::respond(503, ""));
  // Starting from github_limits changes only the idle limit and leaves the others as the client
  // normally has them.
  http::Limits limits = github_limits();
  limits.idle = 300ms;
  auto made = GithubClient::create(stand_in.base(), std::string_view("tok-123"), stand_in.network(), limits);
  ASSERT_TRUE(made.has_value());
  const GithubClient& client = *made;
  // A port that was free a moment ago, mapped but with nobody listening.
  auto closed = GithubClient::create("https://api.github.test:1", std::string_view("tok-123"),
                                     http::TestNetwork{{"api.github.test:1:127.0.0.1"}, stand_in.network().ca_file});
  ASSERT_TRUE(closed.has_value());
  // One row per broken exchange: the failed result, the network kind expected in it, and the
  // category that each of the three interface mappings should make of that kind.
  struct Case {
    std::string name;
    std::expected<AuthenticatedUser, GhError> user;
    NetworkKind kind;
    ipc::dto::github_auth::GithubSignInFailure sign_in;
    ipc::dto::pr_publication::PrPublicationFailure publication;
    ipc::dto::upstream::UpstreamLoadFailure upstream;
  };
  using S = ipc::dto::github_auth::GithubSignInFailure;
  using P = ipc::dto::pr_publication::PrPublicationFailure;
  using U = ipc::dto::upstream::UpstreamLoadFailure;
  // Repository queries return another type than user queries, so this brings them to the one type
  // a row can hold. The error is moved across unchanged. A query that unexpectedly succeeds
  // becomes an empty user, which the check in the loop then rejects.
  const auto repository = [](auto result) -> std::expected<AuthenticatedUser, GhError> {
    if (!result) return std::unexpected(std::move(result.error()));
    return AuthenticatedUser{};
  };
  // The requests run while this vector is being built, in row order and before the loop body
  // starts, so the trace names only cover the checks and not the exchanges themselves.
  for (Case& c : std::vector<Case>{
           {"reset", get_authenticated_user(client), NetworkKind::reset, S::ConnectionReset, P::ConnectionReset,
            {U::ConnectionReset{}}},
           {"timeout", repository(get_repository(client, "o", "slow")), NetworkKind::timed_out, S::TimedOut, P::TimedOut,
            {U::TimedOut{}}},
           {"server", repository(get_repository(client, "o", "down")), NetworkKind::server, S::ServerError,
            P::ServerError, {U::ServerError{}}},
           {"refused", get_authenticated_user(*closed), NetworkKind::refused, S::ConnectionRefused,
            P::ConnectionRefused, {U::ConnectionRefused{}}},
       }) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.user.has_value());
    const auto* network = std::get_if<GhError::Network>(&c.user.error().value);
    // The kind is read through this pointer below, so the test must stop here if the error is not
    // a network one. The display text then shows what it was instead.
    ASSERT_NE(network, nullptr) << display_text(c.user.error());
    EXPECT_EQ(network->kind, c.kind);
    // Three separate mappings read the same error, and each has to keep the four kinds apart. A
    // kind that is merged with another in any of them fails its row here.
    EXPECT_EQ(session::sign_in_failure(c.user.error()), c.sign_in);
    EXPECT_EQ(create::repository_error_to_publication_error(c.user.error()).kind(), c.publication);
    EXPECT_EQ(session::upstream_load_failure(c.user.error()), c.upstream);
  }
}

// Builds an answer by hand, so the response check and the scope parsing can be tested without a
// connection.
http::Response response(long status, std::string body, std::vector<http::Header> headers = {}) {
  return http::Response{status, std::move(headers), std::move(body)};
}

// A 403 has two meanings. It is a rate limit if the message mentions a secondary rate limit in any
// letter case, if the remaining count is exactly "0", or if Retry-After is present, even when
// empty. Otherwise it is a denied access, which is why the remaining count "00" gives
// AccessDenied. A 429 needs no such sign and is a rate limit on its own.
TEST(CheckResponse, MapsEveryStatusAndItsEdges) {
  struct Case {
    std::string name;
    http::Response given;
    std::optional<GhError> error;  // none: success
  };
  // Puts the server's words in the second half of the text pair and leaves the first half empty.
  // The network rows spell out both halves, because "HTTP 500: " is the program's own wording and
  // belongs in the first.
  auto text = [](std::string server) { return GhErrorText{"", std::move(server)}; };
  const std::string secondary = R"({"message":"You have exceeded a SECONDARY Rate Limit"})";
  // A reset time that can't be read never changes the kind; the rate limit just carries no time.
  // "+123" is read as 123, while "-1", "12a", a lone "+" and an empty value give none. The largest
  // 64-bit value, 18446744073709551615, is kept, and one more is dropped instead of wrapping round
  // to 0. The 5xx rows are marked as server failures, but 304 and 101 keep the default kind. A
  // byte that is not valid UTF-8 becomes the replacement character, as in the last row.
  const std::vector<Case> cases{
      {"200", response(200, "{}"), std::nullopt},
      {"204", response(204, ""), std::nullopt},
      {"299", response(299, "x"), std::nullopt},
      {"401 JSON", response(401, R"({"message":"Bad credentials"})"), GhError{GhError::Auth{text("Bad credentials")}}},
      {"401 plain", response(401, "nope"), GhError{GhError::Auth{text("nope")}}},
      {"403 plain", response(403, R"({"message":"Forbidden"})"), GhError{GhError::AccessDenied{}}},
      {"403 secondary in any case", response(403, secondary, {{"X-RateLimit-Reset", "1700000000"}}),
       GhError{GhError::RateLimit{1700000000, text("You have exceeded a SECONDARY Rate Limit")}}},
      {"403 remaining 0", response(403, "x", {{"x-ratelimit-remaining", "0"}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 remaining 00", response(403, "x", {{"X-RateLimit-Remaining", "00"}}), GhError{GhError::AccessDenied{}}},
      {"403 empty Retry-After", response(403, "x", {{"Retry-After", ""}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 reset +123", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "+123"}}),
       GhError{GhError::RateLimit{123, text("x")}}},
      {"403 reset -1", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "-1"}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 reset 12a", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "12a"}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 reset lone +", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "+"}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 reset empty", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", ""}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"403 reset u64 max", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "18446744073709551615"}}),
       GhError{GhError::RateLimit{18446744073709551615u, text("x")}}},
      {"403 reset above u64", response(403, "x", {{"Retry-After", "1"}, {"X-RateLimit-Reset", "18446744073709551616"}}),
       GhError{GhError::RateLimit{std::nullopt, text("x")}}},
      {"404", response(404, R"({"message":"Not Found"})"), GhError{GhError::NotFound{}}},
      {"422", response(422, R"({"message":"Validation Failed","errors":[{"code":"custom"}]})"),
       GhError{GhError::Validation{text("Validation Failed")}}},
      {"429 bare", response(429, ""), GhError{GhError::RateLimit{std::nullopt, text("")}}},
      {"500 empty", response(500, ""), GhError{GhError::Network{GhErrorText{"HTTP 500: ", ""}, NetworkKind::server}}},
      {"502 plain", response(502, "<html>bad gateway</html>"),
       GhError{GhError::Network{GhErrorText{"HTTP 502: ", "<html>bad gateway</html>"}, NetworkKind::server}}},
      {"503 bare", response(503, ""), GhError{GhError::Network{GhErrorText{"HTTP 503: ", ""}, NetworkKind::server}}},
      {"304", response(304, ""), GhError{GhError::Network{GhErrorText{"HTTP 304: ", ""}}}},
      {"101", response(101, ""), GhError{GhError::Network{GhErrorText{"HTTP 101: ", ""}}}},
      {"invalid UTF-8 body", response(500, "a\xff"), GhError{GhError::Network{GhErrorText{"HTTP 500: ", "a\xEF\xBF\xBD"}, NetworkKind::server}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_response(c.given);
    // No expected error means success, and then the body has to come through unchanged, even if it
    // is empty or not JSON.
    if (!c.error) {
      ASSERT_TRUE(checked.has_value()) << display_text(checked.error());
      EXPECT_EQ(checked->body, c.given.body);
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    // Whole errors are compared, not their texts, because the display text shows neither the reset
    // time nor the network kind.
    EXPECT_EQ(checked.error(), *c.error) << display_text(checked.error());
  }
  const auto failed = check_response(response(500, ""));
  ASSERT_FALSE(failed.has_value());
  // With an empty body the text ends after the status, with the colon and space still in place.
  EXPECT_EQ(display_text(failed.error()), "network: HTTP 500: ");
}

TEST(ErrorMessageFromBody, OnlyAStringMessageOfOneJsonObject) {
  struct Case {
    std::string_view body;
    std::optional<std::string> message;
  };
  // White space around the object is accepted, but a second object after it, a repeated message
  // key or a message that is not a string gives no message at all. The response check then falls
  // back to the raw body, as its row with the status 401 and the body "nope" shows.
  for (const Case& c : {
           Case{R"({"message":"m","documentation_url":"x"})", "m"},
           Case{R"( {"message":"m"} )", "m"},
           Case{R"({"message":null})", std::nullopt},
           Case{R"({"other":1})", std::nullopt},
           Case{R"({"message":"m"} {})", std::nullopt},
           Case{R"({"message":"a","message":"b"})", std::nullopt},
           Case{R"({"message":3})", std::nullopt},
           Case{"not json", std::nullopt},
           Case{"", std::nullopt},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(error_message_from_body(c.body), c.message);
  }
}

TEST(OauthScopes, SplitsTrimsAndDropsEmptyPieces) {
  struct Case {
    std::vector<http::Header> headers;
    std::vector<std::string> scopes;
  };
  // The header name matches in any letter case, and tabs are trimmed like spaces. A byte outside
  // ASCII voids the whole header: "repo" in the fourth row is lost along with the piece that has
  // the odd bytes. An empty header and a missing one both give an empty list.
  for (const Case& c : {
           Case{{{"X-OAuth-Scopes", "repo, public_repo ,,x"}}, {"repo", "public_repo", "x"}},
           Case{{{"x-oauth-scopes", "\trepo\t"}}, {"repo"}},
           Case{{{"X-OAuth-Scopes", ""}}, {}},
           Case{{{"X-OAuth-Scopes", "repo,\xC3\xBC"}}, {}},
           Case{{}, {}},
       }) {
    EXPECT_EQ(oauth_scopes(response(200, "", c.headers)), c.scopes);
  }
}

TEST(EncodePath, KeepsTheSafeSetAndEncodesEveryOtherByte) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  // Encoding works byte by byte, so one two-byte UTF-8 letter becomes two escapes, %C3%BC. The
  // tilde is encoded too, though many encoders leave it alone. Slashes are kept, so a path with
  // folders can be passed in one piece.
  for (const Case& c : {
           Case{"a b", "a%20b"}, Case{"~", "%7E"}, Case{"\xC3\xBC", "%C3%BC"}, Case{"+", "%2B"}, Case{"#", "%23"},
           Case{"?%&=", "%3F%25%26%3D"},
           Case{"AZaz09-./:_", "AZaz09-./:_"}, Case{"contexts/x/a b.md", "contexts/x/a%20b.md"},
       }) {
    SCOPED_TRACE(c.text);
    // The percent sign is not in the safe set, so a text must be encoded only once: "a b" gives
    // "a%20b", and a second pass would give "a%2520b".
    EXPECT_EQ(encode_path(c.text), c.encoded);
  }
}

TEST(RestBase, EmptyMeansGithub) {
  EXPECT_EQ(rest_base(""), "https://api.github.com");
  EXPECT_EQ(rest_base("https://api.github.test:1"), "https://api.github.test:1");
}

}  // namespace
}  // namespace veltrix_lib::pr::client
