#pragma once
// The cache of agent translations for the Codex and Antigravity layouts: one outcome
// per (context, provider, relative path), valid while the source's content hash is the
// one it was computed from, so an unchanged agent file is translated once however many
// targets and passes plan it. It keeps what a plan needs when no copy is written (the
// agent's name, its copy's hash and length), not the text: a writer that needs the text
// translates the source again. A failed translation is cached like a success. No lock
// of its own: the runtime's cache is used under the runtime's lock, a pass's fork by
// its one thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <map>

#include "core/shared_text.hpp"
#include "core/sync/provider.hpp"
#include "core/sync/snapshot_text.hpp"

namespace veltrix_lib::sync::provider_sync {

using veltrix::sync::Provider;

// An agent file in a provider's own agent format.
struct TranslatedAgent {
  std::string name;
  veltrix::SharedText text;  // held by the plan made from it until its copies are written
  friend bool operator==(const TranslatedAgent&, const TranslatedAgent&) = default;
};

// The translated copy, or why the source has none ("unmappable artifact", ...).
using AgentTranslation = std::expected<TranslatedAgent, std::string>;

// What the cache keeps of a translated copy.
struct TranslationDigest {
  std::string name;                       // the agent's, as the collisions compare it
  veltrix::sync::SnapshotText copy_hash;  // `file_hash_for_sync` of the text
  std::size_t size = 0;                   // of the text
  friend bool operator==(const TranslationDigest&, const TranslationDigest&) = default;
};

// A translation as the cache keeps it, or why the source has none.
using KeptTranslation = std::expected<TranslationDigest, std::string>;

// The digest of `outcome`: its text hashed, or its refusal as it is.
KeptTranslation digest_of(const AgentTranslation& outcome);

struct TranslationKey {
  std::string context;
  Provider provider = Provider::claude;
  std::string relative;  // inside the context folder, "/"-separated
  friend bool operator==(const TranslationKey&, const TranslationKey&) = default;
};

// Provider first, then context: one plan's entries lie side by side, so a fork takes
// them without walking the other contexts'.
struct TranslationKeyOrder {
  bool operator()(const TranslationKey& a, const TranslationKey& b) const;
};

struct CachedTranslation {
  veltrix::sync::SnapshotText source_hash;  // the content hash of the text `outcome` came from
  KeptTranslation outcome;
  friend bool operator==(const CachedTranslation&, const CachedTranslation&) = default;
};

// What the runtime's cache keeps of the translations of contexts other than the one
// just merged: over many contexts the entries of all of them would stay held.
inline constexpr std::size_t kKeptTranslationBytes = std::size_t{2} << 20;

struct AgentTranslationCache {
  // Changed only through the functions below, which keep `bytes` with them.
  std::map<TranslationKey, CachedTranslation, TranslationKeyOrder> entries;
  std::size_t bytes = 0;                     // what the entries hold, as the budget counts it
  std::uint64_t translations_performed = 0;  // translator runs, saturating
  friend bool operator==(const AgentTranslationCache&, const AgentTranslationCache&) = default;

  // The entries of `provider` in `context` (all that one plan asks) without the count,
  // for a pass that plans without the runtime's lock.
  AgentTranslationCache fork(Provider provider, std::string_view context) const;
  // Takes `fork`'s entries, replacing those of the same key, and adds its count; then,
  // past `kKeptTranslationBytes`, drops other contexts' entries until within it.
  void merge(AgentTranslationCache fork);
};

// The stored outcome when `cache` holds the key with `source_hash` byte for byte, else
// none; only reads the cache.
const KeptTranslation* kept_agent_translation(const AgentTranslationCache& cache, Provider provider,
                                               std::string_view context, std::string_view relative,
                                               std::string_view source_hash);

// Stores `outcome`, made by one translator run from the text of `source_hash`, under the
// key (replacing an older one) and counts the run.
void keep_agent_translation(AgentTranslationCache& cache, Provider provider, std::string_view context,
                            std::string_view relative, std::string_view source_hash, KeptTranslation outcome);

}  // namespace veltrix_lib::sync::provider_sync
