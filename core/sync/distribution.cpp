/*
 * Each source key gets its verdict from `copy_divergence`, which compares it with the observed
 * copy; a key that is only recorded becomes a withdrawal without a look at the target. A separate
 * lookup matches a name against exact names and prefixes.
 */
#include "core/sync/distribution.hpp"

namespace veltrix::sync {
namespace distribution {

FileDivergence copy_divergence(const ObservationMap& observed, ObservationMap::const_iterator copy,
                               std::string_view expected_hash, std::uint16_t expected_executable) {
  // The end test must come first, since the other two dereference `copy`; a missing copy therefore
  // counts as OutboundOnly.
  const bool same = copy != observed.end() && copy->second.hash == expected_hash &&
                    copy->second.executable == expected_executable;
  return same ? FileDivergence::Synced : FileDivergence::OutboundOnly;
}

std::vector<std::pair<std::string, FileDivergence>> diff(const ObservationMap& sources,
                                                         const ObservationMap& observed, const KeySet& recorded) {
  std::vector<std::pair<std::string, FileDivergence>> result;
  // A lower bound only: keys found just in `recorded` add further pairs.
  result.reserve(sources.size());
  merge_by_key(
      sources, recorded,
      [&](const auto& source) {
        result.emplace_back(source.first, copy_divergence(observed, observed.find(source.first), source.second.hash,
                                                               source.second.executable));
      },
      [&](const std::string& key) { result.emplace_back(key, FileDivergence::OutboundDelete); });
  return result;
}

}  // namespace distribution
}  // namespace veltrix::sync

namespace veltrix {

bool name_set_lookup(const sync::KeySet& exact, const sync::KeySet& prefixes, std::string_view key) {
  if (exact.contains(key)) return true;
  // Tries the prefixes one by one; an empty prefix would match every key.
  for (const std::string& prefix : prefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace veltrix
