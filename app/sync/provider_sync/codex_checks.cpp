/*
 * Compares a Codex plan with what lies on disk and with the eclipses and large chains the runtime
 * has recorded, and appends events only for what changed. One walk over the plan gathers the
 * eclipsed copies and the total size. Ended eclipses then leave the record before new ones enter
 * it. The record spans contexts and targets, so each step touches only the entries of the given
 * pair.
 */
#include "app/sync/provider_sync/codex_checks.hpp"

#include <limits>
#include <map>

#include <sys/stat.h>

#include "app/sync/runtime.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using ipc::dto::providers::EclipsedProviderCopyDto;
namespace kinds = ipc::dto::sync_events;

constexpr std::string_view kCodex = "codex";
constexpr std::string_view kOverrideName = "AGENTS.override.md";

std::string shown(const std::filesystem::path& path) { return veltrix::platform::decode_lossy(path.generic_string()); }

// Codex reads the override when it can; a folder of that name is not one.
bool is_file(const std::filesystem::path& path) {
  struct stat status {};
  // `stat` follows links, so a link to a regular file counts as an override; a failed call counts
  // as none.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void check_override_eclipse(SyncRuntime& runtime, std::string_view context, const apply::ActiveTarget& target,
                            const ProviderPlan& plan, std::vector<kinds::SyncEvent>& events) {
  std::map<std::string, EclipsedProviderCopyDto> eclipsed;
  std::uint64_t total = 0;
  for (const auto& [key, copy] : plan.planned) {
    if (copy.target_path.filename() != "AGENTS.md") continue;
    // Added before the override test, so an eclipsed copy still counts towards the chain's size.
    total += copy.size;
    const std::filesystem::path parent = copy.target_path.parent_path();
    const std::filesystem::path override_path = parent.empty() ? std::filesystem::path(kOverrideName)
                                                               : parent / kOverrideName;
    if (!is_file(target.root / override_path)) continue;
    eclipsed.emplace(key, EclipsedProviderCopyDto{std::string(kCodex), std::string(context), key,
                                                  shown(copy.target_path), target.id, shown(override_path)});
  }

  auto& recorded = runtime.clone.eclipsed_copies;
  for (auto it = recorded.begin(); it != recorded.end();) {
    const EclipsedCopyKey& at = it->first;
    if (at.provider != kCodex || at.context != context || at.target_id != target.id ||
        eclipsed.contains(at.relative_path)) {
      ++it;
      continue;
    }
    // Built before the erase, because `at` and `it->second` refer into the entry being removed.
    events.push_back({kinds::ProviderEclipsedResolved{std::string(kCodex), std::string(context), at.relative_path,
                                                      it->second.deployed_relative_path, target.id}});
    it = recorded.erase(it);
  }
  for (auto& [key, copy] : eclipsed) {
    const EclipsedCopyKey at{std::string(kCodex), std::string(context), target.id, key};
    auto found = recorded.find(at);
    // An equal entry was already reported; a changed one is reported again and replaced.
    if (found != recorded.end() && found->second == copy) continue;
    events.push_back({kinds::ProviderEclipsed{copy}});
    recorded.insert_or_assign(at, std::move(copy));
  }

  const std::pair<std::string, std::string> chain{std::string(context), target.id};
  // Exactly 24576 bytes ends the episode; 24577 reports once, and later passes stay silent until
  // the total has dropped back.
  if (total <= kDocChainNoticeBytes) {
    runtime.clone.large_doc_chains.erase(chain);
    return;
  }
  if (!runtime.clone.large_doc_chains.insert(chain).second) return;
  // Clamped rather than wrapped: a total of 5000000000 is reported as 4294967295, not 705032704.
  const std::uint32_t reported = total > std::numeric_limits<std::uint32_t>::max()
                                     ? std::numeric_limits<std::uint32_t>::max()
                                     : static_cast<std::uint32_t>(total);
  events.push_back({kinds::ProviderDocChainLarge{std::string(kCodex), std::string(context), target.id, reported,
                                                 kDocChainBudgetBytes}});
}

}  // namespace veltrix_lib::sync::provider_sync
