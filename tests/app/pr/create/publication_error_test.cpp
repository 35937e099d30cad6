// The mapping of every repository failure onto a publication failure, with and without
// the caller's context phrase.
#include "app/pr/create/publication_error.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::pr::create {
namespace {

using client::GhError;
using client::GhErrorText;
using Kind = PrPublicationFailure;

TEST(PublicationFailureMapping, EveryRepositoryErrorHasItsClassKindAndMessage) {
  // Each row names the error, whether it maps to the Authentication class, and the expected kind
  // and text without context.
  struct Case {
    GhError error;
    bool authentication;
    Kind kind;
    std::string text;
  };
  for (const auto& [error, authentication, kind, text] : {
           // An error's text comes in two parts that are joined behind the class label: "HTTP 502:
           // " and "Bad gateway" give "network: HTTP 502: Bad gateway". Errors without a text of
           // their own get a fixed sentence. A network error built without a network kind maps to
           // the general Network kind, while the named kinds each map to a more specific one, for
           // example dns to HostNotFound.
           Case{{GhError::Auth{{"", "Bad credentials"}}}, true, Kind::Rejected, "auth: Bad credentials"},
           Case{{GhError::CredentialUnavailable{}}, false, Kind::Unavailable, "Saved repository credential unavailable"},
           Case{{GhError::Tls{}}, false, Kind::Certificate, "Repository TLS verification failed"},
           Case{{GhError::RepositoryChanged{}}, false, Kind::RepositoryChanged, "The selected repository changed"},
           Case{{GhError::InvalidResponse{}}, false, Kind::InvalidResponse, "Invalid repository response"},
           Case{{GhError::AccessDenied{}}, false, Kind::Forbidden, "Repository access denied"},
           Case{{GhError::NotFound{}}, false, Kind::NotFound, "Repository resource not found or not visible"},
           Case{{GhError::RateLimit{12, {"", "API rate limit exceeded"}}}, false, Kind::RateLimit,
                "rate limit: API rate limit exceeded"},
           Case{{GhError::Validation{{"", "Reference already exists"}}}, false, Kind::Validation,
                "validation: Reference already exists"},
           Case{{GhError::Network{{"", "Connection reset by peer"}}}, false, Kind::Network,
                "network: Connection reset by peer"},
           Case{{GhError::Network{{"HTTP 502: ", "Bad gateway"}, client::NetworkKind::server}}, false, Kind::ServerError,
                "network: HTTP 502: Bad gateway"},
           Case{{GhError::Network{{"reset", ""}, client::NetworkKind::reset}}, false, Kind::ConnectionReset, "network: reset"},
           Case{{GhError::Network{{"refused", ""}, client::NetworkKind::refused}}, false, Kind::ConnectionRefused,
                "network: refused"},
           Case{{GhError::Network{{"dns", ""}, client::NetworkKind::dns}}, false, Kind::HostNotFound, "network: dns"},
           Case{{GhError::Network{{"slow", ""}, client::NetworkKind::timed_out}}, false, Kind::TimedOut, "network: slow"},
       }) {
    SCOPED_TRACE(text);
    // Both entry points run on the same error, so a row also shows that the context phrase never
    // changes the kind.
    const PublicationError plain = repository_error_to_publication_error(error);
    const PublicationError with_context = repository_error_to_publication_error_with_context(error, "create_ref failed");
    EXPECT_EQ(plain.kind(), kind);
    EXPECT_EQ(with_context.kind(), kind);
    EXPECT_EQ(plain.message(), text);
    // A refused credential drops the context phrase and compares equal to the plain mapping. Its
    // kind is Rejected, and its class differs from Repository, which the equality check covers as
    // well.
    if (authentication) {
      EXPECT_EQ(plain, (PublicationError{PublicationError::Authentication{text}}));
      EXPECT_EQ(with_context, plain);
    } else {
      EXPECT_EQ(plain, (PublicationError{PublicationError::Repository{kind, text}}));
      // The phrase goes in front with a colon, as in "create_ref failed: Repository access
      // denied".
      EXPECT_EQ(with_context, (PublicationError{PublicationError::Repository{kind, "create_ref failed: " + text}}));
    }
  }
}

// Validation and Storage have a kind fixed by their class, while Categorized reports whichever
// kind it was built with and returns its message unchanged.
TEST(PublicationFailureMapping, TheLocalClassesReportTheirOwnKinds) {
  EXPECT_EQ((PublicationError{PublicationError::Validation{"v"}}).kind(), Kind::Validation);
  EXPECT_EQ((PublicationError{PublicationError::Storage{"s"}}).kind(), Kind::Storage);
  const PublicationError categorized{PublicationError::Categorized{Kind::AccessRequired, "Origin not detected."}};
  EXPECT_EQ(categorized.kind(), Kind::AccessRequired);
  EXPECT_EQ(categorized.message(), "Origin not detected.");
}

}  // namespace
}  // namespace veltrix_lib::pr::create
