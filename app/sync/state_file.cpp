#include "app/sync/state_file.hpp"

#include <utility>

#include "app/saved_state/transaction.hpp"
#include "app/sync/state_cache.hpp"
#include "core/record/record.hpp"
#include "core/sync/key_migration.hpp"
#include "core/sync/sync_state_records.hpp"

namespace veltrix_lib::sync::storage {
namespace {

using saved_state::StoreObject;
using veltrix::sync::SyncState;

constexpr std::string_view kInvalidVersion = "Invalid sync-state version";
constexpr std::string_view kNewer = "sync-state.json is newer than this binary; refusing to overwrite its data";
constexpr std::string_view kUnmigrated = "The profile of 1.8 has not been migrated yet";
constexpr std::string_view kIncomplete = "Saved comparisons are incomplete";
constexpr std::string_view kNotAnObject = "Saved comparisons are invalid";
constexpr std::string_view kInvalidConsumed = "Invalid consumed distribution effects";

// The version rules on the raw record, before any decoding: a version too large for
// 32 bits is still "newer".
std::expected<void, std::string> check_raw_state(const veltrix::json::Value& state) {
  if (!state.is_object()) return {};
  const auto& object = state.as_object();
  std::uint64_t version = 1;
  if (const auto* given = object.find("schema_version")) {
    if (given->kind() != veltrix::json::Value::Kind::unsigned_integer) {
      return std::unexpected(std::string(kInvalidVersion));
    }
    version = given->as_u64();
  }
  if (version > veltrix::sync::kSyncStateVersion) return std::unexpected(std::string(kNewer));
  if (version == 3) return std::unexpected(std::string(kUnmigrated));
  if (version == 0) return std::unexpected(std::string(kInvalidVersion));
  if (object.contains("clones") || object.contains("legacy_claim")) return std::unexpected(std::string(kUnmigrated));
  if (version >= 4) {
    const auto* contexts = object.find("contexts");
    if (!contexts || !contexts->is_object()) return std::unexpected(std::string(kIncomplete));
  }
  return {};
}

TokenSet tokens_of(const std::vector<Receipt>& receipts) {
  TokenSet tokens;
  for (const Receipt& receipt : receipts) tokens.insert(receipt.token);
  return tokens;
}

// The state transaction, then the journal clean-up when tokens were consumed.
std::expected<void, std::string> write_then_clean(const std::filesystem::path& state_file,
                                                  const saved_state::SavedStateChange& change,
                                                  const TokenSet& consumed) {
  if (auto written = saved_state::update_saved_state(state_file, change); !written) return written;
  if (testing::after_state_write) testing::after_state_write();
  if (consumed.empty()) return {};
  return drop_consumed_effects(pending_effects_path(state_file), consumed);
}

}  // namespace

std::expected<SyncState, std::string> check_sync_state_record(const std::optional<StoreObject>& store) {
  if (store) {
    if (const auto* state = store->find(kStateKey)) {
      if (auto checked = check_raw_state(*state); !checked) return std::unexpected(std::move(checked.error()));
    }
  }
  auto decoded = saved_state::record_from_saved_state<SyncState>(
      store, kStateKey, saved_state::MissingRecord::required,
      [](const veltrix::json::Value& value) { return veltrix::record::decode<SyncState>(value); }, SyncState::empty());
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  veltrix::sync::key_migration::migrate_state_memory_keys(*decoded);
  if (decoded->schema_version <= 4) veltrix::sync::key_migration::move_memory_snapshots_to_claude_link(*decoded);
  return decoded;
}

std::expected<void, std::string> encode_sync_state(StoreObject& store, const SyncState& state) {
  SyncState current{veltrix::sync::kSyncStateVersion, state.contexts};
  veltrix::json::Value encoded = veltrix::record::to_value(current);
  veltrix::json::Value* entry = store.find(kStateKey);
  if (!entry) {
    store.insert_or_assign(std::string(kStateKey), veltrix::json::Value(veltrix::json::Object{}));
    entry = store.find(kStateKey);
  }
  if (!entry->is_object()) return std::unexpected(std::string(kNotAnObject));
  for (auto& [key, value] : encoded.as_object()) entry->as_object().insert_or_assign(key, std::move(value));
  return {};
}

std::expected<TokenSet, std::string> decode_consumed_effects(const std::optional<StoreObject>& store) {
  if (!store) return TokenSet{};
  const auto* value = store->find(kConsumedEffectsKey);
  if (!value) return TokenSet{};
  auto decoded = veltrix::record::decode<std::set<std::string>>(*value);
  if (!decoded) return std::unexpected(std::string(kInvalidConsumed));
  return std::move(*decoded);
}

void encode_consumed_effects(StoreObject& store, const TokenSet& tokens) {
  if (tokens.empty()) {
    store.erase(kConsumedEffectsKey);
    return;
  }
  store.insert_or_assign(std::string(kConsumedEffectsKey), veltrix::record::to_value(tokens));
}

std::expected<SyncState, std::string> load_sync_state(const std::filesystem::path& state_file) {
  const std::filesystem::path journal = pending_effects_path(state_file);
  auto receipts = read_shared_pending_effects(journal);
  if (!receipts) return std::unexpected(std::move(receipts.error()));
  const bool none = (*receipts)->empty();
  receipts->reset();
  if (none) {
    auto store = saved_state::read_saved_state_object_or_message(state_file);
    if (!store) return std::unexpected(std::move(store.error()));
    return check_sync_state_record(*store);
  }
  SyncState folded;
  TokenSet consumed;
  auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    auto pending = read_shared_pending_effects(journal);
    if (!pending) return std::unexpected(std::move(pending.error()));
    auto state = check_sync_state_record(current);
    if (!state) return std::unexpected(std::move(state.error()));
    auto already = decode_consumed_effects(current);
    if (!already) return std::unexpected(std::move(already.error()));
    for (const Receipt& receipt : **pending) {
      if (!already->contains(receipt.token)) fold_effect_into_state(receipt, *state);
    }
    consumed = tokens_of(**pending);
    StoreObject next = current ? std::move(*current) : StoreObject{};
    encode_consumed_effects(next, consumed);
    if (auto encoded = encode_sync_state(next, *state); !encoded) return std::unexpected(std::move(encoded.error()));
    folded = std::move(*state);
    return next;
  };
  if (auto done = write_then_clean(state_file, change, consumed); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return folded;
}

std::expected<void, std::string> commit_sync_state(const std::filesystem::path& state_file, const SyncState& state) {
  const std::filesystem::path journal = pending_effects_path(state_file);
  TokenSet consumed;
  auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    if (auto checked = check_sync_state_record(current); !checked) return std::unexpected(std::move(checked.error()));
    auto pending = read_shared_pending_effects(journal);
    if (!pending) return std::unexpected(std::move(pending.error()));
    auto already = decode_consumed_effects(current);
    if (!already) return std::unexpected(std::move(already.error()));
    consumed = consumed_after_commit(*already, **pending, state);
    StoreObject next = current ? std::move(*current) : StoreObject{};
    encode_consumed_effects(next, consumed);
    if (auto encoded = encode_sync_state(next, state); !encoded) return std::unexpected(std::move(encoded.error()));
    return next;
  };
  return write_then_clean(state_file, change, consumed);
}

}  // namespace veltrix_lib::sync::storage

namespace veltrix_lib::sync::polling {

bool prune_state(veltrix::sync::SyncState& state, const KeepTest& keep) {
  bool changed = false;
  for (auto& [slug, context] : state.contexts) keep(slug, context.targets, changed);
  return changed;
}

}  // namespace veltrix_lib::sync::polling
