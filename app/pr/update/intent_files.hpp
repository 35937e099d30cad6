#pragma once
// The publication file records of one change set: what the write-ahead record lists
// and the approved bytes the branch writer pushes.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pr/create/change_set.hpp"
#include "app/pr/publication.hpp"

namespace veltrix_lib::pr::update {

// `publication::collect_publication_contents` of the operations in order, then of each
// rename (its old path deleted, its new path created). The first failure text is the
// result; nothing partial is returned.
std::expected<std::vector<publication::HashedFile>, std::string> collect_intent_files(
    const std::vector<create::ExpandedOp>& operations, const std::vector<create::ExpandedRename>& renames,
    const std::filesystem::path& data_root);

}  // namespace veltrix_lib::pr::update
