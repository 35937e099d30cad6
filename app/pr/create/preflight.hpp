#pragma once
// The rules a publication's preflight shares between the creation and the update: the
// side files a selection ships and the ones too broken to push, the files the push
// floor judges, the login a branch prefix names, the request budget and its check
// against the remaining allowance, and the origin a publication needs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/origin.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/publication_error.hpp"

namespace veltrix_lib::pr::create {

// For each flag in this order, over `selections` in order (each with the change set of
// the same index): "categories.yaml", "memory-meta.yaml", each
// "contexts/<slug>/workflow-type.json", "workflow-type-denylist.yaml", each
// "contexts/<slug>/origins.yaml", judged in the working tree now. A blocked file
// (conflict markers, a failed validation, unreadable, a refused slug) is returned in
// that order; one equal to main adds nothing; any other adds a path-only operation at
// the end of its change set's file operations. Runs git; blocking; fails with the text
// of the first status git did not answer. An update passes one selection built from its
// own flags.
std::expected<std::vector<std::string>, std::string> add_side_files(const git::GitRunner& git, const std::filesystem::path& data_root,
                                        const std::vector<ipc::dto::pr::PrBucketSpec>& selections,
                                        std::vector<BucketChanges>& changes);

// What the push floor judges: each change set's file operations, then each rename's new
// file (published from disk as well) as a creation under its new identity.
std::vector<ExpandedOp> push_checked_operations(const std::vector<BucketChanges>& changes);

// The login a session's branch prefix names: the text between "veltrix/" and the last
// "/" of a prefix longer than 8 characters of that form; any other prefix whole.
std::string login_of_prefix(std::string_view prefix);

// Four requests per file operation and six per rename, saturated at the u32 maximum.
std::uint32_t request_budget(std::size_t file_operations, std::size_t renames);

// Passes an unknown allowance (Azure DevOps) and one of at least `budget`; else the
// rate-limit failure "rate limit: GitHub rate limit too low (<remaining> remaining; need
// <budget>).".
std::expected<void, PublicationError> within_rate_limit(std::optional<std::uint32_t> remaining, std::uint32_t budget);

// The origin, or the access-required failure "Origin not detected. Run the setup wizard
// first.".
std::expected<git::RepoOrigin, PublicationError> require_origin(const std::optional<git::RepoOrigin>& origin);

}  // namespace veltrix_lib::pr::create
