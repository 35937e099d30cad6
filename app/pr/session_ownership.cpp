#include "app/pr/session_ownership.hpp"

#include "app/pr/client/account.hpp"
#include "app/pr/repository_resolution.hpp"
#include "core/lower_case.hpp"

namespace veltrix_lib::pr::session {
namespace {

constexpr std::string_view kBranchPrefix = "veltrix/";

// "veltrix/<user>/<name>" with neither part empty.
bool is_user_branch(std::string_view branch) {
  if (!branch.starts_with(kBranchPrefix)) return false;
  const std::string_view rest = branch.substr(kBranchPrefix.size());
  const std::size_t slash = rest.find('/');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
}

bool same_id(std::string_view a, std::string_view b) { return veltrix::equals_ignoring_ascii_case(a, b); }

bool in_session_repository(const VerifiedAccount& account, const std::optional<client::PullRepository>& repository) {
  return repository && same_id(repository->id.text, account.repository_id);
}

// Owned apart from the base branch's name.
bool owned_with_base(const VerifiedAccount& account, const client::GhPull& pull) {
  return pull.base && authored_on_own_branch(account, pull) && in_session_repository(account, pull.head.repo) &&
         in_session_repository(account, pull.base->repo);
}

}  // namespace

bool authored_on_own_branch(const VerifiedAccount& account, const client::GhPull& pull) {
  const auto& id = account.user.account_id;
  return id && !id->empty() && is_user_branch(pull.head.ref) && same_id(pull.user.id.text, *id);
}

bool owns_pull(const VerifiedAccount& account, const client::GhPull& pull) {
  return owned_with_base(account, pull) && pull.base->ref == "main";
}

bool owns_pull_off_main(const VerifiedAccount& account, const client::GhPull& pull) {
  return owned_with_base(account, pull) && pull.base->ref != "main";
}

std::expected<VerifiedAccount, veltrix::azure_devops::DevOpsError> azure_session_account(
    std::string_view identity_id, std::string_view display_name, std::string_view repository_id) {
  auto checked = repository::validate_provider_ids(
      veltrix::azure_devops::Identity{std::string(identity_id), std::string(display_name)},
      veltrix::azure_devops::Repository{std::string(repository_id), {}, {}});
  if (!checked) return std::unexpected(std::move(checked.error()));
  return VerifiedAccount{client::user_dto(checked->user), std::move(checked->repository_id)};
}

}  // namespace veltrix_lib::pr::session
