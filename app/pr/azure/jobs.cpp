#include "app/pr/azure/jobs.hpp"

#include "app/pr/attribution_scope.hpp"
#include "app/pr/azure/mapping.hpp"
#include "azure_devops/reads.hpp"

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
using client::GhError;

template <class T>
std::expected<T, GhError> converted(std::expected<T, devops::DevOpsError> result) {
  if (!result) return std::unexpected(devops_error_to_gh_error(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

std::expected<std::vector<client::GhPull>, GhError> devops_open_pulls_job(const DevOpsConnection& connection,
                                                                          CancelFlag cancel) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto pulls = converted(devops::list_devops_pull_requests(handle));
  if (!pulls) return std::unexpected(std::move(pulls.error()));
  return pulls_to_gh_pulls(handle, std::move(*pulls));
}

std::expected<std::vector<client::GhPull>, GhError> devops_branch_pulls_job(const DevOpsConnection& connection,
                                                                            CancelFlag cancel,
                                                                            const std::string& branch) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto pulls = converted(devops::list_devops_branch_pull_requests(handle, branch));
  if (!pulls) return std::unexpected(std::move(pulls.error()));
  return pulls_to_gh_pulls(handle, std::move(*pulls));
}

std::expected<client::GhPull, GhError> devops_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                       std::uint32_t number) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto pull = converted(devops::get_devops_pull_request(handle, number));
  if (!pull) return std::unexpected(std::move(pull.error()));
  return pull_to_gh_pull(handle.origin, std::move(*pull));
}

std::expected<client::AuthenticatedUser, GhError> devops_account_job(const DevOpsConnection& connection,
                                                                     CancelFlag cancel) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto identity = converted(devops::fetch_authenticated_user(handle));
  if (!identity) return std::unexpected(std::move(identity.error()));
  // An account the server accepts but whose id is no UUID is no account of ours.
  if (!attribution_scope::canonical_devops_id(identity->id)) {
    return std::unexpected(devops_error_to_gh_error(devops::DevOpsError::of(devops::DevOpsErrorKind::rejected_token)));
  }
  auto repository = converted(devops::fetch_repository(handle));
  if (!repository) return std::unexpected(std::move(repository.error()));
  return client::AuthenticatedUser{devops_account_user(*identity), {}};
}

std::expected<repository::AccessResult, GhError> devops_repository_access_job(const DevOpsConnection& connection,
                                                                              CancelFlag cancel) {
  const devops::DevOpsHandle handle = devops::new_devops_handle(connection, std::move(cancel));
  auto identity = converted(devops::fetch_authenticated_user(handle));
  if (!identity) return std::unexpected(std::move(identity.error()));
  auto repository = converted(devops::fetch_repository(handle));
  if (!repository) return std::unexpected(std::move(repository.error()));
  return converted(repository::validate_provider_ids(std::move(*identity), std::move(*repository)));
}

}  // namespace veltrix_lib::pr::azure
