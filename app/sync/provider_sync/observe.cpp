#include "app/sync/provider_sync/observe.hpp"

#include <optional>

#include <sys/stat.h>

#include "app/data/paths.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/snapshot_time.hpp"
#include "core/content_hash.hpp"
#include "core/parallel.hpp"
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

// A copy to read: the target it belongs to, its key and its place beneath the root.
struct CopyPlace {
  std::size_t target;
  const std::string* key;
  std::filesystem::path place;
  int root;
  std::optional<FileObservation> copy;
};

// Adds the places of `keys` for `target`, in key order.
void add_places(std::vector<CopyPlace>& places, std::size_t target, Provider provider, const ProviderPlan& plan,
                std::string_view context, int root, const KeySet& keys) {
  for (const std::string& key : keys) {
    std::optional<std::filesystem::path> place;
    if (auto planned = plan.planned.find(key); planned != plan.planned.end()) {
      place = planned->second.target_path;
    } else {
      place = commands::target_path_of_context_file(provider, context, key);
    }
    if (place) places.push_back(CopyPlace{target, &key, std::move(*place), root, std::nullopt});
  }
}

// Reads every place, spread over threads, and files what was found under its target.
void read_places(std::vector<CopyPlace>& places, std::vector<ObservationMap>& copies) {
  veltrix::for_each_index(places.size(), 16,
                          [&](std::size_t i) { places[i].copy = read_copy(places[i].root, places[i].place); });
  for (CopyPlace& place : places) {
    if (place.copy) copies[place.target].insert_or_assign(*place.key, std::move(*place.copy));
  }
}

}  // namespace

ObservationMap observe_provider_copies(Provider provider, const ProviderPlan& plan, std::string_view context,
                                       const std::filesystem::path& root, const KeySet& keys) {
  std::vector<ObservationMap> copies(1);
  if (keys.empty()) return std::move(copies[0]);
  auto opened = veltrix::platform::open_folder(root);
  if (!opened) return std::move(copies[0]);
  std::vector<CopyPlace> places;
  add_places(places, 0, provider, plan, context, opened->get(), keys);
  read_places(places, copies);
  return std::move(copies[0]);
}

std::vector<ObservationMap> observe_pass_targets(Provider provider, std::span<const ObservationItem> items,
                                                 std::string_view context) {
  // Every target's copies are read in one spread, each target's keys kept alive here.
  std::vector<ObservationMap> observed(items.size());
  std::vector<KeySet> keys(items.size());
  std::vector<veltrix::platform::FileDescriptor> roots;
  roots.reserve(items.size());
  std::vector<CopyPlace> places;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ObservationItem& item = items[i];
    for (const auto& [key, copy] : item.plan->planned) keys[i].insert(key);
    for (const auto& [key, snapshot] : *item.snapshots) keys[i].insert(key);
    if (keys[i].empty()) continue;
    auto opened = veltrix::platform::open_folder(*item.root);
    if (!opened) continue;
    roots.push_back(std::move(*opened));
    add_places(places, i, provider, *item.plan, context, roots.back().get(), keys[i]);
  }
  read_places(places, observed);
  return observed;
}

}  // namespace veltrix_lib::sync::provider_sync
