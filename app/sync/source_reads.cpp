#include "app/sync/source_reads.hpp"

#include <algorithm>
#include <optional>

#include "core/parallel.hpp"

namespace veltrix_lib::sync::scan {
namespace {

// A key's place in the scope: its reading once made, and the reads its last reader
// still expects to make of it.
struct Kept {
  std::optional<SharedRead> read;
  std::size_t last_reads = 0;
};

thread_local std::optional<std::map<std::string, Kept, std::less<>>> readings;

// The kept reading of `key`, made by `read` the first time; a scope is current.
std::map<std::string, Kept, std::less<>>::iterator reading_of(const std::string& key,
                                                             const std::function<SourceRead()>& read) {
  auto found = readings->try_emplace(key).first;
  if (!found->second.read) found->second.read.emplace(read());
  return found;
}

}  // namespace

SourceReadScope::SourceReadScope() : outermost_(!readings) {
  if (outermost_) readings.emplace();
}

SourceReadScope::~SourceReadScope() {
  if (outermost_) readings.reset();
}

SourceRead read_once(const std::string& key, const std::function<SourceRead()>& read) {
  if (!readings) return read();
  return *reading_of(key, read)->second.read;
}

void forget_readings() {
  if (readings) readings->clear();
}

void expect_last_read(const std::string& key) {
  if (readings) ++(*readings)[key].last_reads;
}

SourceRead read_last(const std::string& key, const std::function<SourceRead()>& read) {
  if (!readings) return read();
  const auto found = reading_of(key, read);
  SourceRead reading = *found->second.read;
  if (found->second.last_reads > 0 && --found->second.last_reads == 0) readings->erase(found);
  return reading;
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
      if (!readings) {
        missing.push_back(i);
        continue;
      }
      const auto found = readings->find(keys[i]);
      if (found == readings->end() || !found->second.read) missing.push_back(i);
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
      Kept& kept = (*readings)[keys[i]];
      if (!kept.read) kept.read.emplace(std::move(*made[i - begin]));
      take(i, *kept.read);
    }
  }
}

}  // namespace veltrix_lib::sync::scan
