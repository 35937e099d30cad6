#include "app/sync/outcomes.hpp"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/targets.hpp"
#include "core/model/hash_mix.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync {
namespace {

using ipc::dto::ArtifactIdDto;
using ipc::dto::ContextScopeDto;
using ipc::dto::sync::SyncFileStateDto;
namespace kinds = ipc::dto::sync_events;

constexpr std::string_view kNativeProvider = "claude";
constexpr std::string_view kGlobalContext = "global";
constexpr std::string_view kGlobalAutoTarget = "global-auto";

std::size_t hash_text(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::size_t hash_scope(const ContextScopeDto& scope) {
  const auto* named = std::get_if<ContextScopeDto::Named>(&scope.value);
  if (!named) return 0;
  std::size_t seed = 1;
  veltrix::model::hash_mix(seed, hash_text(named->slug));
  return seed;
}

std::size_t hash_artifact(const ArtifactIdDto& id) {
  return std::visit(
      [&](const auto& kind) {
        std::size_t seed = id.value.index();
        if constexpr (requires { kind.context; }) veltrix::model::hash_mix(seed, hash_scope(kind.context));
        if constexpr (requires { kind.subpath; }) {
          veltrix::model::hash_mix(seed, hash_text(kind.subpath));
        } else {
          static_assert(requires { kind.slug; }, "every other kind is named by its slug");
          veltrix::model::hash_mix(seed, hash_text(kind.slug));
        }
        return seed;
      },
      id.value);
}

template <class Event>
std::string_view provider_of(const Event& event) {
  return event.provider ? std::string_view(*event.provider) : kNativeProvider;
}

}  // namespace

std::optional<std::string> context_of_artifact(const ArtifactIdDto& artifact_id) {
  return std::visit(
      [](const auto& kind) -> std::optional<std::string> {
        if constexpr (requires { kind.context; }) {
          const auto* named = std::get_if<ContextScopeDto::Named>(&kind.context.value);
          return named ? named->slug : std::string(kGlobalContext);
        } else {
          return std::nullopt;
        }
      },
      artifact_id.value);
}

std::size_t DistributionOutcomes::KeyHash::operator()(const PairKey& key) const {
  std::size_t seed = hash_text(key.target_id);
  veltrix::model::hash_mix(seed, hash_artifact(key.artifact_id));
  return seed;
}

std::size_t DistributionOutcomes::KeyHash::operator()(const CopyKey& key) const {
  std::size_t seed = (*this)(key.pair);
  veltrix::model::hash_mix(seed, hash_text(key.provider));
  return seed;
}

void DistributionOutcomes::reset_for_token(std::string_view token) {
  if (token == scope_) return;
  rows_.clear();
  index_.clear();
  failed_.clear();
  scope_ = std::string(token);
}

void DistributionOutcomes::advance() {
  if (counter_ != std::numeric_limits<std::uint64_t>::max()) ++counter_;
}

void DistributionOutcomes::count_failed(const DistributionOutcome& row, bool failed) {
  if (row.state != SyncFileStateDto::Failed) return;
  PairKey pair{row.target_id, row.artifact_id};
  if (failed) {
    ++failed_[std::move(pair)];
    return;
  }
  auto found = failed_.find(pair);
  if (found != failed_.end() && --found->second == 0) failed_.erase(found);
}

void DistributionOutcomes::record(std::string_view target_id, const ArtifactIdDto& artifact_id,
                                  std::string_view provider, SyncFileStateDto state, bool keep_failures) {
  CopyKey key{{std::string(target_id), artifact_id}, std::string(provider)};
  if (auto found = index_.find(key); found != index_.end()) {
    DistributionOutcome& row = rows_[found->second];
    if (keep_failures && row.state == SyncFileStateDto::Failed) return;
    advance();
    count_failed(row, false);
    row.state = state;
    row.seq = counter_;
    count_failed(row, true);
    return;
  }
  advance();
  rows_.push_back(DistributionOutcome{artifact_id, std::string(target_id), state, std::string(provider), counter_});
  count_failed(rows_.back(), true);
  index_.emplace(std::move(key), rows_.size() - 1);
}

void DistributionOutcomes::record_event(std::string_view token, const kinds::SyncEvent& event) {
  reset_for_token(token);
  std::visit(
      [&](const auto& done) {
        using E = std::decay_t<decltype(done)>;
        if constexpr (std::is_same_v<E, kinds::Pushed> || std::is_same_v<E, kinds::Pulled> ||
                      std::is_same_v<E, kinds::OutputRemoved>) {
          record(done.target_id, done.artifact_id, provider_of(done), SyncFileStateDto::Synced, false);
        } else if constexpr (std::is_same_v<E, kinds::PushFailed> || std::is_same_v<E, kinds::PullFailed>) {
          record(done.target_id, done.artifact_id, provider_of(done), SyncFileStateDto::Failed, false);
        } else if constexpr (std::is_same_v<E, kinds::ConflictResolved>) {
          for (const auto& target : done.target_states) {
            record(target.target_id, done.artifact_id, kNativeProvider, target.state, true);
          }
        }
      },
      event.value);
}

void DistributionOutcomes::for_context(std::string_view token, const std::optional<std::string>& context,
                                       std::vector<ipc::dto::sync::SyncStatusDto>& statuses) {
  reset_for_token(token);
  std::unordered_map<PairKey, std::size_t, KeyHash> listed;  // position in `statuses`
  listed.reserve(statuses.size() + rows_.size());
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    listed.emplace(PairKey{statuses[i].target_id, statuses[i].artifact_id}, i);
  }
  for (const DistributionOutcome& row : rows_) {
    if (context) {
      const std::optional<std::string> own = context_of_artifact(row.artifact_id);
      if (!own || *own != *context) continue;
    }
    PairKey pair{row.target_id, row.artifact_id};
    const SyncFileStateDto state = failed_.contains(pair) ? SyncFileStateDto::Failed : row.state;
    auto [at, inserted] = listed.try_emplace(std::move(pair), statuses.size());
    if (inserted) {
      statuses.push_back({row.target_id, row.artifact_id, state});
    } else {
      statuses[at->second].state = state;
    }
  }
}

void DistributionOutcomes::keep_if(const std::function<bool(const DistributionOutcome&)>& keep) {
  // The index holds positions: only a removal moves them.
  if (std::erase_if(rows_, [&](const DistributionOutcome& row) { return !keep(row); }) != 0) rebuild_index();
}

void DistributionOutcomes::purge_target(std::string_view target_id) {
  keep_if([&](const DistributionOutcome& row) { return row.target_id != target_id; });
}

void DistributionOutcomes::rebuild_index() {
  index_.clear();
  failed_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    index_.emplace(CopyKey{{rows_[i].target_id, rows_[i].artifact_id}, rows_[i].provider}, i);
    count_failed(rows_[i], true);
  }
}

bool retain_configured_targets(veltrix::sync::SyncState& state, const SyncTargetsBlob& targets) {
  bool changed = false;
  for (auto context = state.contexts.begin(); context != state.contexts.end();) {
    const auto listed = targets.by_context.find(context->first);
    auto& kept = context->second.targets;
    const std::size_t before = kept.size();
    std::erase_if(kept, [&](const auto& entry) {
      if (context->first == kGlobalContext && entry.first == kGlobalAutoTarget) return false;
      if (listed == targets.by_context.end()) return true;
      for (const PersistedTarget& target : listed->second) {
        if (target.id == entry.first) return false;
      }
      return true;
    });
    if (kept.size() != before || kept.empty()) changed = true;
    context = kept.empty() ? state.contexts.erase(context) : std::next(context);
  }
  return changed;
}

}  // namespace veltrix_lib::sync
