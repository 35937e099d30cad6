/*
 * Forwards to the creation's planner, passing the tracked paths by address, so `tracked` must stay
 * alive until the call returns.
 */
#include "app/pr/update/change_set.hpp"

namespace veltrix_lib::pr::update {

std::expected<create::BucketChanges, create::PublicationError> plan_update_changes(
    const git::GitRunner& git, const std::filesystem::path& data_root,
    const std::vector<ipc::dto::pr::PrFileChangeDto>& changes, const std::vector<std::string>& tracked,
    const std::vector<create::RenamePair>& pairs) {
  return create::plan_changes(git, data_root, changes, &tracked, pairs);
}

}  // namespace veltrix_lib::pr::update
