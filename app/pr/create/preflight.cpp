/*
 * Reduces the side files a selection asks for to file operations and supplies the small checks a
 * publication makes before it writes. Side-file answers come in two forms; each is first turned
 * into one `SideFile`, and a single collector then sorts them into blocked paths, added operations
 * or a failure. The change sets are complete only after `add_side_files` has run, so the list of
 * files to judge and the request counts have to be taken after it. The remaining functions work on
 * their arguments alone and keep no state.
 */
#include "app/pr/create/preflight.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/side_files/origins.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/pr/client/error.hpp"
// Last: once `commands::pr` is declared, `git` inside `commands` headers names it.
#include "app/pr/client_context.hpp"

namespace veltrix_lib::pr::create {
namespace {

namespace dto = ipc::dto::pr;
using client::GhError;
using client::GhErrorText;
using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;
using ipc::dto::root_sidecars::RegistryOpDto;

PrFileOp file_op(RegistryOpDto op) {
  switch (op) {
    case RegistryOpDto::Create:
      return PrFileOp::Create;
    case RegistryOpDto::Update:
      return PrFileOp::Update;
    case RegistryOpDto::Delete:
      return PrFileOp::Delete;
  }
  // Reached only for a value outside the three enumerators, which then counts as an update.
  return PrFileOp::Update;
}

// A side file's answer: blocked, no difference from main, or the operation it needs.
struct SideFile {
  std::string path;
  bool blocked = false;
  // Empty for a file equal to main and also for a blocked one; the collector tests `blocked` first
  // to tell them apart.
  std::optional<PrFileOp> operation{};
};

// The answer of a side file whose status or push operation git gave; none when git did
// not answer.
template <class Status>
std::expected<SideFile, std::string> from_status(std::string path, const std::expected<Status, std::string>& status) {
  // An unanswered question must not read as "no difference", or the file would silently be missing
  // from the pull request.
  if (!status) return std::unexpected(status.error());
  SideFile side{std::move(path)};
  if (status->blocked_invalid) {
    side.blocked = true;
  } else if (status->divergent_from_main && status->operation) {
    // Both conditions are needed: a file reported as divergent but without an operation adds
    // nothing, just like one equal to main.
    side.operation = file_op(*status->operation);
  }
  return side;
}

// The answer has three layers: the `expected` fails when git did not answer, an empty outer
// optional means blocked, and an empty inner one means no difference from main. So `**op` tests
// the inner optional and `***op` is the operation itself.
std::expected<SideFile, std::string> from_push_op(std::string path,
                                                  const std::expected<commands::PushOperation, std::string>& op) {
  if (!op) return std::unexpected(op.error());
  SideFile side{std::move(path)};
  if (!*op) {
    side.blocked = true;
  } else if (**op) {
    side.operation = file_op(***op);
  }
  return side;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> add_side_files(const git::GitRunner& git,
                                                                    const std::filesystem::path& root,
                                                                    const std::vector<dto::PrBucketSpec>& selections,
                                                                    std::vector<BucketChanges>& changes) {
  std::vector<std::string> blocked;
  std::optional<std::string> failure;
  // Keeps the first failure and ignores later answers, so the loops need no early exit; git is
  // still asked about the remaining files, as the argument is evaluated before the call.
  // Operations added before the failure stay in `changes`, so a caller has to discard it on an
  // error.
  auto add = [&](std::size_t index, std::expected<SideFile, std::string> side) {
    if (failure) return;
    if (!side) {
      failure = std::move(side.error());
    } else if (side->blocked) {
      blocked.push_back(std::move(side->path));
    } else if (side->operation) {
      // No artifact id marks the operation as path-only. `changes` must already have an entry at
      // this index.
      changes[index].operations.push_back(ExpandedOp{std::nullopt, std::move(side->path), *side->operation});
    }
  };
  // One loop per kind of side file groups the blocked paths by kind: if selections 0 and 1 both
  // have a broken registry and broken origins, both "categories.yaml" entries precede the first
  // "origins.yaml".
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (selections[i].include_registry) {
      add(i, from_status("categories.yaml", commands::categories::categories_file_status(git, root, std::nullopt)));
    }
  }
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (selections[i].include_memory_meta) {
      add(i, from_status("memory-meta.yaml", commands::memory_meta::memory_meta_file_status(git, root, std::nullopt)));
    }
  }
  for (std::size_t i = 0; i < selections.size(); ++i) {
    for (const std::string& slug : selections[i].include_workflow_types) {
      add(i, from_push_op("contexts/" + slug + "/workflow-type.json",
                          commands::workflow_type::workflow_type_push_op(git, root, slug)));
    }
  }
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (selections[i].include_workflow_denylist) {
      add(i, from_status("workflow-type-denylist.yaml",
                         commands::workflow_denylist::denylist_pr_status(git, root, std::nullopt)));
    }
  }
  for (std::size_t i = 0; i < selections.size(); ++i) {
    for (const std::string& slug : selections[i].include_origins) {
      add(i, from_push_op("contexts/" + slug + "/origins.yaml", commands::origins::origins_push_op(git, root, slug)));
    }
  }
  if (failure) return std::unexpected(std::move(*failure));
  return blocked;
}

std::vector<ExpandedOp> push_checked_operations(const std::vector<BucketChanges>& buckets) {
  std::vector<ExpandedOp> checked;
  for (const BucketChanges& bucket : buckets) {
    checked.insert(checked.end(), bucket.operations.begin(), bucket.operations.end());
    for (const ExpandedRename& rename : bucket.renames) {
      // The old path of a rename is not listed, as nothing is published there.
      checked.push_back(ExpandedOp{rename.new_id, rename.new_path, PrFileOp::Create});
    }
  }
  return checked;
}

std::string login_of_prefix(std::string_view prefix) {
  constexpr std::string_view kPrefix = "veltrix/";
  // The length test matters: in "veltrix/" alone the start and the end match on the same slash,
  // and the length 8 - 8 - 1 below would wrap around.
  if (prefix.size() > kPrefix.size() && prefix.starts_with(kPrefix) && prefix.ends_with('/')) {
    // "veltrix/ana/" has 12 characters, so 12 - 8 - 1 = 3 of them from offset 8 give "ana".
    return std::string(prefix.substr(kPrefix.size(), prefix.size() - kPrefix.size() - 1));
  }
  return std::string(prefix);
}

std::uint32_t request_budget(std::size_t file_operations, std::size_t renames) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Bounding each count first keeps both products within 32 bits, so their 64-bit sum cannot wrap;
  // the sum itself may still pass the maximum and is clamped below.
  if (file_operations > kMax / 4 || renames > kMax / 6) return static_cast<std::uint32_t>(kMax);
  // Three operations and two renames give 4 * 3 + 6 * 2 = 24.
  const std::uint64_t sum = 4 * static_cast<std::uint64_t>(file_operations) + 6 * static_cast<std::uint64_t>(renames);
  return static_cast<std::uint32_t>(sum > kMax ? kMax : sum);
}

std::expected<void, PublicationError> within_rate_limit(std::optional<std::uint32_t> remaining, std::uint32_t budget) {
  // Equality passes: with a budget of 24, 24 remaining requests are enough and 23 are refused.
  if (!remaining || *remaining >= budget) return {};
  GhError limited{GhError::RateLimit{
      std::nullopt,
      GhErrorText{fmt::format("GitHub rate limit too low ({} remaining; need {}).", *remaining, budget), {}}}};
  return std::unexpected(repository_error_to_publication_error(std::move(limited)));
}

std::expected<git::RepoOrigin, PublicationError> require_origin(const std::optional<git::RepoOrigin>& origin) {
  if (origin) return *origin;
  return std::unexpected(PublicationError{PublicationError::Categorized{
      PrPublicationFailure::AccessRequired, std::string(commands::pr::kOriginNotDetected)}});
}

}  // namespace veltrix_lib::pr::create
