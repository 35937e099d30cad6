#pragma once
// What a context's sources deploy as in the Codex or Antigravity layout: per source its
// copy's place and bytes, or why it is skipped, and the agents withdrawn because
// another agent keeps their name. Reads the sources beneath the data root; writes
// nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sync/content_memo.hpp"
#include "app/sync/provider_sync/translation_cache.hpp"
#include "core/shared_text.hpp"
#include "core/sync/distribution.hpp"

namespace veltrix_lib::sync::provider_sync {

using veltrix::sync::KeySet;
using veltrix::sync::ObservationMap;

// One copy to deploy.
struct PlannedCopy {
  std::filesystem::path target_path;  // below the target root, as `map_for_push` places it
  // An agent's translation when this plan made it; empty for a verbatim copy, and for
  // an agent whose translation the cache knew or whose plan was kept: the writer then
  // translates the cycle's reading of the source again, while that still gives
  // `content_hash`. Texts kept across cycles would hold every agent's copy for the process.
  veltrix::SharedText content;
  std::string content_hash;           // `file_hash_for_sync` of the copy's bytes
  std::uint16_t executable = 0;       // the source's executable bits (of 0111)
  // The source's own bytes, which the plan does not hold: the writer takes the cycle's
  // reading of the source while it still hashes to `content_hash`. A kept plan would
  // otherwise hold every such source for the process.
  bool verbatim = false;
  std::size_t size = 0;  // the copy's length in bytes
  friend bool operator==(const PlannedCopy&, const PlannedCopy&) = default;
};

// (context-relative key, reason text).
using KeyReason = std::pair<std::string, std::string>;

struct ProviderPlan {
  // Not deployed; their copies stay as they are.
  std::vector<KeyReason> skipped;
  // Antigravity agents that lost their name to another agent; their copies go.
  std::vector<KeyReason> withdrawn;
  std::map<std::string, PlannedCopy, std::less<>> planned;
  friend bool operator==(const ProviderPlan&, const ProviderPlan&) = default;
};

// Plans the keys of `sources` (their observations are not read) for `provider` (codex
// or antigravity), in key order: a key the layout has no place for is left out; a
// source the reader refuses is skipped with the reader's text; a verbatim copy keeps
// its hash and length; an agent is translated (`translate_agent_copy`) unless `cache`
// knows its source's text, and its outcome kept there; a refusal is skipped with its
// reason. Of agents whose names collide, the smallest stem keeps the name: Codex skips
// the others ("agent name `<name>` is already deployed by `<winner>`
// — Codex keys subagents by name"), Antigravity withdraws them ("... — Antigravity
// keeps one agent per name").
ProviderPlan plan_provider_copies(Provider provider, AgentTranslationCache& cache,
                                  const std::filesystem::path& data_root, std::string_view context,
                                  const ObservationMap& sources);

// What a plan is made from besides its sources' observations: the walk's identities of
// every source of the context, and the memories whose folder keeps its CLAUDE.md.
struct PlanBasis {
  const content_memo::SourcesSeen& seen;
  const KeySet& kept_memories;
};

// What the kept plans may hold between them (their copies' bytes, keys and sources):
// past it, the plans of the contexts least recently planned go. A cycle over many
// contexts would otherwise end holding every context's copies at once.
inline constexpr std::size_t kKeptPlanBytes = std::size_t{4} << 20;

// The plan last made for `provider` from the same sources and basis, without its
// translated texts, shared with every user, while the content memo trusts every source's identity, so a cycle in which no
// source changed reads, validates and translates none; none otherwise.
std::shared_ptr<const ProviderPlan> kept_provider_plan(Provider provider, const std::filesystem::path& data_root,
                                                       std::string_view context, const ObservationMap& sources,
                                                       const PlanBasis& basis);

// Keeps `plan`, made from `sources` now, for `kept_provider_plan` (only while the basis
// is settled; an unsettled one drops what was kept for the same sources).
void keep_provider_plan(Provider provider, const std::filesystem::path& data_root, std::string_view context,
                        const ObservationMap& sources, const PlanBasis& basis,
                        std::shared_ptr<const ProviderPlan> plan);

// The sources a batch of `keys` is planned from: those of `keys`, and every agents/
// source as soon as one key is an agent, so a collision with an agent outside the
// batch still counts. The batch itself is then observed, classified and distributed
// with `keys` alone.
ObservationMap batch_planning_sources(const ObservationMap& sources, const KeySet& keys);

}  // namespace veltrix_lib::sync::provider_sync
