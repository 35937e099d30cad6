#pragma once
// The profile migration: moves the mounted clone's share of an earlier profile's sync
// bookkeeping (app/sync/legacy_copies.hpp) into the current sync state in one store
// transaction, keeps the copies whose target could not be inspected as unreached
// copies, deletes the legacy files it used up and keeps, and reports once, those it
// could not read. The placement later hands the unreached copies to their targets.
//
// The rules are pure functions over a state and identities read beforehand; only
// `target_root_identities` reads the disk. Lock order: the sync runtime's mutex, then
// the mounted clone's and the store's inside it.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "app/saved_state/store.hpp"
#include "app/sync/legacy_copies.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/state_file.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/file_identity.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::profile_migration {

inline constexpr const char* kMigrationModule = "veltrix_lib::sync::profile_migration";
inline constexpr std::string_view kKeptProfileRecordsKey = "kept_profile_records";
inline constexpr std::string_view kUnreachedCopiesKey = "unreached_copies";
inline constexpr std::string_view kOwnedCopiesKey = "owned_copies";

inline constexpr std::string_view kOwnedCopiesFile = "sync-owned-copies.json";
inline constexpr std::string_view kResolutionBatchFile = "sync-resolution-batch.json";
inline constexpr std::string_view kHandoffsFile = "sync-repository-handoffs.json";

inline constexpr std::string_view kNoCloneSelected = "no data clone is selected";
inline constexpr std::string_view kInvalidCloneComparisons = "Saved clone comparisons are invalid";
inline constexpr std::string_view kInvalidCopies = "Invalid target-write records";
inline constexpr std::string_view kUnsupportedCopies = "Unsupported target-write record version";

using KeptProfileRecords = std::map<std::string, bool>;

// (context slug, target id), ordered by context, then id.
using TargetKey = std::pair<std::string, std::string>;
// Every configured target's root folder, and ("global", "global-auto") at the home folder.
using MigrationTargets = std::map<TargetKey, std::filesystem::path>;
// The same keys with the root folder's identity, or none where it could not be read.
using TargetRootIdentities = std::map<TargetKey, std::optional<veltrix::platform::FilesystemIdentity>>;

// The kept records of the store object, read leniently: no file, no member, a member
// that is not an object or a value that is not a boolean all give an empty map.
KeptProfileRecords decode_kept_profile_records(const std::optional<saved_state::StoreObject>& store);

// Sets every kept record to reported in one saved-state transaction, keeping every
// other member (an unusable member becomes an empty object). Fails with the
// transaction's text.
std::expected<void, std::string> mark_kept_profile_records_reported(const std::filesystem::path& path);

// The comparisons to migrate out of the store object of "sync-state.json": of a
// schema-3 "state" (the unsigned integer 3), the `state` of the first clone record in
// key order whose identity is `mounted`, checked as a state of its own (no record: the
// empty state); of any other store object, its own checked state. Fails with "Saved
// clone comparisons are invalid" (no decodable `clones` object) or the state check's
// texts; a state of version 6 reads its records beside `state_file`.
std::expected<veltrix::sync::SyncState, std::string> decode_clone_comparisons(
    const std::filesystem::path& state_file, const std::optional<saved_state::StoreObject>& store,
    const data_folder::selection::CloneIdentity& mounted);

// Applies one pending comparison of the mounted clone: when the snapshot at its key
// matches `before` by hashes (or both are missing), it becomes `after` without parent,
// or goes when `after` is none. Anything else leaves the state as it is.
void apply_legacy_receipt(const LegacyReceipt& receipt, veltrix::sync::SyncState& state);

// The identity of each target's root folder, links followed; none where it cannot be
// read, which is not reported.
TargetRootIdentities target_root_identities(const MigrationTargets& targets);

// Gives each copy owned by `mounted` whose target root is known its snapshot's missing
// parent. Answers the owned copies left unreached: those of a context with an
// unreadable root whose root matches no readable root of that context, in order.
std::vector<Copy> place_owned_copies(veltrix::sync::SyncState& state, const std::map<std::string, Copy>& copies,
                                     const TargetRootIdentities& roots,
                                     const data_folder::selection::CloneIdentity& mounted);

// The same for copies left unreached earlier, whoever owns them.
std::vector<Copy> place_unreached_copies(veltrix::sync::SyncState& state, const std::vector<Copy>& copies,
                                         const TargetRootIdentities& roots);

// Sets "unreached_copies" of `store` to `copies`, or removes it when there are none.
void write_unreached_copies(saved_state::StoreObject& store, const std::vector<Copy>& copies);

// The unreached copies of a store object, or none: no file, no member, not an array
// or one element that is not a `Copy`.
std::optional<std::vector<Copy>> decode_unreached_copies(const std::optional<saved_state::StoreObject>& store);

// `decode_unreached_copies` of the file at `path`; a file that cannot be read gives none.
std::optional<std::vector<Copy>> read_unreached_copies(const std::filesystem::path& path);

// The legacy copy records of "sync-owned-copies.json" at `path`: no file gives empty
// records. Fails with the store's read texts, "Invalid target-write records" (no
// "owned_copies", or one that does not decode) or "Unsupported target-write record
// version" (other than 1).
std::expected<Copies, std::string> read_owned_copies(const std::filesystem::path& path);

// What the migration transaction is given: the owned copies when usable, the target
// root identities read for them, and the names of the legacy files to keep.
struct LegacyRecords {
  std::optional<Copies> copies;  // none: unusable, nothing comes from them
  TargetRootIdentities roots;
  std::vector<std::string> kept;  // in the order they are recorded
};

// The migration transaction's change of the store object of "sync-state.json": the
// mounted clone's comparisons with its own pending comparisons applied and its copies
// placed, written afresh at version 6 in place of the old "state" (its record files
// noted in `writes`); the copies left unreached in "unreached_copies" (removed when
// none); with kept names, "kept_profile_records" mapping each to false. Every other
// member is kept. Fails with the texts of `decode_clone_comparisons` and the encoders.
std::expected<saved_state::StoreObject, std::string> migrate_state_object(
    const std::filesystem::path& state_file, std::optional<saved_state::StoreObject> current,
    const data_folder::selection::CloneIdentity& mounted, const LegacyRecords& legacy,
    storage::RecordWrites& writes);

// The migration's targets: the synthesized ("global", "global-auto") at the home folder
// when the runtime knows it, then every stored target, which replaces it under the same
// key. Fails with the registry reader's text. Called under the runtime's lock.
std::expected<MigrationTargets, std::string> migration_targets(const SyncRuntime& runtime);

// Moves the legacy records beside `state_file` into it for `clone`, unless its "state"
// is at version 5 already, then deletes the legacy files not kept: owned copies,
// resolution batch, handoffs; a missing one is fine. Fails with "Could not verify the
// physical data clone", "The saved data clone was replaced", the store's and the
// transaction's texts, or "Could not delete <path>" at the first file that stays.
std::expected<void, std::string> migrate_copy_records(const std::filesystem::path& state_file,
                                                      const data_folder::selection::BoundClone& clone,
                                                      const MigrationTargets& targets);

// Runs the migration for the mounted clone under the sync runtime's lock, records in
// the runtime whether it finished and reloads its unreached copies; then, with the lock
// released, reports each kept legacy file not yet reported as `profile_record_kept` and
// marks it reported. A run that did not finish is logged as "profile migration did not
// finish: <text>". True when it finished, or nothing is managed to migrate; false when
// it did not or the runtime's lock is poisoned (then nothing is logged).
bool migrate_profile_copies(lib::App& app);

// Hands the runtime's unreached copies to the targets whose roots can now be
// inspected, reading the roots with the lock released; work made stale by a change of
// the targets meanwhile is dropped. Failures are logged, leaving file and list as they
// were. Returns at once when there are no unreached copies.
void place_target_copies(ManagedSyncRuntime& runtime);

namespace testing {
// Runs between the root reads of a placement and its second hold of the runtime lock;
// empty in the application.
inline std::function<void()> after_root_reads;
}  // namespace testing

}  // namespace veltrix_lib::sync::profile_migration
