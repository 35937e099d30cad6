#include "app/sync/provider_sync/observe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "app/data/paths.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/snapshot_time.hpp"
#include "core/content_hash.hpp"
#include "core/sync/distribution.hpp"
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
    return FileObservation{std::move(known->hash), std::move(modified), veltrix::sync::executable_bits(entry.st_mode)};
  }
  struct stat status {};
  auto bytes = veltrix::platform::read_file_beneath(folder, name, &status);
  if (!bytes) return std::nullopt;
  std::string hash = veltrix::file_hash_for_sync(*bytes);
  std::string modified = snapshot_time(status);
  content_memo::remember(status, content_memo::Seen{hash, std::nullopt, modified}, started);
  return FileObservation{std::move(hash), std::move(modified), veltrix::sync::executable_bits(status.st_mode)};
}

// The copy at `relative` beneath the open root, when it is a regular file reached
// through no link. Its status is read first, without opening it, so a FIFO or a
// device is never opened.
std::optional<FileObservation> read_copy(int root, std::string_view relative) {
  const std::int64_t started = content_memo::read_started();
  const auto entry = veltrix::platform::stat_beneath(root, relative);
  if (!entry || !S_ISREG(entry->st_mode)) return std::nullopt;
  return observe_regular(root, relative, *entry, started);
}

// The same for the entry `name` of a folder opened beneath the root without a link;
// `name` is the tail of a string, so it is terminated.
std::optional<FileObservation> read_copy_in(int folder, std::string_view name) {
  const std::int64_t started = content_memo::read_started();
  struct stat entry {};
  if (::fstatat(folder, name.data(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) {
    return std::nullopt;
  }
  return observe_regular(folder, name, entry, started);
}

// A copy to read: the target it belongs to, its key and its place beneath the root,
// split into its folder and name when the place is plain components. The key and the
// place point into the caller's keys, the plan or the list's own texts.
struct CopyPlace {
  std::size_t target;
  const std::string* key;
  const std::string* place;
  int root;
  std::optional<FileObservation> copy;
  bool plain = false;
  std::string_view folder;  // into `place`; "" for the root
  std::string_view name;    // the tail of `place`
  bool reachable = true;    // false once a folder above `folder` is known to be no folder
};

// The places of one read and the texts of those no plan holds: a planned place is read
// where the plan keeps it, not copied for each read.
struct PlaceList {
  std::vector<CopyPlace> places;
  std::deque<std::filesystem::path> own;  // stable while it grows
};

// Plain: relative, no empty, "." or ".." component, no NUL.
bool split_plain(CopyPlace& place) {
  const std::string_view text = *place.place;
  if (text.empty() || text.front() == '/' || text.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const std::size_t last = text.rfind('/');
  place.folder = last == std::string_view::npos ? std::string_view() : text.substr(0, last);
  place.name = last == std::string_view::npos ? text : text.substr(last + 1);
  place.plain = true;
  return true;
}

// Adds the place of `key` for `target`: the `target_path` of its planned copy, else
// where the layout places the key; a key of no place is left out.
void add_place(PlaceList& list, std::size_t target, Provider provider, const PlannedCopy* planned,
               std::string_view context, int root, const std::string& key) {
  const std::string* place = nullptr;
  if (planned != nullptr) {
    place = &planned->target_path.native();
  } else if (auto path = commands::target_path_of_context_file(provider, context, key)) {
    place = &list.own.emplace_back(std::move(*path)).native();
  } else {
    return;
  }
  list.places.push_back(CopyPlace{target, &key, place, root, std::nullopt, false, {}, {}, true});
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
      place.copy = read_copy(place.root, *place.place);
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
      place.copy = read_copy(place.root, *place.place);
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
  PlaceList list;
  list.places.reserve(keys.size());
  for (const std::string& key : keys) {
    const auto planned = plan.planned.find(key);
    add_place(list, 0, provider, planned == plan.planned.end() ? nullptr : &planned->second, context, opened->get(),
              key);
  }
  read_places(list.places, copies);
  return std::move(copies[0]);
}

std::vector<ObservationMap> observe_pass_targets(Provider provider, std::span<const ObservationItem> items,
                                                 std::string_view context) {
  // Every target's copies are read in one spread. Its planned and recorded keys are
  // walked together in key order, each once, the keys read where the plan and the
  // snapshots keep them.
  std::vector<ObservationMap> observed(items.size());
  std::vector<veltrix::platform::FileDescriptor> roots;
  roots.reserve(items.size());
  PlaceList list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ObservationItem& item = items[i];
    const auto& planned = item.plan->planned;
    const veltrix::sync::SnapshotMap& recorded = *item.snapshots;
    if (planned.empty() && recorded.empty()) continue;
    auto opened = veltrix::platform::open_folder(*item.root);
    if (!opened) continue;
    roots.push_back(std::move(*opened));
    const int root = roots.back().get();
    veltrix::sync::distribution::merge_by_key(
        planned, recorded,
        [&](const auto& copy) { add_place(list, i, provider, &copy.second, context, root, copy.first); },
        [&](const std::string& key) { add_place(list, i, provider, nullptr, context, root, key); });
  }
  read_places(list.places, observed);
  return observed;
}

}  // namespace veltrix_lib::sync::provider_sync
