#pragma once
// The preflight of a pull-request creation: the composer's buckets are refused before
// anything else happens when they are empty, blank, contradictory or name a context
// that cannot be a folder under "contexts/". Pure; reads no state.
#include <expected>
#include <string>
#include <vector>

#include "app/ipc/dto/pr.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::create {

// Whether `slug` can name a context folder with side files: a slug that is not the
// built-in "global" context.
bool names_a_context(const std::string& slug);

// Success, or the validation error of the first check that fails, in this order: no
// bucket; then per bucket (numbered from 1) a blank title, no file and no side file, a
// workflow-type slug and then an origins slug that is no slug or is "global"; then a
// side file included by two buckets, a workflow-type slug and an origins slug
// included twice (each compared as exact text, each list with a set of its own).
std::expected<void, PublicationError> validate_spec(const std::vector<ipc::dto::pr::PrBucketSpec>& buckets);

}  // namespace veltrix_lib::pr::create
