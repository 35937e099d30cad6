/*
 * Reshapes planned operations and renames into the plain path lists the publication collector
 * takes, and hands back its result unchanged.
 */
#include "app/pr/update/intent_files.hpp"

#include <utility>

namespace veltrix_lib::pr::update {

std::expected<std::vector<publication::HashedFile>, std::string> collect_intent_files(
    const std::vector<create::ExpandedOp>& operations, const std::vector<create::ExpandedRename>& renames,
    const std::filesystem::path& data_root) {
  std::vector<std::pair<std::string, ipc::dto::pr::PrFileOp>> files;
  files.reserve(operations.size());
  for (const create::ExpandedOp& op : operations) files.emplace_back(op.relative_path, op.operation);
  std::vector<publication::PlannedRename> moves;
  moves.reserve(renames.size());
  // Renames stay in a list of their own, and both lists keep the order of their input.
  for (const create::ExpandedRename& rename : renames) moves.push_back({rename.old_path, rename.new_path});
  return publication::collect_publication_contents(data_root, files, moves);
}

}  // namespace veltrix_lib::pr::update
