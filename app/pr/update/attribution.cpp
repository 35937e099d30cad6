/*
 * Answers both directions of the attribution, pull request to paths and path to pull request, from
 * the runtime's `files` map. Results are built as copies while the lock is held, so callers keep
 * nothing that points into the runtime.
 */
#include "app/pr/update/attribution.hpp"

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
  // Follows the map's own iteration order, which is the order callers receive; a number without
  // entries gives an empty list, not an error.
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
  // An unknown path is a success holding no number, which keeps errors for a missing runtime or a
  // failed lock.
  if (found == files.end()) return std::nullopt;
  return found->second.pending_pr;
}

}  // namespace veltrix_lib::pr::update
