#pragma once
// The per-bucket pieces of a creation's publication phase: the publication files of
// every bucket, read before the first bucket is published, and the short id that
// makes each new branch name unique.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"
#include "app/pr/publication.hpp"

namespace veltrix_lib::pr::create {

// `update::collect_intent_files` of each bucket's change set in bucket order; the first
// failure is the storage error with its text and no partial result.
std::expected<std::vector<std::vector<publication::HashedFile>>, PublicationError> bucket_publication_files(
    const std::vector<BucketChanges>& buckets, const std::filesystem::path& data_root);

// The first eight characters of a fresh random UUID: eight lowercase hexadecimal digits.
std::string short_id();

}  // namespace veltrix_lib::pr::create
