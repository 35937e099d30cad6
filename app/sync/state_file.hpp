#pragma once
// "sync-state.json": the sync state ("state") with the tokens of the receipts it
// already holds ("consumed_effects"). Since version 6 each target's records are a file
// of their own in the folder "sync-state" beside it, and the state names those files;
// a record file is never rewritten, so the state file's replacement is the one point
// at which a commit of any number of targets takes effect. One reader applies the
// version rules to the raw record, decodes it and migrates old keys; every load and
// commit goes through it, so a file of a newer version or an unmigrated 1.8 profile is
// refused, never rewritten. A file of version 5 or older (the whole state in one file)
// still reads; the first commit, or `migrate_to_target_records`, stores it anew.
// Loading and committing are two store transactions each, one after the other, and
// take no runtime lock.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"
#include "app/sync/pending_effects.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::storage {

inline constexpr std::string_view kStateKey = "state";
inline constexpr std::string_view kConsumedEffectsKey = "consumed_effects";

// The folder of the target records of `state_file`: its name without the extension.
std::filesystem::path target_records_folder(const std::filesystem::path& state_file);

// The record file of each target (context slug, target id) a state file of version 6
// names; none for an older one.
using RecordKey = std::pair<std::string, std::string>;
using RecordNames = std::map<RecordKey, std::string>;
RecordNames record_names(const std::optional<saved_state::StoreObject>& store);

// The record files a commit made and those it replaced. Once the state file names the
// new ones, the replaced go; when it was not written, the made go.
struct RecordWrites {
  std::vector<std::string> made;
  std::vector<std::string> replaced;
};
void settle_record_writes(const std::filesystem::path& state_file, RecordWrites& writes, bool committed);

// Writes each target's records to a new file of the folder, a few at a time, and
// answers their names in order; every file made is noted in `writes`. Fails with
// "Could not save state".
struct RecordToWrite {
  std::string_view context;
  std::string_view target_id;
  const veltrix::sync::TargetSyncState* target = nullptr;
};

// Appends the saved form of `snapshot` standing `depth` levels in, the text
// `append_pretty` gives its record's value, without building that value: a first sync
// writes thousands.
void append_snapshot_text(std::string& out, const veltrix::sync::FileSyncSnapshot& snapshot, std::size_t depth);

// The text of one target's record file, the store object of its version, "context",
// "records" and "target" in the saved-file form, handed to `put` in pieces of some tens
// of KiB as it is made, a snapshot at a time: a target of thousands of copies is never
// one value tree nor one text. Fails with `put`'s first failure.
std::expected<void, veltrix::platform::SystemError> put_target_record(const RecordToWrite& record,
                                                                      const saved_state::PutBytes& put);
std::expected<std::vector<std::string>, std::string> write_target_records(const std::filesystem::path& state_file,
                                                                          const std::vector<RecordToWrite>& records,
                                                                          RecordWrites& writes);

// The "contexts" member of a version-6 state: each target's record file by name.
veltrix::json::Value record_contexts(const veltrix::sync::SyncState& state, const RecordNames& names);

// The state of a store object: no file gives the empty state of version 6. Refuses
// "Invalid sync-state version" (0, a negative, a fraction, not a number),
// "sync-state.json is newer than this binary; refusing to overwrite its data" (above
// 6), "The profile of 1.8 has not been migrated yet" (3, or a "clones" or
// "legacy_claim" member), "Saved comparisons are incomplete" (4 or more without an
// object `contexts`, or a record file that is missing or of another target), "Saved
// comparisons are invalid" (a record that does not decode), and the store's "Saved
// state is missing a required record" and invalid text. Pre-2.0 memory keys read in
// their current form; up to version 4 named memories move to "claude_link".
std::expected<veltrix::sync::SyncState, std::string> check_sync_state_record(
    const std::filesystem::path& state_file, const std::optional<saved_state::StoreObject>& store);

// Puts `state` at version 6 into the "state" member of `store`, keeping its members
// the model does not know: the records of each target go to a new file, except those
// equal to the same target's of `stored` (what `store` holds, when the caller decoded
// it), which keep theirs; `writes` notes the files for `settle_record_writes`. Fails
// with "Saved comparisons are invalid" when "state" is there and no object, or with
// "Could not save state".
std::expected<void, std::string> encode_sync_state(const std::filesystem::path& state_file,
                                                   saved_state::StoreObject& store,
                                                   const veltrix::sync::SyncState& state, RecordWrites& writes,
                                                   const veltrix::sync::SyncState* stored = nullptr);

// The one-time move of a state file of version 5 or older to version 6, in one
// transaction whose record files are written before the state file is replaced: a
// stop at any step leaves the old file, which reads as before, or the new one. Record
// files no state names (left by a stop) are removed. Nothing is written for a state
// of version 6 or no file; an unreadable or unmigrated file is left as it is and its
// text answered.
std::expected<void, std::string> migrate_to_target_records(const std::filesystem::path& state_file);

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
// Called after each target record file is written, for crash tests.
inline std::function<void()> after_record_write;
}  // namespace testing

}  // namespace veltrix_lib::sync::storage

namespace veltrix_lib::sync::polling {

// Lets `keep` edit each context's targets (context slug, its targets, the flag it sets
// when it removed something); gives the flag. The caller commits when it is set.
using KeepTest = std::function<void(std::string_view context,
                                    std::map<std::string, veltrix::sync::TargetSyncState>& targets, bool& changed)>;
bool prune_state(veltrix::sync::SyncState& state, const KeepTest& keep);

}  // namespace veltrix_lib::sync::polling
