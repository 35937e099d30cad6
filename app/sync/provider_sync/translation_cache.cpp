/*
 * Keeps translation outcomes in an ordered map with a running byte total beside it. Single keeps
 * and merges both go through `put`, which changes the map and the total together. `fork` and the
 * eviction in `merge` measure with the same `entry_bytes`, so the total stays the sum over the
 * entries. A pass looks up and keeps in its fork, which `merge` then folds back with its run
 * count. The budget is applied only in `merge`; a direct keep evicts nothing.
 */
#include "app/sync/provider_sync/translation_cache.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "core/content_hash.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

void count_up(std::uint64_t& count, std::uint64_t by) {
  // Compares `by` with the room left, since `count + by` could wrap: one below the maximum, adding
  // 3 finds room for 1 and gives the maximum.
  count = by > std::numeric_limits<std::uint64_t>::max() - count ? std::numeric_limits<std::uint64_t>::max()
                                                                 : count + by;
}

// What one entry holds: its key's and the outcome's texts, with the map node's own bytes
// (its hashes are packed in the node).
std::size_t entry_bytes(const TranslationKey& key, const CachedTranslation& cached) {
  constexpr std::size_t kEntryNodeBytes = 64;
  std::size_t bytes = kEntryNodeBytes + key.context.size() + key.relative.size();
  if (cached.outcome) {
    bytes += cached.outcome->name.size();
  } else {
    bytes += cached.outcome.error().size();
  }
  return bytes;
}

// Stores `cached` under `key`, replacing an older entry, with the cache's byte count.
void put(AgentTranslationCache& cache, TranslationKey key, CachedTranslation cached) {
  // Measured before the moves below, which leave the strings' sizes unspecified.
  const std::size_t added = entry_bytes(key, cached);
  const auto [at, inserted] = cache.entries.try_emplace(std::move(key));
  // The old value must be measured before the next line overwrites it. With a total of 500,
  // replacing an entry of 90 by one of 100 gives 500 - 90 + 100 = 510. A new node's default value
  // was not counted, so nothing is taken off for it.
  if (!inserted) cache.bytes -= entry_bytes(at->first, at->second);
  at->second = std::move(cached);
  cache.bytes += added;
}

}  // namespace

bool TranslationKeyOrder::operator()(const TranslationKey& a, const TranslationKey& b) const {
  return std::tie(a.provider, a.context, a.relative) < std::tie(b.provider, b.context, b.relative);
}

AgentTranslationCache AgentTranslationCache::fork(Provider provider, std::string_view context) const {
  AgentTranslationCache copy;
  // The empty path is the first of the context's keys.
  for (auto at = entries.lower_bound(TranslationKey{std::string(context), provider, {}});
       at != entries.end() && at->first.provider == provider && at->first.context == context; ++at) {
    // The walk is in key order, so each entry belongs at the end and the hint spares a search.
    copy.entries.emplace_hint(copy.entries.end(), *at);
    copy.bytes += entry_bytes(at->first, at->second);
  }
  return copy;
}

void AgentTranslationCache::merge(AgentTranslationCache fork) {
  std::vector<std::pair<Provider, std::string>> merged;
  for (auto& [key, cached] : fork.entries) {
    if (merged.empty() || merged.back().first != key.provider || merged.back().second != key.context) {
      merged.emplace_back(key.provider, key.context);
    }
    put(*this, key, std::move(cached));
  }
  count_up(translations_performed, fork.translations_performed);
  // Past the budget the other contexts' translations go, in key order, until it holds;
  // the merged ones stay whatever their size, as their plan was just made from them.
  for (auto at = entries.begin(); bytes > kKeptTranslationBytes && at != entries.end();) {
    const bool just_merged = std::ranges::any_of(merged, [&](const auto& group) {
      return group.first == at->first.provider && group.second == at->first.context;
    });
    if (just_merged) {
      ++at;
      continue;
    }
    // Has to come before the erase, which destroys the key and value being measured.
    bytes -= entry_bytes(at->first, at->second);
    at = entries.erase(at);
  }
}

KeptTranslation digest_of(const AgentTranslation& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return TranslationDigest{outcome->name, veltrix::sync::SnapshotText(veltrix::file_hash_for_sync(outcome->text)),
                           outcome->text.size()};
}

const KeptTranslation* kept_agent_translation(const AgentTranslationCache& cache, Provider provider,
                                               std::string_view context, std::string_view relative,
                                               std::string_view source_hash) {
  const auto found = cache.entries.find(TranslationKey{std::string(context), provider, std::string(relative)});
  if (found == cache.entries.end() || found->second.source_hash != source_hash) return nullptr;
  // Points into the map's node: it dangles once the entry is erased, and shows the new outcome
  // once the key is kept again.
  return &found->second.outcome;
}

void keep_agent_translation(AgentTranslationCache& cache, Provider provider, std::string_view context,
                            std::string_view relative, std::string_view source_hash, KeptTranslation outcome) {
  count_up(cache.translations_performed, 1);
  put(cache, TranslationKey{std::string(context), provider, std::string(relative)},
      CachedTranslation{veltrix::sync::SnapshotText(source_hash), std::move(outcome)});
}

}  // namespace veltrix_lib::sync::provider_sync
