#include "core/sync/distribution.hpp"

namespace veltrix::sync {
namespace distribution {

std::vector<std::pair<std::string, FileDivergence>> diff(const ObservationMap& sources,
                                                         const ObservationMap& observed, const KeySet& recorded) {
  std::vector<std::pair<std::string, FileDivergence>> result;
  result.reserve(sources.size());
  auto classify = [&](const std::string& key, const FileObservation* source) {
    if (!source) return FileDivergence::OutboundDelete;
    auto copy = observed.find(key);
    return copy != observed.end() && copy->second.hash == source->hash ? FileDivergence::Synced
                                                                        : FileDivergence::OutboundOnly;
  };
  // Both inputs are ordered: merge them, each key once.
  auto source = sources.begin();
  auto record = recorded.begin();
  while (source != sources.end() || record != recorded.end()) {
    if (record == recorded.end() || (source != sources.end() && source->first <= *record)) {
      if (record != recorded.end() && source->first == *record) ++record;
      result.emplace_back(source->first, classify(source->first, &source->second));
      ++source;
    } else {
      result.emplace_back(*record, classify(*record, nullptr));
      ++record;
    }
  }
  return result;
}

}  // namespace distribution
}  // namespace veltrix::sync

namespace veltrix {

bool name_set_lookup(const sync::KeySet& exact, const sync::KeySet& prefixes, std::string_view key) {
  if (exact.contains(key)) return true;
  for (const std::string& prefix : prefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace veltrix
