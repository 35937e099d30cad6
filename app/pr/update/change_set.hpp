#pragma once
// The change set of a pull-request update: the creation's planning
// (app/pr/create/change_set.hpp) with the paths the pull request already carries.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pr/create/change_set.hpp"

namespace veltrix_lib::pr::update {

// `create::plan_changes` of `changes` with `tracked`, the paths attributed to the pull
// request being updated.
std::expected<create::BucketChanges, create::PublicationError> plan_update_changes(
    const git::GitRunner& git, const std::filesystem::path& data_root,
    const std::vector<ipc::dto::pr::PrFileChangeDto>& changes, const std::vector<std::string>& tracked,
    const std::vector<create::RenamePair>& pairs);

}  // namespace veltrix_lib::pr::update
