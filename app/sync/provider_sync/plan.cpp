#include "app/sync/provider_sync/plan.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "app/data/target_layout.hpp"
#include "app/sync/provider_sync/agent_translation.hpp"
#include "app/sync/scan.hpp"
#include "core/content_hash.hpp"
#include "core/parallel.hpp"
#include "core/sync/provider.hpp"
#include "core/providers/agent_name_collisions.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

constexpr std::string_view kAgentsFolder = "agents/";

// The name a collision message gives an agent: its key without "agents/" and ".md".
std::string agent_stem(std::string_view key) {
  if (key.size() < 10 || !key.starts_with(kAgentsFolder) || !key.ends_with(".md")) return std::string(key);
  return std::string(key.substr(kAgentsFolder.size(), key.size() - kAgentsFolder.size() - 3));
}

std::string collision_reason(Provider provider, std::string_view name, std::string_view winner) {
  const std::string lead = "agent name `" + std::string(name) + "` is already deployed by `" + std::string(winner) +
                           "` \xE2\x80\x94 ";
  if (provider == Provider::codex) return lead + "Codex keys subagents by name";
  return lead + "Antigravity keeps one agent per name";
}

// What a kept plan was made from. The layouts of one context plan from the same
// sources, so their kept plans share one basis instead of a copy each.
struct KeptBasis {
  content_memo::SourcesSeen seen;
  KeySet kept_memories;
  ObservationMap sources;
};

// The plans last made from settled sources, a few per provider and context (targets of
// one context may plan from different subsets of its sources).
struct KeptPlan {
  std::shared_ptr<const KeptBasis> basis;    // never null
  std::shared_ptr<const ProviderPlan> plan;  // never null
  std::size_t bytes = 0;                     // what it holds, its basis counted whole
};

constexpr std::size_t kKeptPlansPerContext = 4;

struct ContextPlans {
  std::deque<KeptPlan> plans;
  std::uint64_t used = 0;  // the memo's tick when last kept or found
};

struct PlanMemo {
  std::mutex mutex;
  std::map<std::string, ContextPlans, std::less<>> by_context;  // provider, data root, context
  std::size_t bytes = 0;
  std::uint64_t tick = 0;
};

// A map or set node's own bytes beside its key and value.
constexpr std::size_t kNodeBytes = 64;

std::size_t basis_bytes(const KeptBasis& basis) {
  std::size_t bytes = sizeof basis;
  for (const auto& [key, identity] : basis.seen.files) bytes += key.size() + sizeof identity + kNodeBytes;
  for (const std::string& key : basis.kept_memories) bytes += key.size() + kNodeBytes;
  for (const auto& [key, observation] : basis.sources) {
    bytes += key.size() + observation.hash.size() + observation.modified.size() + kNodeBytes;
  }
  return bytes;
}

std::size_t plan_bytes(const ProviderPlan& plan) {
  std::size_t bytes = sizeof plan;
  for (const auto& [key, copy] : plan.planned) {
    bytes += key.size() + copy.target_path.native().size() + copy.content.size() + copy.content_hash.size() +
             kNodeBytes;
  }
  for (const auto* list : {&plan.skipped, &plan.withdrawn}) {
    for (const auto& [key, reason] : *list) bytes += key.size() + reason.size() + kNodeBytes;
  }
  return bytes;
}

// Lets go of the plans least recently used until the memo is within its budget; those of
// `kept_key` stay, alone if need be, as a context larger than the budget still plans once.
void trim_plan_memo(PlanMemo& memo, std::string_view kept_key) {
  while (memo.bytes > kKeptPlanBytes) {
    auto oldest = memo.by_context.end();
    for (auto it = memo.by_context.begin(); it != memo.by_context.end(); ++it) {
      if (it->first != kept_key && (oldest == memo.by_context.end() || it->second.used < oldest->second.used)) {
        oldest = it;
      }
    }
    if (oldest == memo.by_context.end()) return;
    for (const KeptPlan& entry : oldest->second.plans) memo.bytes -= entry.bytes;
    memo.by_context.erase(oldest);
  }
}

PlanMemo& plan_memo() {
  static PlanMemo instance;
  return instance;
}

std::string memo_key(Provider provider, const std::filesystem::path& data_root, std::string_view context) {
  std::string key(veltrix::sync::provider_id(provider));
  key.append(1, '\0').append(data_root.native()).append(1, '\0').append(context);
  return key;
}

// `plan` with no translated text held: a later cycle writes few copies, if any, and
// translates theirs again.
std::shared_ptr<const ProviderPlan> without_texts(std::shared_ptr<const ProviderPlan> plan) {
  const bool holds =
      std::ranges::any_of(plan->planned, [](const auto& entry) { return !entry.second.content.empty(); });
  if (!holds) return plan;
  auto bare = std::make_shared<ProviderPlan>(*plan);
  for (auto& [key, copy] : bare->planned) copy.content = veltrix::SharedText();
  return bare;
}

bool same_basis(const KeptBasis& kept, const ObservationMap& sources, const PlanBasis& basis) {
  return kept.seen == basis.seen && kept.kept_memories == basis.kept_memories && kept.sources == sources;
}

// A basis equal to this one kept for another layout of the context, else a new one.
std::shared_ptr<const KeptBasis> shared_basis(PlanMemo& memo, Provider provider,
                                              const std::filesystem::path& data_root, std::string_view context,
                                              const ObservationMap& sources, const PlanBasis& basis) {
  for (const Provider other : {Provider::codex, Provider::antigravity}) {
    if (other == provider) continue;
    const auto found = memo.by_context.find(memo_key(other, data_root, context));
    if (found == memo.by_context.end()) continue;
    for (const KeptPlan& entry : found->second.plans) {
      if (same_basis(*entry.basis, sources, basis)) return entry.basis;
    }
  }
  return std::make_shared<const KeptBasis>(KeptBasis{basis.seen, basis.kept_memories, sources});
}

}  // namespace

std::shared_ptr<const ProviderPlan> kept_provider_plan(Provider provider, const std::filesystem::path& data_root,
                                                       std::string_view context, const ObservationMap& sources,
                                                       const PlanBasis& basis) {
  if (!basis.seen.settled) return nullptr;
  PlanMemo& memo = plan_memo();
  std::lock_guard lock(memo.mutex);
  const auto found = memo.by_context.find(memo_key(provider, data_root, context));
  if (found == memo.by_context.end()) return nullptr;
  const auto kept = std::ranges::find_if(
      found->second.plans, [&](const KeptPlan& entry) { return same_basis(*entry.basis, sources, basis); });
  if (kept == found->second.plans.end()) return nullptr;
  found->second.used = ++memo.tick;
  return kept->plan;
}

void keep_provider_plan(Provider provider, const std::filesystem::path& data_root, std::string_view context,
                        const ObservationMap& sources, const PlanBasis& basis,
                        std::shared_ptr<const ProviderPlan> plan) {
  const std::string key = memo_key(provider, data_root, context);
  PlanMemo& memo = plan_memo();
  std::lock_guard lock(memo.mutex);
  ContextPlans& context_plans = memo.by_context[key];
  std::deque<KeptPlan>& kept = context_plans.plans;
  std::erase_if(kept, [&](const KeptPlan& entry) {
    if (entry.basis->sources != sources) return false;
    memo.bytes -= entry.bytes;
    return true;
  });
  if (basis.seen.settled) {
    if (kept.size() >= kKeptPlansPerContext) {
      memo.bytes -= kept.front().bytes;
      kept.pop_front();
    }
    auto shared = shared_basis(memo, provider, data_root, context, sources, basis);
    plan = without_texts(std::move(plan));
    const std::size_t bytes = basis_bytes(*shared) + plan_bytes(*plan);
    kept.push_back(KeptPlan{std::move(shared), std::move(plan), bytes});
    memo.bytes += bytes;
    context_plans.used = ++memo.tick;
  }
  if (kept.empty()) {
    memo.by_context.erase(key);
    return;
  }
  trim_plan_memo(memo, key);
}

namespace {

// One source's copy as planned apart from the others, so the hashing and translating can
// be spread over threads.
struct SourcePlan {
  const std::string* key;
  PushMapping mapping;
  std::uint16_t executable = 0;
  scan::SharedRead bytes = std::unexpected(CopyFailure{});
  std::size_t size = 0;  // of the source's bytes
  std::string source_hash{};
  std::optional<KeptTranslation> translated{};
  veltrix::SharedText text{};  // when the translator ran and gave one
  bool translator_ran = false;
};

}  // namespace

ProviderPlan plan_provider_copies(Provider provider, AgentTranslationCache& cache,
                                  const std::filesystem::path& data_root, std::string_view context,
                                  const ObservationMap& sources) {
  ProviderPlan plan;
  std::vector<std::pair<std::string, std::string>> names;  // (stem, agent name)
  std::map<std::string, std::string> key_of_stem;
  const std::string prefix = "contexts/" + std::string(context) + "/";
  std::vector<SourcePlan> planning;
  std::vector<std::string> keys;
  for (const auto& [key, observation] : sources) {
    auto mapping = map_for_push(provider, prefix + key);
    if (!mapping) continue;
    planning.push_back(SourcePlan{&key, std::move(*mapping), observation.executable});
    keys.push_back(key);
  }
  // A run of sources at a time is read, hashed and translated: a translated agent's
  // source bytes go before the next run is read, so they are never all held beside the
  // translations. The cache is only read while the work is spread; new outcomes are
  // stored after, in order.
  for (std::size_t begin = 0; begin < planning.size(); begin += scan::kReadRun) {
    const std::size_t end = std::min(planning.size(), begin + scan::kReadRun);
    const std::vector<std::string> run(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                                       keys.begin() + static_cast<std::ptrdiff_t>(end));
    scan::read_sources(data_root, context, run, [&](std::size_t i, const scan::SharedRead& read) {
      planning[begin + i].bytes = read;
    });
    veltrix::for_each_index(end - begin, 16, [&](std::size_t i) {
      SourcePlan& source = planning[begin + i];
      if (!source.bytes) return;
      source.source_hash = veltrix::file_hash_for_sync(*source.bytes);
      source.size = source.bytes->size();
      // The plan keeps no source bytes; the scope keeps its own reading for the writers.
      if (source.mapping.conversion == CopyConversion::verbatim) {
        *source.bytes = veltrix::SharedText();
        return;
      }
      if (const auto* kept = kept_agent_translation(cache, provider, context, *source.key, source.source_hash)) {
        source.translated = *kept;
      } else {
        AgentTranslation made = translate_agent_copy(provider, context, *source.key, *source.bytes);
        source.translated = digest_of(made);
        if (made) source.text = std::move(made->text);
        source.translator_ran = true;
      }
      *source.bytes = veltrix::SharedText();
    });
  }
  for (SourcePlan& source : planning) {
    const std::string& key = *source.key;
    if (!source.bytes) {
      if (source.bytes.error().kind != FailureKind::source_gone) {
        plan.skipped.emplace_back(key, std::move(source.bytes.error().text));
      }
      continue;
    }
    if (source.mapping.conversion == CopyConversion::verbatim) {
      plan.planned.insert_or_assign(key, PlannedCopy{std::move(source.mapping.target_relative), {},
                                                     std::move(source.source_hash), source.executable, true,
                                                     source.size});
      continue;
    }
    if (source.translator_ran) {
      keep_agent_translation(cache, provider, context, key, source.source_hash, *source.translated);
    }
    auto& translated = *source.translated;
    if (!translated) {
      plan.skipped.emplace_back(key, std::move(translated.error()));
      continue;
    }
    std::string stem = agent_stem(key);
    key_of_stem.insert_or_assign(stem, key);
    names.emplace_back(std::move(stem), std::move(translated->name));
    plan.planned.insert_or_assign(key, PlannedCopy{std::move(source.mapping.target_relative), std::move(source.text),
                                                   translated->copy_hash.str(), source.executable, false,
                                                   translated->size});
  }
  for (const auto& collision : veltrix::providers::agent_name_collisions(names)) {
    for (const std::string& loser : collision.others) {
      const std::string& key = key_of_stem.at(loser);
      plan.planned.erase(key);
      auto& list = provider == Provider::codex ? plan.skipped : plan.withdrawn;
      list.emplace_back(key, collision_reason(provider, collision.key, collision.winner));
    }
  }
  return plan;
}

ObservationMap batch_planning_sources(const ObservationMap& sources, const KeySet& keys) {
  ObservationMap batch;
  bool agents = false;
  for (const std::string& key : keys) {
    if (key.starts_with(kAgentsFolder)) agents = true;
    if (auto found = sources.find(key); found != sources.end()) batch.insert(*found);
  }
  if (!agents) return batch;
  for (auto it = sources.lower_bound(kAgentsFolder); it != sources.end() && it->first.starts_with(kAgentsFolder);
       ++it) {
    batch.insert(*it);
  }
  return batch;
}

}  // namespace veltrix_lib::sync::provider_sync
