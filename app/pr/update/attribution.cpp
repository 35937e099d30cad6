#include "app/pr/update/attribution.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::update {
namespace {

using create::PublicationError;

std::unexpected<PublicationError> storage(std::string_view message) {
  return std::unexpected(PublicationError{PublicationError::Storage{std::string(message)}});
}

constexpr std::string_view kNotManaged = "PrRuntime not managed";

}  // namespace

std::expected<std::vector<std::string>, PublicationError> paths_attributed_to_pr(lib::App& app, std::uint32_t number) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return storage(kNotManaged);
  auto held = runtime->lock();
  if (!held) return storage(kPrRuntimePoisoned);
  std::vector<std::string> paths;
  for (const auto& [path, entry] : (*held)->files) {
    if (entry.pending_pr == number) paths.push_back(path);
  }
  return paths;
}

std::expected<std::optional<std::uint32_t>, PublicationError> attributed_pr_of_path(lib::App& app,
                                                                                     std::string_view path) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return storage(kNotManaged);
  auto held = runtime->lock();
  if (!held) return storage(kPrRuntimePoisoned);
  const auto& files = (*held)->files;
  auto found = files.find(std::string(path));
  if (found == files.end()) return std::nullopt;
  return found->second.pending_pr;
}

std::expected<AttributionCheck, PublicationError> check_attribution(lib::App& app,
                                                                    const std::vector<create::ExpandedOp>& operations,
                                                                    const std::vector<create::ExpandedRename>& renames,
                                                                    std::uint32_t number) {
  std::vector<const std::string*> visited;
  for (const create::ExpandedOp& op : operations) visited.push_back(&op.relative_path);
  for (const create::ExpandedRename& rename : renames) {
    visited.push_back(&rename.old_path);
    visited.push_back(&rename.new_path);
  }
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return storage(kNotManaged);
  auto held = runtime->lock();
  if (!held) return storage(kPrStateUnavailable);
  const PrRuntime& r = **held;
  AttributionCheck check;
  std::map<std::string, std::uint32_t> elsewhere;
  for (const std::string* path : visited) {
    if (r.attribution_choices.contains(*path)) check.ambiguous.push_back(*path);
    auto entry = r.files.find(*path);
    if (entry != r.files.end() && entry->second.pending_pr && *entry->second.pending_pr != number) {
      elsewhere.insert_or_assign(*path, *entry->second.pending_pr);
    }
  }
  check.refresh_required = !r.attribution_reconciled;
  std::ranges::sort(check.ambiguous);
  check.ambiguous.erase(std::ranges::unique(check.ambiguous).begin(), check.ambiguous.end());
  for (auto& [path, pr_number] : elsewhere) check.elsewhere.push_back({path, pr_number});
  return check;
}

}  // namespace veltrix_lib::pr::update
