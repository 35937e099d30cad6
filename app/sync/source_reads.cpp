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
thread_local HeldTexts held_texts;  // the outermost scope's, while it lives

// The kept reading of `key`, made by `read` the first time; a scope is current.
std::map<std::string, Kept, std::less<>>::iterator reading_of(const std::string& key,
                                                             const std::function<SourceRead()>& read) {
  auto found = readings->try_emplace(key).first;
  if (!found->second.read) found->second.read.emplace(read());
  return found;
}

}  // namespace

SourceReadScope::SourceReadScope(HeldTexts held) : outermost_(!readings) {
  if (!outermost_) return;
  readings.emplace();
  held_texts = std::move(held);
}

SourceReadScope::~SourceReadScope() {
  if (!outermost_) return;
  readings.reset();
  held_texts = nullptr;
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
               const std::function<void(std::size_t, const SharedRead&)>& take, const SourcesAt* at) {
  // The scope lives on this thread; the helpers only read files and compare. The keys go
  // in runs of `kReadRun`, each read and taken before the next is read, so a caller that
  // keeps nothing of a reading never holds more than a run's bytes.
  const bool asks_held = readings && held_texts && at != nullptr;
  std::vector<std::size_t> missing;
  std::vector<const std::string*> sources;
  std::vector<veltrix::SharedText> held;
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
    held.assign(missing.size(), veltrix::SharedText());
    if (asks_held && !missing.empty()) {
      sources.clear();
      for (const std::size_t i : missing) sources.push_back(&at->sources[i]);
      held_texts(at->data_root, at->context, sources, held);
    }
    made.assign(end - begin, std::nullopt);
    veltrix::for_each_index(missing.size(), 16, [&](std::size_t m) {
      SourceRead reading = read(missing[m]);
      std::optional<SharedRead>& kept = made[missing[m] - begin];
      // Only the bytes just read are kept: a held text stands in for them when equal.
      if (reading && !held[m].empty() && held[m] == *reading) {
        kept.emplace(std::move(held[m]));
      } else if (reading) {
        kept.emplace(veltrix::SharedText(std::move(*reading)));
      } else {
        kept.emplace(std::unexpected(std::move(reading.error())));
      }
    });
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
