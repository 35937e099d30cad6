#pragma once
// "sync-state.json": the sync state ("state") with the tokens of the receipts it
// already holds ("consumed_effects"). One reader applies the version rules to the raw
// record, decodes it and migrates old keys; every load and commit goes through it, so
// a file of a newer version or an unmigrated 1.8 profile is refused, never rewritten.
// Loading and committing are two store transactions each, one after the other, and
// take no runtime lock.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/store.hpp"
#include "app/sync/pending_effects.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::storage {

inline constexpr std::string_view kStateKey = "state";
inline constexpr std::string_view kConsumedEffectsKey = "consumed_effects";

// The state of a store object: no file gives the empty state of version 5. Refuses
// "Invalid sync-state version" (0, a negative, a fraction, not a number),
// "sync-state.json is newer than this binary; refusing to overwrite its data" (above
// 5), "The profile of 1.8 has not been migrated yet" (3, or a "clones" or
// "legacy_claim" member), "Saved comparisons are incomplete" (4 or more without an
// object `contexts`), and the store's "Saved state is missing a required record" and
// invalid text. Pre-2.0 memory keys read in their current form; up to version 4 named
// memories move to "claude_link".
std::expected<veltrix::sync::SyncState, std::string> check_sync_state_record(
    const std::optional<saved_state::StoreObject>& store);

// Puts `state` at version 5 into the "state" member of `store`, keeping its members
// the model does not know. Fails with "Saved comparisons are invalid" when "state" is
// there and no object.
std::expected<void, std::string> encode_sync_state(saved_state::StoreObject& store,
                                                   const veltrix::sync::SyncState& state);

// The consumed tokens (none when absent), or "Invalid consumed distribution effects".
std::expected<TokenSet, std::string> decode_consumed_effects(const std::optional<saved_state::StoreObject>& store);

// Writes the tokens in ascending order, removing the member when there are none.
void encode_consumed_effects(saved_state::StoreObject& store, const TokenSet& tokens);

// The state with every uncommitted receipt folded in. With receipts, one transaction
// folds those not yet consumed and marks all as consumed, then a second drops them
// from the journal. Without, nothing is written. Fails with the journal's, the
// reader's or the store's texts.
std::expected<veltrix::sync::SyncState, std::string> load_sync_state(const std::filesystem::path& state_file);

// Saves `state` in one transaction after the reader accepts the file on disk, marking
// as consumed the receipts whose effect it holds or has passed (not those whose
// `before` it still holds), then drops them from the journal.
std::expected<void, std::string> commit_sync_state(const std::filesystem::path& state_file,
                                                   const veltrix::sync::SyncState& state);

namespace testing {
// Called after the state transaction of a load or commit and before its journal
// clean-up, for crash tests; empty in the application.
inline std::function<void()> after_state_write;
}  // namespace testing

}  // namespace veltrix_lib::sync::storage

namespace veltrix_lib::sync::polling {

// Lets `keep` edit each context's targets (context slug, its targets, the flag it sets
// when it removed something); gives the flag. The caller commits when it is set.
using KeepTest = std::function<void(std::string_view context,
                                    std::map<std::string, veltrix::sync::TargetSyncState>& targets, bool& changed)>;
bool prune_state(veltrix::sync::SyncState& state, const KeepTest& keep);

}  // namespace veltrix_lib::sync::polling
