/*
 * Each query sends one GET and parses the reply into a record, handing back the first failure,
 * whether from the request or from reading the record.
 */
#include "app/pr/client/account.hpp"

namespace veltrix_lib::pr::client {

std::expected<AuthenticatedUser, GhError> get_authenticated_user(const GithubClient& client,
                                                                 std::shared_ptr<const std::atomic<bool>> cancel) {
  auto response = client.send(GithubRequest{.method = "GET", .path = "/user", .cancel = std::move(cancel)});
  if (!response) return std::unexpected(std::move(response.error()));
  std::optional<std::vector<std::string>> scopes;
  // The optional is filled only when the header exists, so a token that reports no scopes at all
  // stays distinct from one whose header is present but empty.
  if (response->header("X-OAuth-Scopes")) scopes = oauth_scopes(*response);
  auto user = read_record<GhUser>(*response);
  if (!user) return std::unexpected(std::move(user.error()));
  return AuthenticatedUser{std::move(*user), std::move(scopes)};
}

std::expected<GhRepo, GhError> get_repository(const GithubClient& client, std::string_view owner,
                                              std::string_view repo,
                                              std::shared_ptr<const std::atomic<bool>> cancel) {
  std::string path = "/repos/";
  path.append(owner).append("/").append(repo);
  auto response = client.send(GithubRequest{.method = "GET", .path = std::move(path), .cancel = std::move(cancel)});
  if (!response) return std::unexpected(std::move(response.error()));
  // The record read can still fail after a successful send, and its error goes to the caller as it
  // is.
  return read_record<GhRepo>(*response);
}

ipc::dto::pr::GhUserDto user_dto(const GhUser& user) {
  return ipc::dto::pr::GhUserDto{user.id.text, user.display_name, user.login, user.avatar_url};
}

}  // namespace veltrix_lib::pr::client
