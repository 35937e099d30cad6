#pragma once
// The one-way classification of a context's copies in one target layout: from the
// sources as the data folder holds them, the copies as the target holds them and the
// keys the sync state records, what each copy needs. Pure.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sync/file_divergence.hpp"

namespace veltrix::sync {

// A file as read now: its content hash (`file_hash_for_sync`), the snapshot time of
// its last write and its executable bits (of 0111), which a copy keeps from its source.
struct FileObservation {
  std::string hash;
  std::string modified;
  std::uint16_t executable = 0;
  friend bool operator==(const FileObservation&, const FileObservation&) = default;
};

// The executable bits (user, group, other x: 0111) of a file mode.
inline std::uint16_t executable_bits(unsigned mode) { return static_cast<std::uint16_t>(mode & 0111u); }

// Context-relative key ("/"-separated) to a file, in byte order.
using ObservationMap = std::map<std::string, FileObservation, std::less<>>;
using KeySet = std::set<std::string, std::less<>>;

namespace distribution {

// The walk over two key-ordered containers (maps, or sets of keys) as one, each key once
// in byte order: `on_source(entry)` for each entry of `sources`, recorded or not, and
// `recorded_only(key)` for each key that only `recorded` holds.
template <class Sources, class Recorded, class OnSource, class OnRecordedOnly>
void merge_by_key(const Sources& sources, const Recorded& recorded, OnSource on_source,
                  OnRecordedOnly recorded_only) {
  const auto key_of = [](const auto& entry) -> const std::string& {
    if constexpr (requires { entry.first; }) {
      return entry.first;
    } else {
      return entry;
    }
  };
  auto source = sources.begin();
  auto record = recorded.begin();
  while (source != sources.end() || record != recorded.end()) {
    if (record == recorded.end() || (source != sources.end() && source->first <= key_of(*record))) {
      if (record != recorded.end() && source->first == key_of(*record)) ++record;
      on_source(*source);
      ++source;
    } else {
      recorded_only(key_of(*record));
      ++record;
    }
  }
}

// What a copy expected to hold `expected_hash` with the executable bits
// `expected_executable` needs: Synced when `copy` (an entry of `observed`, or its end)
// holds that hash byte for byte and those bits, OutboundOnly otherwise.
FileDivergence copy_divergence(const ObservationMap& observed, ObservationMap::const_iterator copy,
                               std::string_view expected_hash, std::uint16_t expected_executable);

// One pair per key of `sources` and `recorded` together, in byte order: OutboundDelete
// without a source; Synced when the observed copy's hash equals the source's byte for
// byte and its executable bits the source's; OutboundOnly otherwise. Times and
// snapshots play no part.
std::vector<std::pair<std::string, FileDivergence>> diff(const ObservationMap& sources,
                                                         const ObservationMap& observed, const KeySet& recorded);

}  // namespace distribution
}  // namespace veltrix::sync

namespace veltrix {

// Whether `key` is in `exact` or begins with a text of `prefixes` (bytes).
bool name_set_lookup(const sync::KeySet& exact, const sync::KeySet& prefixes, std::string_view key);

}  // namespace veltrix
