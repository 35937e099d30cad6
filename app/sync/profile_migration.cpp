/*
 * Moves the sync records of older saved state into the current form. `migrate_profile_copies` does
 * it under the runtime's lock: it checks the mounted clone, rewrites the state file in one update
 * built by `migrate_state_object`, and only then deletes the legacy files, except those listed as
 * kept because they could not be read. Copies whose target folder could not be identified are
 * stored as unreached, both in the state file and in the runtime, and `place_target_copies` tries
 * them again later. Both paths place copies by folder identity through `place_copies`.
 */
#include "app/sync/profile_migration.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "app/fs/identity.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/legacy_copies_records.hpp"
#include "app/sync/log.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_file.hpp"
#include "app/sync/storage.hpp"
#include "core/record/record.hpp"
#include "core/sync/key_migration.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::profile_migration {
namespace {

using data_folder::selection::CloneIdentity;
using saved_state::StoreObject;
using veltrix::platform::FilesystemIdentity;
using veltrix::sync::SyncState;

constexpr std::string_view kGlobalContext = "global";
constexpr std::string_view kGlobalAutoTarget = "global-auto";
constexpr std::string_view kClaudeProvider = "claude";

// Where a legacy entry's snapshot lives: its pre-2.0 memory key in the current form,
// and no provider for the native layout. The state's lookup adds the "claude_link" rule.
struct Address {
  std::string key;
  std::optional<std::string_view> provider;
};

// A path that has no legacy memory key is used as the key unchanged. The returned provider is a
// view into the caller's text, so an `Address` must not outlive the copy or receipt it was made
// from.
Address address_of(std::string_view source_relative, std::string_view provider) {
  auto current = veltrix::sync::key_migration::legacy_memory_key(source_relative);
  return {current ? std::move(*current) : std::string(source_relative),
          provider == kClaudeProvider ? std::nullopt : std::optional<std::string_view>(provider)};
}

// The kind is tested first, so a version written as text, a fraction or a signed number does not
// match.
bool is_unsigned(const veltrix::json::Value& value, std::uint64_t expected) {
  return value.kind() == veltrix::json::Value::Kind::unsigned_integer && value.as_u64() == expected;
}

// The "state" member's `schema_version` is the unsigned integer `version`.
bool state_at_version(const std::optional<StoreObject>& store, std::uint64_t version) {
  if (!store) return false;
  const veltrix::json::Value* state = store->find(storage::kStateKey);
  if (state == nullptr || !state->is_object()) return false;
  const veltrix::json::Value* given = state->as_object().find("schema_version");
  return given != nullptr && is_unsigned(*given, version);
}

// Both placements: `owner` none skips the owner test.
std::vector<Copy> place_copies(SyncState& state, const std::vector<const Copy*>& copies,
                               const TargetRootIdentities& roots, const CloneIdentity* owner) {
  auto owned = [&](const Copy& copy) { return owner == nullptr || copy.owner == *owner; };
  // Folders whose identity was read, whether or not a copy matched them. The context views point
  // into the keys of `roots`, which outlives this list.
  std::vector<std::pair<std::string_view, FilesystemIdentity>> reached;  // (context, root)
  std::set<std::string> unreadable;
  for (const auto& [key, identity] : roots) {
    const auto& [context, target_id] = key;
    // Any copy of this context might belong to the folder that could not be read, so the whole
    // context is marked and the decision on its copies is made after the loop.
    if (!identity) {
      unreadable.insert(context);
      continue;
    }
    for (const Copy* copy : copies) {
      // The match is on context and folder identity, not on target id or path. A target listed
      // under a new id still gets its copies, and two targets of one context on the same folder
      // both do.
      if (!owned(*copy) || copy->context != context || copy->root != *identity) continue;
      const Address address = address_of(copy->source_relative, copy->provider);
      const auto* snapshot = state.file_snapshot(context, target_id, address.provider, address.key);
      // A copy only adds a parent to a snapshot that exists and has none. Repeating the placement
      // therefore changes nothing, and of two copies at the same address the first one listed
      // wins.
      if (snapshot == nullptr || snapshot->parent) continue;
      veltrix::sync::FileSyncSnapshot placed = *snapshot;
      placed.parent = copy->parent;
      state.put_file_snapshot(context, target_id, address.provider, address.key, std::move(placed));
    }
    reached.emplace_back(context, *identity);
  }
  // A copy stays for a later try only while its folder may be the unread one. Say a context has
  // one target read as folder X and one unreadable: a copy for X is finished, even if no snapshot
  // took it, and a copy for Y is left. Once the second target reads as Z, the copy for Y is
  // dropped too, as is any copy of a context without unreadable targets.
  std::vector<Copy> left;
  for (const Copy* copy : copies) {
    if (owned(*copy) && unreadable.contains(copy->context) &&
        std::ranges::find(reached, std::pair<std::string_view, FilesystemIdentity>(copy->context, copy->root)) ==
            reached.end()) {
      left.push_back(*copy);
    }
  }
  return left;
}

std::filesystem::path beside(const std::filesystem::path& state_file, std::string_view name) {
  return state_file.parent_path() / name;
}

// unlinkat without AT_REMOVEDIR, so a folder at the name is refused, never removed.
std::expected<void, std::string> delete_legacy_file(const std::filesystem::path& path) {
  // A file already gone counts as deleted, so a run that follows an interrupted one can pass over
  // it.
  if (::unlinkat(AT_FDCWD, path.c_str(), 0) == 0 || errno == ENOENT) return {};
  return std::unexpected("Could not delete " + path.string());
}

// Reads the kept list from the state file again, so names recorded by an earlier run protect their
// files as well. If the state file cannot be read, nothing is deleted. The first failed deletion
// ends the loop, and the files after it wait for the next run.
std::expected<void, std::string> delete_unkept_files(const std::filesystem::path& state_file) {
  auto store = saved_state::read_saved_state_object_or_message(state_file);
  if (!store) return std::unexpected(std::move(store.error()));
  const KeptProfileRecords kept = decode_kept_profile_records(*store);
  for (std::string_view name : {kOwnedCopiesFile, kResolutionBatchFile, kHandoffsFile}) {
    if (kept.contains(std::string(name))) continue;
    if (auto deleted = delete_legacy_file(beside(state_file, name)); !deleted) return deleted;
  }
  return {};
}

// Sends `profile_record_kept` for every kept file not yet reported, then marks them.
void report_kept_records(lib::App& app, const std::filesystem::path& state_file) {
  auto store = saved_state::read_saved_state_object_or_message(state_file);
  if (!store) return;
  std::vector<std::string> unreported;
  for (const auto& [name, reported] : decode_kept_profile_records(*store)) {
    if (!reported) unreported.push_back(name);
  }
  if (unreported.empty()) return;
  for (const std::string& name : unreported) {
    (void)log::log_and_emit(app, {ipc::dto::sync_events::ProfileRecordKept{name}});
  }
  // Marked only after sending: if the mark cannot be written, the same names are sent again next
  // time instead of being lost.
  if (auto marked = mark_kept_profile_records_reported(state_file); !marked) {
    veltrix::platform::log_warn(kMigrationModule, "could not mark the kept profile records as reported: {}",
                                marked.error());
  }
}

}  // namespace

// A missing store, a missing member and a member that does not decode all give an empty list, so
// callers cannot tell these cases apart.
KeptProfileRecords decode_kept_profile_records(const std::optional<StoreObject>& store) {
  if (!store) return {};
  const veltrix::json::Value* kept = store->find(kKeptProfileRecordsKey);
  if (kept == nullptr) return {};
  auto decoded = veltrix::record::decode<KeptProfileRecords>(*kept);
  return decoded ? std::move(*decoded) : KeptProfileRecords{};
}

std::expected<void, std::string> mark_kept_profile_records_reported(const std::filesystem::path& path) {
  return saved_state::update_saved_state(
      path, [](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // Decoded from the object handed to the update, not from an earlier read, so the rewritten
        // list starts from what the file holds at that moment.
        KeptProfileRecords kept = decode_kept_profile_records(current);
        for (auto& [key, reported] : kept) reported = true;
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(kKeptProfileRecordsKey), veltrix::record::to_value(kept));
        return next;
      });
}

std::expected<SyncState, std::string> decode_clone_comparisons(const std::filesystem::path& state_file,
                                                               const std::optional<StoreObject>& store,
                                                               const CloneIdentity& mounted) {
  // Only version 3 keeps one state per clone under `clones`; every other store, including an
  // absent one, goes straight to the ordinary check. Past this line the store and its state object
  // are known to exist, which the unchecked dereferences below rely on.
  if (!state_at_version(store, 3)) return storage::check_sync_state_record(state_file, store);
  const veltrix::json::Value* clones = store->find(storage::kStateKey)->as_object().find("clones");
  if (clones == nullptr) return std::unexpected(std::string(kInvalidCloneComparisons));
  auto records = veltrix::record::decode<std::map<std::string, CloneRecord>>(*clones);
  if (!records) return std::unexpected(std::string(kInvalidCloneComparisons));
  for (auto& [key, record] : *records) {
    // The record is chosen by the identity inside it; the map's key plays no part.
    if (record.identity != mounted) continue;
    // Wraps the chosen state in a store of its own under the usual key, so that it passes the same
    // check as a state that was never split by clone.
    StoreObject chosen;
    chosen.insert_or_assign(std::string(storage::kStateKey), std::move(record.state));
    return storage::check_sync_state_record(state_file, chosen);
  }
  // A clone without a record starts from an empty state. That differs from a missing or
  // undecodable `clones`, which is an error and stops the migration.
  return SyncState::empty();
}

// Finishes a comparison the older state left pending, as a compare-and-set. With `before` hashes
// A/A and `after` hashes B/B, a snapshot at A/A becomes B/B, while one already at B/B or changed
// to C/C is left alone. Without `before` the receipt applies only where no snapshot exists;
// without `after` it removes the snapshot.
void apply_legacy_receipt(const LegacyReceipt& receipt, SyncState& state) {
  const Address address = address_of(receipt.source_relative, receipt.provider);
  const auto* current = state.file_snapshot(receipt.context, receipt.target_id, address.provider, address.key);
  // Only the two hashes decide; differing modification times do not stop a receipt.
  const bool applies = receipt.before ? current != nullptr && current->data_hash == receipt.before->data_hash &&
                                            current->target_hash == receipt.before->target_hash
                                      : current == nullptr;
  if (!applies) return;
  if (!receipt.after) {
    state.remove_file_snapshot(receipt.context, receipt.target_id, address.provider, address.key);
    return;
  }
  // The new snapshot carries no parent, and it replaces any the old one had. Placing the copies
  // afterwards can supply one.
  const LegacyRow& after = *receipt.after;
  state.put_file_snapshot(receipt.context, receipt.target_id, address.provider, address.key,
                          {after.last_synced_at, after.data_mtime, after.data_hash, after.target_mtime,
                           after.target_hash, std::nullopt});
}

// A folder whose identity cannot be read stays in the result with none. Leaving it out would make
// its context look fully read, and `place_copies` would drop copies that still wait for it.
TargetRootIdentities target_root_identities(const MigrationTargets& targets) {
  TargetRootIdentities roots;
  for (const auto& [key, root] : targets) {
    auto identity = fs::identity::directory_identity(root);
    roots.emplace(key, identity ? std::optional(*identity) : std::nullopt);
  }
  return roots;
}

std::vector<Copy> place_owned_copies(SyncState& state, const std::map<std::string, Copy>& copies,
                                     const TargetRootIdentities& roots, const CloneIdentity& mounted) {
  std::vector<const Copy*> ordered;
  for (const auto& [key, copy] : copies) ordered.push_back(&copy);
  return place_copies(state, ordered, roots, &mounted);
}

std::vector<Copy> place_unreached_copies(SyncState& state, const std::vector<Copy>& copies,
                                         const TargetRootIdentities& roots) {
  // No owner test is needed here: the list holds what an earlier placement left over, and that one
  // let through only copies owned by the mounted clone.
  std::vector<const Copy*> ordered;
  for (const Copy& copy : copies) ordered.push_back(&copy);
  return place_copies(state, ordered, roots, nullptr);
}

void write_unreached_copies(StoreObject& store, const std::vector<Copy>& copies) {
  // An empty list removes the member, so a finished placement leaves no trace in the file.
  if (copies.empty()) {
    store.erase(kUnreachedCopiesKey);
    return;
  }
  // The value form writes keys in byte order at every depth, as every saved file does.
  store.insert_or_assign(std::string(kUnreachedCopiesKey), veltrix::record::to_value(copies));
}

std::optional<std::vector<Copy>> decode_unreached_copies(const std::optional<StoreObject>& store) {
  if (!store) return std::nullopt;
  const veltrix::json::Value* listed = store->find(kUnreachedCopiesKey);
  if (listed == nullptr) return std::nullopt;
  auto decoded = veltrix::record::decode<std::vector<Copy>>(*listed);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::optional<std::vector<Copy>> read_unreached_copies(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::nullopt;
  return decode_unreached_copies(*store);
}

std::expected<Copies, std::string> read_owned_copies(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  // No saved object means there were no copies, which is a valid empty result. An object without
  // the expected member is an error instead, and the migration then keeps the file rather than
  // deleting it.
  if (!*store) return Copies{kCopiesVersion, {}, {}};
  const veltrix::json::Value* owned = (*store)->find(kOwnedCopiesKey);
  if (owned == nullptr) return std::unexpected(std::string(kInvalidCopies));
  auto copies = veltrix::record::decode<Copies>(*owned);
  if (!copies) return std::unexpected(std::string(kInvalidCopies));
  if (copies->version != kCopiesVersion) return std::unexpected(std::string(kUnsupportedCopies));
  return std::move(*copies);
}

// Builds the new state file content inside the update. The record writes that encoding collects in
// `writes` are not finished here: the caller must settle them with the update's outcome.
std::expected<StoreObject, std::string> migrate_state_object(const std::filesystem::path& state_file,
                                                             std::optional<StoreObject> current,
                                                             const CloneIdentity& mounted, const LegacyRecords& legacy,
                                                             storage::RecordWrites& writes) {
  auto state = decode_clone_comparisons(state_file, current, mounted);
  if (!state) return std::unexpected(std::move(state.error()));
  std::vector<Copy> unreached;
  if (legacy.copies) {
    // Receipts go before copies. A receipt can create the snapshot a copy needs, and it writes
    // snapshots without a parent, so in the opposite order it would wipe a parent just placed.
    for (const LegacyReceipt& receipt : legacy.copies->pending_comparisons) {
      if (receipt.owner == mounted) apply_legacy_receipt(receipt, *state);
    }
    unreached = place_owned_copies(*state, legacy.copies->copies, legacy.roots, mounted);
  }
  StoreObject next = current ? std::move(*current) : StoreObject{};
  // Nothing of the legacy state, such as `clones`, survives.
  next.erase(storage::kStateKey);
  write_unreached_copies(next, unreached);
  // With nothing newly kept, a list from an earlier run stays as it was, including which names
  // were already reported.
  if (!legacy.kept.empty()) {
    KeptProfileRecords kept;
    for (const std::string& name : legacy.kept) kept.insert_or_assign(name, false);
    next.insert_or_assign(std::string(kKeptProfileRecordsKey), veltrix::record::to_value(kept));
  }
  if (auto encoded = storage::encode_sync_state(state_file, next, *state, writes); !encoded) {
    return std::unexpected(encoded.error());
  }
  return next;
}

std::expected<MigrationTargets, std::string> migration_targets(const SyncRuntime& runtime) {
  auto stored = storage::load_targets(runtime.targets_path);
  if (!stored) return std::unexpected(std::move(stored.error()));
  MigrationTargets targets;
  // First, so that a stored target under the same key replaces it.
  if (runtime.home) targets.insert_or_assign({std::string(kGlobalContext), std::string(kGlobalAutoTarget)}, *runtime.home);
  for (const auto& [context, listed] : stored->by_context) {
    for (const PersistedTarget& target : listed) targets.insert_or_assign({context, target.id}, target.path);
  }
  return targets;
}

std::expected<void, std::string> migrate_copy_records(const std::filesystem::path& state_file,
                                                      const data_folder::selection::BoundClone& clone,
                                                      const MigrationTargets& targets) {
  // The folder is inspected again and must still have the bound identity, because that identity
  // selects which clone's comparisons and copies are taken over.
  auto inspected = data_folder::selection::inspect_clone(clone.path);
  if (!inspected) {
    return std::unexpected(std::string(display_text(data_folder::selection::CloneCheck::unavailable)));
  }
  if (*inspected != clone.identity) {
    return std::unexpected(std::string(display_text(data_folder::selection::CloneCheck::changed)));
  }
  auto store = saved_state::read_saved_state_object_or_message(state_file);
  if (!store) return std::unexpected(std::move(store.error()));
  auto copies = read_owned_copies(beside(state_file, kOwnedCopiesFile));
  // The handoffs file is only tested for being readable; its content is not carried over. When
  // unreadable it is listed as kept, which spares it from deletion.
  const bool handoffs_unreadable =
      !saved_state::read_saved_state_object_or_message(beside(state_file, kHandoffsFile)).has_value();

  // Version 5 holds the same records in one file; it needs no migration of this kind.
  if (!state_at_version(*store, veltrix::sync::kSyncStateVersion) && !state_at_version(*store, 5)) {
    // Skipped when the state is already current, so a run interrupted between the update and the
    // deletion finishes by deleting only.
    LegacyRecords legacy;
    if (copies) {
      legacy.roots = target_root_identities(targets);
      legacy.copies = std::move(*copies);
    } else {
      legacy.kept.emplace_back(kOwnedCopiesFile);
    }
    if (handoffs_unreadable) legacy.kept.emplace_back(kHandoffsFile);
    storage::RecordWrites writes;
    auto migrated = saved_state::update_saved_state(state_file, [&](std::optional<StoreObject> current) {
      return migrate_state_object(state_file, std::move(current), clone.identity, legacy, writes);
    });
    // Called after success and failure alike, and before the early return, so the collected record
    // writes are settled in both cases.
    storage::settle_record_writes(state_file, writes, migrated.has_value());
    if (!migrated) return migrated;
  }
  // Reached only once the state file holds the migrated records. Deleting sooner could lose the
  // copies if the update failed.
  return delete_unkept_files(state_file);
}

// True also when there is no mounted clone or managed runtime, since there is nothing to migrate.
// False means a poisoned lock or a failure, which is logged unless the lock was the cause.
bool migrate_profile_copies(lib::App& app) {
  auto mounted = app.state<data_folder::selection::MountedClone>();
  auto managed = app.state<ManagedSyncRuntime>();
  if (!mounted || !managed) return true;
  std::optional<std::string> failure;
  std::filesystem::path state_file;
  {
    // Held through the whole migration and until the unfinished flag and the unreached copies,
    // read back from the file, are both set, so other holders of the lock never see one without
    // the other.
    auto runtime = managed->lock();
    if (!runtime) return false;
    state_file = (*runtime)->state_path;
    auto targets = migration_targets(**runtime);
    // A clone problem is reported ahead of unreadable targets, though the targets were loaded
    // first.
    auto clone = mounted->verified_clone();
    if (!clone) {
      failure = std::string(display_text(clone.error()));
    } else if (!*clone) {
      failure = std::string(kNoCloneSelected);
    } else if (!targets) {
      failure = std::move(targets.error());
    } else if (auto moved = migrate_copy_records(state_file, **clone, *targets); !moved) {
      failure = std::move(moved.error());
    }
    (*runtime)->clone.migration_unfinished = failure.has_value();
    (*runtime)->clone.unreached_copies = read_unreached_copies(state_file).value_or(std::vector<Copy>{});
  }
  // After the lock's release: the choke point takes it again.
  report_kept_records(app, state_file);
  if (!failure) return true;
  veltrix::platform::log_warn(kMigrationModule, "profile migration did not finish: {}", *failure);
  return false;
}

// Works in two locked stretches with the folder reads between them, so a slow or unreachable
// folder does not block other users of the runtime. With no unreached copies it returns without
// touching the disk.
void place_target_copies(ManagedSyncRuntime& managed) {
  std::expected<MigrationTargets, std::string> targets;
  std::uint64_t generation = 0;
  {
    auto runtime = managed.lock();
    if (!runtime || (*runtime)->clone.unreached_copies.empty()) return;
    targets = migration_targets(**runtime);
    // Remembered to detect a change during the unlocked reads: if it was 7 here and is 8 after
    // locking again, the identities may belong to other targets and are thrown away.
    generation = (*runtime)->config_generation;
  }
  TargetRootIdentities roots;
  if (targets) roots = target_root_identities(*targets);
  if (testing::after_root_reads) testing::after_root_reads();

  auto runtime = managed.lock();
  // A target unlinked or a runtime rebuilt meanwhile: the next call starts over.
  if (!runtime || (*runtime)->config_generation != generation) return;
  // Looked at only after the generation check, so a failure to load targets of an outdated
  // configuration is not logged.
  if (!targets) {
    veltrix::platform::log_warn(kMigrationModule, "could not place the copies of a target: {}", targets.error());
    return;
  }
  // Filled inside the update but moved into the runtime only after it succeeds. On failure the
  // runtime keeps its old list and the next call tries the same copies again.
  std::vector<Copy> left;
  const std::filesystem::path& state_file = (*runtime)->state_path;
  storage::RecordWrites writes;
  auto placed = saved_state::update_saved_state(
      state_file, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto state = storage::check_sync_state_record(state_file, current);
        if (!state) return std::unexpected(std::move(state.error()));
        // Copied before the placement changes `state` in place, because encoding below takes both
        // the earlier and the new state.
        const SyncState stored = *state;
        left = place_unreached_copies(*state, (*runtime)->clone.unreached_copies, roots);
        StoreObject next = current ? std::move(*current) : StoreObject{};
        write_unreached_copies(next, left);
        if (auto encoded = storage::encode_sync_state(state_file, next, *state, writes, &stored); !encoded) {
          return std::unexpected(encoded.error());
        }
        return next;
      });
  storage::settle_record_writes(state_file, writes, placed.has_value());
  if (!placed) {
    veltrix::platform::log_warn(kMigrationModule, "could not place the copies of a target: {}", placed.error());
    return;
  }
  (*runtime)->clone.unreached_copies = std::move(left);
}

}  // namespace veltrix_lib::sync::profile_migration
