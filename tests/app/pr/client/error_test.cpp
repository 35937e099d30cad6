/*
 * Checks the two texts made from a GhError: display_text, which includes what the server said, and
 * interface_text, which leaves it out. Kinds that carry text hold two strings, the program's own
 * wording first and the server's second, and both functions put the prefix of the kind in front.
 * The other kinds give one fixed sentence from both functions. A table compares the two texts side
 * by side, and a loop shows that the reason for a credential failure does not change its text.
 */
#include "app/pr/client/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix_lib::pr::client {
namespace {

using ipc::dto::pr::AzureAuthFailure;

TEST(GhErrorText, EveryKindDisplaysItsText) {
  struct Case {
    GhError error;
    std::string_view display;
    std::string_view interface;
  };
  // For the pair "HTTP 500: " and "upstream exploded", the display text is "network: HTTP 500:
  // upstream exploded" and the interface text stops after "HTTP 500: ". The reset time 1714558830
  // of the rate limit appears in neither text.
  const std::vector<Case> cases = {
      {{GhError::Auth{{"", "Bad credentials"}}}, "auth: Bad credentials", "auth: "},
      {{GhError::CredentialUnavailable{AzureAuthFailure::MissingCredential}}, "Saved repository credential unavailable",
       "Saved repository credential unavailable"},
      {{GhError::Tls{}}, "Repository TLS verification failed", "Repository TLS verification failed"},
      {{GhError::RepositoryChanged{}}, "The selected repository changed", "The selected repository changed"},
      {{GhError::InvalidResponse{}}, "Invalid repository response", "Invalid repository response"},
      {{GhError::AccessDenied{}}, "Repository access denied", "Repository access denied"},
      {{GhError::NotFound{}}, "Repository resource not found or not visible",
       "Repository resource not found or not visible"},
      {{GhError::RateLimit{1714558830, {"", "API rate limit exceeded"}}}, "rate limit: API rate limit exceeded",
       "rate limit: "},
      {{GhError::Validation{{"", "Reference already exists"}}}, "validation: Reference already exists",
       "validation: "},
      {{GhError::Validation{{"Azure origin is missing", ""}}}, "validation: Azure origin is missing",
       "validation: Azure origin is missing"},
      {{GhError::Network{{"HTTP 500: ", "upstream exploded"}}}, "network: HTTP 500: upstream exploded",
       "network: HTTP 500: "},
      {{GhError::Network{{"HTTP 500: ", ""}}}, "network: HTTP 500: ", "network: HTTP 500: "},
      {{GhError::Network{{"Origin worker failed", ""}}}, "network: Origin worker failed",
       "network: Origin worker failed"},
      {{GhError::Network{{"Repository refresh timed out; retry the refresh", ""}}},
       "network: Repository refresh timed out; retry the refresh",
       "network: Repository refresh timed out; retry the refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(display_text(c.error), c.display);
    EXPECT_EQ(interface_text(c.error), c.interface);
  }
}

TEST(GhErrorText, ACredentialFailureReadsTheSameForEveryReason) {
  // The loop casts each number from 0 to Busy, so it relies on the reasons being numbered without
  // gaps and on Busy being the last one. A reason added after Busy would go untested until this
  // bound is moved.
  for (int i = 0; i <= static_cast<int>(AzureAuthFailure::Busy); ++i) {
    const GhError error{GhError::CredentialUnavailable{static_cast<AzureAuthFailure>(i)}};
    EXPECT_EQ(display_text(error), "Saved repository credential unavailable") << i;
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::client
