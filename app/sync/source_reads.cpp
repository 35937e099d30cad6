#include "app/sync/source_reads.hpp"

#include <algorithm>
#include <optional>

#include "core/parallel.hpp"

namespace veltrix_lib::sync::scan {
namespace {

thread_local std::optional<std::map<std::string, SharedRead, std::less<>>> readings;

}  // namespace

SourceReadScope::SourceReadScope() : outermost_(!readings) {
  if (outermost_) readings.emplace();
}

SourceReadScope::~SourceReadScope() {
  if (outermost_) readings.reset();
}

SourceRead read_once(const std::string& key, const std::function<SourceRead()>& read) {
  if (!readings) return read();
  if (const auto found = readings->find(key); found != readings->end()) return found->second;
  return readings->emplace(key, read()).first->second;
}

void forget_readings() {
  if (readings) readings->clear();
}

void read_each(const std::vector<std::string>& keys, const std::function<SourceRead(std::size_t)>& read,
               const std::function<void(std::size_t, const SharedRead&)>& take) {
  // The scope lives on this thread; the helpers only read files. The keys go in runs of
  // `kReadRun`, each read and taken before the next is read, so a caller that keeps
  // nothing of a reading never holds more than a run's bytes.
  std::vector<std::size_t> missing;
  std::vector<std::optional<SharedRead>> made;
  for (std::size_t begin = 0; begin < keys.size(); begin += kReadRun) {
    const std::size_t end = std::min(keys.size(), begin + kReadRun);
    missing.clear();
    for (std::size_t i = begin; i < end; ++i) {
      if (!readings || !readings->contains(keys[i])) missing.push_back(i);
    }
    made.assign(end - begin, std::nullopt);
    veltrix::for_each_index(missing.size(), 16,
                            [&](std::size_t m) { made[missing[m] - begin].emplace(read(missing[m])); });
    for (std::size_t i = begin; i < end; ++i) {
      if (!readings) {
        take(i, *made[i - begin]);
        made[i - begin].reset();
        continue;
      }
      // A key named twice keeps its first reading, as one read_once after another would.
      auto found = readings->find(keys[i]);
      if (found == readings->end()) found = readings->emplace(keys[i], std::move(*made[i - begin])).first;
      take(i, found->second);
    }
  }
}

}  // namespace veltrix_lib::sync::scan
