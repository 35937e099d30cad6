#include "app/sync/provider_sync/observe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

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

// What the status `entry` of a regular file gives: the memo's answer, else the file
// `name` read beneath the open folder `folder`.
std::optional<FileObservation> observe_regular(int folder, std::string_view name, const struct stat& entry,
                                               std::int64_t started) {
  if (auto known = content_memo::recall(entry)) {
    std::string modified = known->modified.empty() ? snapshot_time(entry) : std::move(known->modified);
    return FileObservation{std::move(known->hash), std::move(modified)};
  }
  struct stat status {};
  auto bytes = veltrix::platform::read_file_beneath(folder, name, &status);
  if (!bytes) return std::nullopt;
  std::string hash = veltrix::file_hash_for_sync(*bytes);
  std::string modified = snapshot_time(status);
  content_memo::remember(status, content_memo::Seen{hash, std::nullopt, modified}, started);
  return FileObservation{std::move(hash), std::move(modified)};
}

// The copy at `relative` beneath the open root, when it is a regular file reached
// through no link. Its status is read first, without opening it, so a FIFO or a
// device is never opened.
std::optional<FileObservation> read_copy(int root, const std::filesystem::path& relative) {
  const std::int64_t started = content_memo::read_started();
  const auto entry = veltrix::platform::stat_beneath(root, relative.native());
  if (!entry || !S_ISREG(entry->st_mode)) return std::nullopt;
  return observe_regular(root, relative.native(), *entry, started);
}

// The same for the entry `name` of a folder opened beneath the root without a link.
std::optional<FileObservation> read_copy_in(int folder, const std::string& name) {
  const std::int64_t started = content_memo::read_started();
  struct stat entry {};
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) {
    return std::nullopt;
  }
  return observe_regular(folder, name, entry, started);
}

// A copy to read: the target it belongs to, its key and its place beneath the root,
// split into its folder and name when the place is plain components.
struct CopyPlace {
  std::size_t target;
  const std::string* key;
  std::filesystem::path place;
  int root;
  std::optional<FileObservation> copy;
  bool plain = false;
  std::string_view folder;  // into `place`, set once the list is complete; "" for the root
  std::string name;
  bool reachable = true;  // false once a folder above `folder` is known to be no folder
};

// Plain: relative, no empty, "." or ".." component, no NUL.
bool split_plain(CopyPlace& place) {
  const std::string& text = place.place.native();
  if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view part = std::string_view(text).substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::size_t last = text.rfind('/');
  place.folder = last == std::string::npos ? std::string_view() : std::string_view(text).substr(0, last);
  place.name = last == std::string::npos ? text : text.substr(last + 1);
  place.plain = true;
  return true;
}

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
    if (place) places.push_back(CopyPlace{target, &key, std::move(*place), root, std::nullopt, false, {}, {}, true});
  }
}

// Places read together on one thread; each opens the folders of its places once.
constexpr std::size_t kPlacesPerRun = 32;

// Marks the plain places some folder above whose own folder is missing, a link or no
// folder: nothing can be reached through it, so their folders are never opened. Each
// such folder is looked at once per read, beneath the root as a copy would be.
void mark_unreachable(std::vector<CopyPlace>& places) {
  std::map<std::pair<int, std::string_view>, bool> folders;  // (root, folder) -> a folder
  const CopyPlace* previous = nullptr;
  for (CopyPlace& place : places) {
    if (!place.plain) continue;
    if (previous != nullptr && previous->root == place.root && previous->folder == place.folder) {
      place.reachable = previous->reachable;
      previous = &place;
      continue;
    }
    previous = &place;
    for (std::size_t slash = place.folder.find('/'); slash != std::string_view::npos;
         slash = place.folder.find('/', slash + 1)) {
      const std::string_view above = place.folder.substr(0, slash);
      auto [found, added] = folders.try_emplace({place.root, above}, false);
      if (added) {
        const auto status = veltrix::platform::stat_beneath(place.root, above);
        found->second = status && S_ISDIR(status->st_mode);
      }
      if (!found->second) {
        place.reachable = false;
        break;
      }
    }
  }
}

// Reads the places [begin, end): a run of plain places in one folder shares that
// folder's opening beneath the root.
void read_run(std::vector<CopyPlace>& places, std::size_t begin, std::size_t end) {
  std::optional<veltrix::platform::FileDescriptor> open;
  int open_root = -1;
  std::string_view open_folder;
  bool opened = false;
  for (std::size_t i = begin; i < end; ++i) {
    CopyPlace& place = places[i];
    if (!place.plain) {
      place.copy = read_copy(place.root, place.place);
      continue;
    }
    if (!place.reachable) continue;
    if (place.folder.empty()) {
      place.copy = read_copy_in(place.root, place.name);
      continue;
    }
    const bool open_here = opened && open_root == place.root && open_folder == place.folder;
    const bool shared = i + 1 < end && places[i + 1].plain && places[i + 1].root == place.root &&
                        places[i + 1].folder == place.folder;
    if (!open_here && !shared) {
      // A folder of one place is not worth its own opening.
      place.copy = read_copy(place.root, place.place);
      continue;
    }
    if (!open_here) {
      auto folder = veltrix::platform::open_beneath(place.root, place.folder, O_PATH | O_DIRECTORY);
      open = folder ? std::optional(std::move(*folder)) : std::nullopt;
      open_root = place.root;
      open_folder = place.folder;
      opened = true;
    }
    if (open) place.copy = read_copy_in(open->get(), place.name);
  }
}

// Reads every place, spread over threads, and files what was found under its target.
void read_places(std::vector<CopyPlace>& places, std::vector<ObservationMap>& copies) {
  for (CopyPlace& place : places) split_plain(place);
  // The folders above pay off over many places only.
  if (places.size() >= kPlacesPerRun) mark_unreachable(places);
  const std::size_t runs = (places.size() + kPlacesPerRun - 1) / kPlacesPerRun;
  veltrix::for_each_index(runs, 2, [&](std::size_t run) {
    read_run(places, run * kPlacesPerRun, std::min(places.size(), (run + 1) * kPlacesPerRun));
  });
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
