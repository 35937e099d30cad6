/*
 * Collects the files of all buckets into one list whose index matches the bucket's, stopping at
 * the first bucket that fails, and supplies the random id for branch names.
 */
#include "app/pr/create/buckets.hpp"

#include "app/pr/update/intent_files.hpp"
#include "core/uuid.hpp"

namespace veltrix_lib::pr::create {

std::expected<std::vector<std::vector<publication::HashedFile>>, PublicationError> bucket_publication_files(
    const std::vector<BucketChanges>& buckets, const std::filesystem::path& data_root) {
  std::vector<std::vector<publication::HashedFile>> files;
  files.reserve(buckets.size());
  for (const BucketChanges& bucket : buckets) {
    auto collected = update::collect_intent_files(bucket.operations, bucket.renames, data_root);
    if (!collected) return std::unexpected(PublicationError{PublicationError::Storage{std::move(collected.error())}});
    files.push_back(std::move(*collected));
  }
  return files;
}

// A UUID's first hyphen sits at index 8, so the cut takes the whole first group and no hyphen.
std::string short_id() { return veltrix::random_uuid_v4().substr(0, 8); }

}  // namespace veltrix_lib::pr::create
