#pragma once
// A GitHub client pointed at the GitHub stand-in, with or without the clone's identity,
// and the failure text of any client result.
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/pr/client/github_client.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_lib::pr::client::testing {

inline const git::GitIdentity kIdentity{{"Ann", "ann@example.test"}, {"Bot", "bot@example.test"}};

inline GithubClient client_for(const veltrix::testing::hosting::HostingStandIn& stand_in,
                               std::optional<git::GitIdentity> identity = std::nullopt,
                               std::string_view token = "tok-123") {
  auto client = GithubClient::create(stand_in.base(), token, stand_in.network());
  if (!client) throw std::runtime_error(display_text(client.error()));
  client->git_identity = std::move(identity);
  return std::move(*client);
}

// "ok", or the text the failure displays.
template <class T>
std::string failure_text(const std::expected<T, GhError>& result) {
  return result ? "ok" : display_text(result.error());
}

}  // namespace veltrix_lib::pr::client::testing
