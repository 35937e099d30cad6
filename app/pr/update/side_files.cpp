/*
 * Turns the side-file switches of an update request into candidates, then asks for each one who
 * tracks it and what pushing it would do. The answers are sorted into three lists that the caller
 * reads separately: operations to push, paths tracked elsewhere and blocked paths. A second
 * function joins the elsewhere list with the one from the general attribution check.
 */
#include "app/pr/update/side_files.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/side_files/origins.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "app/pr/update/attribution.hpp"

namespace veltrix_lib::pr::update {
namespace {

using ipc::dto::pr::PrFileOp;
using ipc::dto::root_sidecars::RegistryOpDto;
using PushOp = std::expected<commands::PushOperation, std::string>;

// `op` must be one of the three enumerators: without a `default`, any other value runs into
// `std::unreachable`, which is undefined behaviour. A new enumerator needs a case here.
PrFileOp file_op(RegistryOpDto op) {
  switch (op) {
    case RegistryOpDto::Create: return PrFileOp::Create;
    case RegistryOpDto::Update: return PrFileOp::Update;
    case RegistryOpDto::Delete: return PrFileOp::Delete;
  }
  std::unreachable();
}

// Pairs a path with its deferred push check, so git is asked only when the candidate's turn comes,
// after its attribution lookup.
struct Candidate {
  std::string path;
  std::function<PushOp()> push_op;
};

// The closures capture `git`, `root` and the slugs inside `spec` by reference, so the returned
// candidates may be used only while those three live.
std::vector<Candidate> selected(const git::GitRunner& git, const std::filesystem::path& root,
                                const ipc::dto::pr::PrUpdateSpec& spec) {
  std::vector<Candidate> candidates;
  if (spec.include_registry) {
    candidates.push_back({"categories.yaml", [&] { return commands::categories::registry_push_op(git, root); }});
  }
  if (spec.include_memory_meta) {
    candidates.push_back({"memory-meta.yaml", [&] { return commands::memory_meta::memory_meta_push_op(git, root); }});
  }
  for (const std::string& slug : spec.include_workflow_types) {
    candidates.push_back({"contexts/" + slug + "/workflow-type.json",
                          [&] { return commands::workflow_type::workflow_type_push_op(git, root, slug); }});
  }
  if (spec.include_workflow_denylist) {
    candidates.push_back({"workflow-type-denylist.yaml",
                          [&] { return commands::workflow_denylist::ensure_denylist_publishable(git, root); }});
  }
  for (const std::string& slug : spec.include_origins) {
    candidates.push_back(
        {"contexts/" + slug + "/origins.yaml", [&] { return commands::origins::origins_push_op(git, root, slug); }});
  }
  return candidates;
}

}  // namespace

std::expected<SideFiles, create::PublicationError> plan_side_files(lib::App& app, const git::GitRunner& git,
                                                                   const std::filesystem::path& data_root,
                                                                   const ipc::dto::pr::PrUpdateSpec& spec,
                                                                   std::uint32_t number) {
  SideFiles side;
  for (Candidate& candidate : selected(git, data_root, spec)) {
    auto tracked = attributed_pr_of_path(app, candidate.path);
    if (!tracked) return std::unexpected(std::move(tracked.error()));
    // The path is copied here because it is still needed below. A file tracked by pull request 12
    // during an update of 7 is listed as elsewhere and still gets its push check.
    if (*tracked && **tracked != number) side.elsewhere.push_back({candidate.path, **tracked});
    // The result has three layers: no outer value means git gave no answer and ends the planning,
    // no inner value means the push is refused, and an empty optional means there is nothing to
    // push.
    PushOp op = candidate.push_op();
    if (!op) return std::unexpected(create::PublicationError{create::PublicationError::Git{std::move(op.error())}});
    if (!*op) {
      side.blocked.push_back(std::move(candidate.path));
    } else if (**op) {
      side.operations.push_back({std::nullopt, std::move(candidate.path), file_op(***op)});
    }
  }
  return side;
}

std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> merge_attributed_elsewhere(
    std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> side,
    std::vector<ipc::dto::pr_attribution::PrAttributedPathDto> tracked) {
  // Paths within `tracked` are also compared with entries just added, so a duplicate there is kept
  // once. If both lists name a path, the entry of `side` wins.
  for (auto& entry : tracked) {
    const bool listed =
        std::ranges::any_of(side, [&](const auto& known) { return known.relative_path == entry.relative_path; });
    if (!listed) side.push_back(std::move(entry));
  }
  return side;
}

}  // namespace veltrix_lib::pr::update
