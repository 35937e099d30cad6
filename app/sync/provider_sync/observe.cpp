#include "app/sync/provider_sync/observe.hpp"

#include <optional>

#include <sys/stat.h>

#include "app/data/paths.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/snapshot_time.hpp"
#include "core/content_hash.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using veltrix::sync::FileObservation;

// The copy at `relative` beneath the open root, when it is a regular file reached
// through no link. Its status is read first, without opening it, so a FIFO or a
// device is never opened.
std::optional<FileObservation> read_copy(int root, const std::filesystem::path& relative) {
  const std::int64_t started = content_memo::read_started();
  const auto entry = veltrix::platform::stat_beneath(root, relative.native());
  if (!entry || !S_ISREG(entry->st_mode)) return std::nullopt;
  if (auto known = content_memo::recall(*entry)) {
    std::string modified = known->modified.empty() ? snapshot_time(*entry) : std::move(known->modified);
    return FileObservation{std::move(known->hash), std::move(modified)};
  }
  struct stat status {};
  auto bytes = veltrix::platform::read_file_beneath(root, relative.native(), &status);
  if (!bytes) return std::nullopt;
  std::string hash = veltrix::file_hash_for_sync(*bytes);
  std::string modified = snapshot_time(status);
  content_memo::remember(status, content_memo::Seen{hash, std::nullopt, modified}, started);
  return FileObservation{std::move(hash), std::move(modified)};
}

}  // namespace

ObservationMap observe_provider_copies(Provider provider, const ProviderPlan& plan, std::string_view context,
                                       const std::filesystem::path& root, const KeySet& keys) {
  ObservationMap copies;
  if (keys.empty()) return copies;
  auto opened = veltrix::platform::open_folder(root);
  if (!opened) return copies;
  for (const std::string& key : keys) {
    std::optional<std::filesystem::path> place;
    if (auto planned = plan.planned.find(key); planned != plan.planned.end()) {
      place = planned->second.target_path;
    } else {
      place = commands::target_path_of_context_file(provider, context, key);
    }
    if (!place) continue;
    if (auto copy = read_copy(opened->get(), *place)) copies.insert_or_assign(key, std::move(*copy));
  }
  return copies;
}

std::vector<ObservationMap> observe_pass_targets(Provider provider, std::span<const ObservationItem> items,
                                                 std::string_view context) {
  std::vector<ObservationMap> observed;
  observed.reserve(items.size());
  for (const ObservationItem& item : items) {
    KeySet keys;
    for (const auto& [key, copy] : item.plan->planned) keys.insert(key);
    for (const auto& [key, snapshot] : *item.snapshots) keys.insert(key);
    observed.push_back(observe_provider_copies(provider, *item.plan, context, *item.root, keys));
  }
  return observed;
}

}  // namespace veltrix_lib::sync::provider_sync
