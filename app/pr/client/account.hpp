#pragma once
// The two account queries of the GitHub REST API: the signed-in user with the token's
// scopes, and one repository. Blocking: run them on the blocking pool.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"
#include "app/pr/client/records.hpp"

namespace veltrix_lib::pr::client {

struct AuthenticatedUser {
  GhUser user;
  // `oauth_scopes`, in header order; none without an `X-OAuth-Scopes` header, as a
  // fine-grained token answers.
  std::optional<std::vector<std::string>> scopes;
};

// GET /user. The scopes are read before the response check and dropped with a refused
// response. A raised `cancel` drops the request.
std::expected<AuthenticatedUser, GhError> get_authenticated_user(const GithubClient& client,
                                                                 std::shared_ptr<const std::atomic<bool>> cancel = {});

// GET /repos/<owner>/<repo>, both inserted as they are; the frame refuses a path they
// break.
std::expected<GhRepo, GhError> get_repository(const GithubClient& client, std::string_view owner,
                                              std::string_view repo,
                                              std::shared_ptr<const std::atomic<bool>> cancel = {});

// The account as the session and the interface keep it, its id as `account_id`.
ipc::dto::pr::GhUserDto user_dto(const GhUser& user);

}  // namespace veltrix_lib::pr::client
