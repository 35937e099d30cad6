/*
 * Checks the composer's buckets in two passes and returns at the first failure, so one message is
 * reported at a time. The first pass looks at each bucket alone; the second looks across buckets
 * for side files that would be published twice. The cross-bucket helpers take a pointer to member,
 * so one body serves several flags or slug lists.
 */
#include "app/pr/create/validate_spec.hpp"

#include <cstddef>
#include <set>
#include <string>

#include "core/model/identifiers.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr::PrBucketSpec;

std::unexpected<PublicationError> refused(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Validation{std::move(message)}});
}

// A side file counts as content, so a bucket with no file changes and only the registry flag set
// still passes.
bool has_files(const PrBucketSpec& bucket) {
  return !bucket.file_changes.empty() || bucket.include_registry || bucket.include_memory_meta ||
         bucket.include_workflow_denylist || !bucket.include_workflow_types.empty() ||
         !bucket.include_origins.empty();
}

// The first slug of `list` already seen, the buckets and their lists in order.
const std::string* first_repeated(const std::vector<PrBucketSpec>& buckets,
                                  std::vector<std::string> PrBucketSpec::*list) {
  // The views borrow the callers' strings, and the returned pointer does too, so both hold only
  // while the buckets stay alive and unchanged.
  std::set<std::string_view> seen;
  for (const PrBucketSpec& bucket : buckets) {
    for (const std::string& slug : bucket.*list) {
      // The set spans buckets, so lists {a} and {b, a} return the second a; a slug listed twice
      // within one bucket is also a repeat.
      if (!seen.insert(slug).second) return &slug;
    }
  }
  return nullptr;
}

std::size_t count_with(const std::vector<PrBucketSpec>& buckets, bool PrBucketSpec::*flag) {
  std::size_t count = 0;
  for (const PrBucketSpec& bucket : buckets) count += bucket.*flag ? 1 : 0;
  return count;
}

}  // namespace

// The slugs become "contexts/<slug>/…" paths that are read and pushed; the built-in
// context has neither side file.
bool names_a_context(const std::string& slug) { return veltrix::model::is_slug_charset(slug) && slug != "global"; }

std::expected<void, PublicationError> validate_spec(const std::vector<PrBucketSpec>& buckets) {
  if (buckets.empty()) return refused("PrCreateSpec must have at least one bucket.");
  for (std::size_t index = 0; index < buckets.size(); ++index) {
    const PrBucketSpec& bucket = buckets[index];
    // The loop counts from 0 but messages count from 1, so the bucket at index 0 is reported as
    // "Bucket 1".
    const std::string number = std::to_string(index + 1);
    if (veltrix::platform::is_blank(bucket.title)) return refused("Bucket " + number + " has an empty title.");
    if (!has_files(bucket)) return refused("Bucket " + number + " has no files.");
    for (const auto* list : {&bucket.include_workflow_types, &bucket.include_origins}) {
      for (const std::string& slug : *list) {
        if (!names_a_context(slug)) return refused("Bucket " + number + " names an invalid context: " + slug + ".");
      }
    }
  }
  // Zero or one such bucket passes; the limit applies to the whole request.
  if (count_with(buckets, &PrBucketSpec::include_registry) > 1) {
    return refused("Only one bucket may include the categories registry.");
  }
  if (count_with(buckets, &PrBucketSpec::include_memory_meta) > 1) {
    return refused("Only one bucket may include the memory metadata sidecar.");
  }
  if (count_with(buckets, &PrBucketSpec::include_workflow_denylist) > 1) {
    return refused("Only one bucket may include the workflow-type denylist.");
  }
  if (const std::string* slug = first_repeated(buckets, &PrBucketSpec::include_workflow_types)) {
    return refused("Only one bucket may include the workflow type of " + *slug + ".");
  }
  if (const std::string* slug = first_repeated(buckets, &PrBucketSpec::include_origins)) {
    return refused("Only one bucket may include the origins of " + *slug + ".");
  }
  return {};
}

}  // namespace veltrix_lib::pr::create
