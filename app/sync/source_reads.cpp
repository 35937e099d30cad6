#include "app/sync/source_reads.hpp"

#include <optional>

namespace veltrix_lib::sync::scan {
namespace {

thread_local std::optional<std::map<std::string, SourceRead, std::less<>>> readings;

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

}  // namespace veltrix_lib::sync::scan
