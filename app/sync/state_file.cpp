/*
 * Stores sync state as a small JSON index that names one record file per target, and merges the
 * receipts of a journal into it. Reads pass through check_sync_state_record, which applies the
 * version rules and then either decodes the whole state or gathers the record files in parallel.
 * Writers run a change callback inside a state-file transaction: the callback reads the current
 * state, writes new record files and points the index at them. Those files are listed in a
 * RecordWrites that the caller settles afterwards, deleting either the replaced files or the newly
 * made ones. Journal receipts are dropped last, after the index that marks them as consumed is on
 * disk.
 */
#include "app/sync/state_file.hpp"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/state_cache.hpp"
#include "core/json/writer.hpp"
#include "core/parallel.hpp"
#include "core/record/record.hpp"
#include "core/sync/key_migration.hpp"
#include "core/sync/sync_state_records.hpp"
#include "core/uuid.hpp"
#include "platform/log.hpp"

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
constexpr std::string_view kStateLogTarget = "veltrix_lib::sync::state_file";
constexpr std::string_view kContextsMember = "contexts";
constexpr std::string_view kTargetsMember = "targets";
constexpr std::string_view kRecordContextKey = "context";
constexpr std::string_view kRecordTargetKey = "target";
constexpr std::string_view kRecordsKey = "records";
constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kFilesMember = "files";
constexpr std::string_view kProviderFilesMember = "provider_files";
// A record file's members as the saved-file form orders them.
static_assert(saved_state::kStoreVersionKey < kRecordContextKey && kRecordContextKey < kRecordsKey &&
              kRecordsKey < kRecordTargetKey && kFilesMember < kProviderFilesMember);
// A record file's text is handed on in pieces of about this many bytes.
constexpr std::size_t kRecordPiece = 1 << 16;
// The first version that keeps each target's records in a file of its own.
constexpr std::uint64_t kTargetRecordsVersion = 6;

// A record file's name as this binary makes it: a UUID and ".json". Anything else a
// state file names is refused, so a damaged one never reads outside the folder.
bool record_name(std::string_view name) {
  if (!name.ends_with(kRecordSuffix)) return false;
  return veltrix::read_uuid(name.substr(0, name.size() - kRecordSuffix.size())).has_value();
}

// Answers 0 for whatever it cannot read as an unsigned version, so callers see such a store as
// older than version 6. A result of 6 or more also proves that the store and its "state" object
// exist, and callers then dereference find(kStateKey) without a test. check_raw_state differs:
// there a missing version counts as 1.
std::uint64_t stored_version(const std::optional<StoreObject>& store) {
  if (!store) return 0;
  const auto* state = store->find(kStateKey);
  if (state == nullptr || !state->is_object()) return 0;
  const auto* version = state->as_object().find("schema_version");
  if (version == nullptr || version->kind() != veltrix::json::Value::Kind::unsigned_integer) return 0;
  return version->as_u64();
}

struct RecordToRead {
  std::string context;
  std::string target_id;
  std::string name;
};

// One target's records from its file, which must name the same target.
std::expected<veltrix::sync::TargetSyncState, std::string> read_target_record(const std::filesystem::path& folder,
                                                                             const RecordToRead& wanted) {
  auto store = saved_state::read_saved_state_object_or_message(folder / wanted.name);
  if (!store) return std::unexpected(std::move(store.error()));
  // Reading succeeded but there is no file. The index names it, so the state is refused instead of
  // being loaded with that target silently absent.
  if (!*store) return std::unexpected(std::string(kIncomplete));
  const auto* context = (*store)->find(kRecordContextKey);
  const auto* target = (*store)->find(kRecordTargetKey);
  // The file repeats the context and target it was written for. An index entry that points at
  // another target's file therefore fails here and does not load foreign records under this id.
  if (context == nullptr || !context->is_string() || context->as_string() != wanted.context || target == nullptr ||
      !target->is_string() || target->as_string() != wanted.target_id) {
    return std::unexpected(std::string(kIncomplete));
  }
  const auto* records = (*store)->find(kRecordsKey);
  if (records == nullptr) return std::unexpected(std::string(kIncomplete));
  auto decoded = veltrix::record::decode<veltrix::sync::TargetSyncState>(*records);
  if (!decoded) return std::unexpected(std::string(kNotAnObject));
  return std::move(*decoded);
}

// Record files are read a few to a thread: a state of hundreds of targets is read at
// the process's first load.
constexpr std::size_t kRecordsPerThread = 4;

// A version-6 state: its contexts' record files read back.
std::expected<SyncState, std::string> read_target_records(const std::filesystem::path& state_file,
                                                          const veltrix::json::Value& contexts) {
  SyncState state{veltrix::sync::kSyncStateVersion, {}};
  std::vector<RecordToRead> wanted;
  for (const auto& [slug, context] : contexts.as_object()) {
    if (!context.is_object()) return std::unexpected(std::string(kNotAnObject));
    // Creates the context even when it has no targets, so an empty context survives a save and a
    // load.
    state.contexts[slug];
    const auto* targets = context.as_object().find(kTargetsMember);
    if (targets == nullptr) continue;
    if (!targets->is_object()) return std::unexpected(std::string(kNotAnObject));
    for (const auto& [id, name] : targets->as_object()) {
      if (!name.is_string() || !record_name(name.as_string())) return std::unexpected(std::string(kNotAnObject));
      wanted.push_back(RecordToRead{slug, id, name.as_string()});
    }
  }
  const std::filesystem::path folder = target_records_folder(state_file);
  // One slot per wanted file, sized before the threads start. Each index assigns its own slot, so
  // the parallel loop needs no lock, and the optional marks a slot not filled yet.
  std::vector<std::optional<std::expected<veltrix::sync::TargetSyncState, std::string>>> read(wanted.size());
  veltrix::for_each_index(wanted.size(), kRecordsPerThread,
                          [&](std::size_t i) { read[i] = read_target_record(folder, wanted[i]); });
  // Merged on the calling thread in list order. When several files fail, the error answered is
  // that of the first in the list, whichever thread finished first. The dereference relies on the
  // loop above having run each index.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!*read[i]) return std::unexpected(std::move(read[i]->error()));
    state.contexts[wanted[i].context].targets.emplace(wanted[i].target_id, std::move(**read[i]));
  }
  return state;
}

// Deletion is best effort: a failure is logged and the rest still go, because the caller's outcome
// is already decided. A file that is already gone is no error to std::filesystem::remove.
void remove_records(const std::filesystem::path& state_file, const std::vector<std::string>& names) {
  const std::filesystem::path folder = target_records_folder(state_file);
  for (const std::string& name : names) {
    std::error_code error;
    std::filesystem::remove(folder / name, error);
    if (error) veltrix::platform::log_warn(kStateLogTarget, "could not remove {}: {}", name, error.message());
  }
}

// Removes the record files `store` (the state file on disk, as read) does not name. Only
// a commit or a migration stopped between its record files and the state file leaves
// such files.
void remove_unnamed_records(const std::filesystem::path& state_file, const std::optional<StoreObject>& store) {
  // For a missing store or one older than version 6 this set stays empty, so each file in the
  // folder with a record name counts as unnamed.
  std::set<std::string> named;
  for (auto& [key, name] : record_names(store)) named.insert(std::move(name));
  std::vector<std::string> unnamed;
  std::error_code error;
  // With the error code overload, a folder that does not exist gives an end iterator and the loop
  // is skipped. Names are collected first and removed after the walk, so the directory does not
  // change under the iterator.
  for (const auto& entry : std::filesystem::directory_iterator(target_records_folder(state_file), error)) {
    const std::string name = entry.path().filename().string();
    // A file whose name is not a UUID with ".json" is left alone, since this code did not make it.
    if (record_name(name) && !named.contains(name)) unnamed.push_back(name);
  }
  remove_records(state_file, unnamed);
}

// The version rules on the raw record, before any decoding: a version too large for
// 32 bits is still "newer".
std::expected<void, std::string> check_raw_state(const veltrix::json::Value& state) {
  // A value that is no object passes here and is left for the decoding step to refuse.
  if (!state.is_object()) return {};
  const auto& object = state.as_object();
  // A state without "schema_version" is taken as version 1, not as invalid.
  std::uint64_t version = 1;
  if (const auto* given = object.find("schema_version")) {
    if (given->kind() != veltrix::json::Value::Kind::unsigned_integer) {
      return std::unexpected(std::string(kInvalidVersion));
    }
    version = given->as_u64();
  }
  // Compared in 64 bits. For example 4294967302, which is 2^32 + 6, would narrow to 6 in 32 bits
  // and pass as current; here it is refused as newer. This test also comes before the member
  // checks, so a newer file gets this message whatever else it holds.
  if (version > veltrix::sync::kSyncStateVersion) return std::unexpected(std::string(kNewer));
  if (version == 3) return std::unexpected(std::string(kUnmigrated));
  if (version == 0) return std::unexpected(std::string(kInvalidVersion));
  if (object.contains("clones") || object.contains("legacy_claim")) return std::unexpected(std::string(kUnmigrated));
  // From version 4 on, "contexts" must be an object. check_sync_state_record relies on this when
  // it dereferences that member of a version 6 state without a null test.
  if (version >= 4) {
    const auto* contexts = object.find("contexts");
    if (!contexts || !contexts->is_object()) return std::unexpected(std::string(kIncomplete));
  }
  return {};
}

// The state transaction, then the journal clean-up when tokens were consumed.
std::expected<void, std::string> write_then_clean(const std::filesystem::path& state_file,
                                                  const saved_state::SavedStateChange& change,
                                                  const TokenSet& consumed, RecordWrites& writes) {
  // The change callback fills `consumed` and `writes` through references while this call runs, so
  // both are meaningful only after it returns.
  auto written = saved_state::update_saved_state(state_file, change);
  // Settled before the failure return, so that a transaction that did not commit also has its new
  // record files removed.
  settle_record_writes(state_file, writes, written.has_value());
  if (!written) return written;
  if (testing::after_state_write) testing::after_state_write();
  if (consumed.empty()) return {};
  // A stop before this line leaves the tokens both in the journal and in the state file. The next
  // load finds them among the consumed ones and does not fold them again. A failure here is
  // answered to the caller although the state file has already been replaced.
  return drop_consumed_effects(pending_effects_path(state_file), consumed);
}

}  // namespace

std::filesystem::path target_records_folder(const std::filesystem::path& state_file) {
  return state_file.parent_path() / state_file.stem();
}

// Lenient where read_target_records is strict: malformed contexts, targets or names are skipped,
// not refused. A caller that needs them refused runs check_sync_state_record first.
RecordNames record_names(const std::optional<StoreObject>& store) {
  RecordNames names;
  if (stored_version(store) < kTargetRecordsVersion) return names;
  const auto* contexts = store->find(kStateKey)->as_object().find(kContextsMember);
  if (contexts == nullptr || !contexts->is_object()) return names;
  for (const auto& [slug, context] : contexts->as_object()) {
    const auto* targets = context.is_object() ? context.as_object().find(kTargetsMember) : nullptr;
    if (targets == nullptr || !targets->is_object()) continue;
    for (const auto& [id, name] : targets->as_object()) {
      if (name.is_string()) names.emplace(RecordKey{slug, id}, name.as_string());
    }
  }
  return names;
}

void settle_record_writes(const std::filesystem::path& state_file, RecordWrites& writes, bool committed) {
  // Deletes whichever set the state file on disk does not name. Suppose target A moved from file
  // a1 to a2: after a commit a1 goes, and after a failure a2 goes and the old index still finds
  // a1.
  remove_records(state_file, committed ? writes.replaced : writes.made);
  // Emptied so that settling the same object again deletes nothing.
  writes = RecordWrites{};
}

std::expected<std::vector<std::string>, std::string> write_target_records(const std::filesystem::path& state_file,
                                                                          const std::vector<RecordToWrite>& records,
                                                                          RecordWrites& writes) {
  if (records.empty()) return std::vector<std::string>{};
  const std::filesystem::path folder = target_records_folder(state_file);
  std::error_code error;
  // An existing folder is not an error, so this runs on each write without a test first.
  std::filesystem::create_directories(folder, error);
  if (error) {
    veltrix::platform::log_warn(kStateLogTarget, "could not create {}: {}", folder.string(), error.message());
    return std::unexpected(std::string(saved_state::kCouldNotSave));
  }
  std::vector<std::string> names(records.size());
  // Holds char and not bool because std::vector<bool> packs its elements into shared bits, and
  // threads setting neighbouring flags would then race.
  std::vector<char> written(records.size(), 0);
  veltrix::for_each_index(records.size(), kRecordsPerThread, [&](std::size_t i) {
    // A fresh random name for each write, so the file the current state names stays intact until
    // the state file itself is replaced.
    names[i] = veltrix::random_uuid_v4() + std::string(kRecordSuffix);
    auto done = saved_state::write_file_atomic_in_pieces(
        folder / names[i], [&](const saved_state::PutBytes& put) { return put_target_record(records[i], put); });
    if (!done) {
      veltrix::platform::log_warn(kStateLogTarget, "could not write {}: {}", names[i], done.error().message());
      // Leaves this index only; the other records are still written, and the failure is picked up
      // after the loop.
      return;
    }
    written[i] = 1;
    if (testing::after_record_write) testing::after_record_write();
  });
  // Noted on one thread after the parallel part, because `writes.made` is a plain vector.
  // Successes are noted even when another record failed: with three records and the second
  // failing, the first and third enter `made`, the call fails, and the caller's settling removes
  // both.
  bool all = true;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (written[i]) {
      writes.made.push_back(names[i]);
    } else {
      all = false;
    }
  }
  if (!all) return std::unexpected(std::string(saved_state::kCouldNotSave));
  return names;
}

namespace {

// A folder's identity as its record's value reads, `depth` levels in.
void append_identity_text(std::string& out, const veltrix::platform::FilesystemIdentity& identity, std::size_t depth) {
  // Writes the keys in byte order (created, file_id, volume), and the array by hand with two
  // spaces per level. For a snapshot at depth 3 the identity stands at depth 5, so the numbers are
  // indented by 14 spaces and the closing bracket by 12. Changing either breaks the match with the
  // form a value tree would give.
  veltrix::json::PrettyObjectWriter object(out, depth);
  veltrix::json::append_u64(object.key("created"), identity.created);
  std::string& bytes = object.key("file_id");
  bytes += '[';
  for (std::size_t i = 0; i < identity.file_id.size(); ++i) {
    bytes += i == 0 ? "\n" : ",\n";
    bytes.append(2 * (depth + 2), ' ');
    veltrix::json::append_u64(bytes, identity.file_id[i]);
  }
  bytes += '\n';
  bytes.append(2 * (depth + 1), ' ');
  bytes += ']';
  veltrix::json::append_u64(object.key("volume"), identity.volume);
  object.close();
}

}  // namespace

void append_snapshot_text(std::string& out, const veltrix::sync::FileSyncSnapshot& snapshot, std::size_t depth) {
  // The record's members in the byte order of their keys, as a value writes them.
  veltrix::json::PrettyObjectWriter object(out, depth);
  // One scratch buffer serves every field, so each view must be appended before the next one is
  // asked for. Holding two views at once could leave the first pointing at overwritten text.
  veltrix::sync::SnapshotText::Spelling room;
  const auto text = [&room](const veltrix::sync::SnapshotText& field) { return field.view(room); };
  veltrix::json::append_string(object.key("data_hash"), text(snapshot.data_hash));
  veltrix::json::append_string(object.key("data_mtime"), text(snapshot.data_mtime));
  veltrix::json::append_string(object.key("last_synced_at"), text(snapshot.last_synced_at));
  // An absent parent leaves its key out altogether, while an absent alias inside a parent is
  // written as null.
  if (snapshot.parent) {
    veltrix::json::PrettyObjectWriter parent(object.key("parent"), depth + 1);
    std::string& alias = parent.key("claude_alias");
    if (snapshot.parent->claude_alias) {
      append_identity_text(alias, *snapshot.parent->claude_alias, depth + 2);
    } else {
      alias += "null";
    }
    append_identity_text(parent.key("directory"), snapshot.parent->directory, depth + 2);
    parent.close();
  }
  veltrix::json::append_string(object.key("target_hash"), text(snapshot.target_hash));
  veltrix::json::append_string(object.key("target_mtime"), text(snapshot.target_mtime));
  object.close();
}

std::expected<void, veltrix::platform::SystemError> put_target_record(const RecordToWrite& record,
                                                                      const saved_state::PutBytes& put) {
  using veltrix::json::PrettyObjectWriter;
  std::string piece;
  // Holds the first failure of `put`. Later pieces are still built and cleared but no longer
  // handed on, so the writers can close in their normal order.
  std::expected<void, veltrix::platform::SystemError> result;
  // Hands on the gathered text once it reaches `at_least` bytes. With a limit of 65536, a piece of
  // 65535 bytes stays and grows by another snapshot, while one of 70000 goes out whole; spill(0)
  // passes whatever remains.
  const auto spill = [&](std::size_t at_least) {
    if (piece.size() < at_least) return;
    if (result) result = put(piece);
    // The open writers go on appending to this same string, so it is emptied in place. This relies
    // on them adding text at the end without looking back at what has gone.
    piece.clear();
  };
  const auto put_snapshots = [&](std::string& out, const veltrix::sync::SnapshotMap& snapshots, std::size_t depth) {
    PrettyObjectWriter map(out, depth);
    for (const auto& [relative, snapshot] : snapshots) {
      append_snapshot_text(map.key(relative), snapshot, depth + 1);
      spill(kRecordPiece);
    }
    map.close();
  };
  // The members must be written in the order the static_assert near the top checks: version,
  // context, records, target. Text already handed on cannot be rearranged.
  PrettyObjectWriter file(piece, 0);
  veltrix::json::append_u64(file.key(saved_state::kStoreVersionKey), saved_state::kStoreVersion);
  veltrix::json::append_string(file.key(kRecordContextKey), record.context);
  PrettyObjectWriter records(file.key(kRecordsKey), 1);
  put_snapshots(records.key(kFilesMember), record.target->files, 2);
  // Left out when empty, while "files" is written even with no entries.
  if (!record.target->provider_files.empty()) {
    PrettyObjectWriter providers(records.key(kProviderFilesMember), 2);
    for (const auto& [provider, snapshots] : record.target->provider_files) {
      put_snapshots(providers.key(provider), snapshots, 3);
    }
    providers.close();
  }
  records.close();
  veltrix::json::append_string(file.key(kRecordTargetKey), record.target_id);
  file.close();
  // Must follow the last close, since the closing brackets are still in `piece`.
  spill(0);
  return result;
}

// A target with no entry in `names` is left out of the index without an error, so `names` must
// cover the whole state; encode_sync_state sees to that. A context without targets still gets an
// empty "targets" object, which read_target_records turns back into an empty context.
veltrix::json::Value record_contexts(const SyncState& state, const RecordNames& names) {
  veltrix::json::Object contexts;
  for (const auto& [slug, context] : state.contexts) {
    veltrix::json::Object targets;
    for (const auto& [id, target] : context.targets) {
      if (const auto name = names.find(RecordKey{slug, id}); name != names.end()) {
        targets.insert_or_assign(id, veltrix::json::Value(name->second));
      }
    }
    veltrix::json::Object entry;
    entry.insert_or_assign(std::string(kTargetsMember), veltrix::json::Value(std::move(targets)));
    contexts.insert_or_assign(slug, veltrix::json::Value(std::move(entry)));
  }
  return veltrix::json::Value(std::move(contexts));
}

std::expected<SyncState, std::string> check_sync_state_record(const std::filesystem::path& state_file,
                                                              const std::optional<StoreObject>& store) {
  if (store) {
    if (const auto* state = store->find(kStateKey)) {
      // Runs on the raw value before any decoding or record file is touched, so a refused version
      // is reported as such and not as a decoding failure.
      if (auto checked = check_raw_state(*state); !checked) return std::unexpected(std::move(checked.error()));
    }
  }
  // A version 6 state returns here without the key migrations below, which apply to states decoded
  // from a single file.
  if (stored_version(store) >= kTargetRecordsVersion) {
    return read_target_records(state_file, *store->find(kStateKey)->as_object().find(kContextsMember));
  }
  auto decoded = saved_state::record_from_saved_state<SyncState>(
      store, kStateKey, saved_state::MissingRecord::required,
      [](const veltrix::json::Value& value) { return veltrix::record::decode<SyncState>(value); }, SyncState::empty());
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  veltrix::sync::key_migration::migrate_state_memory_keys(*decoded);
  // Version 5 gets the key migration above but not this move; versions up to 4 get both.
  if (decoded->schema_version <= 4) veltrix::sync::key_migration::move_memory_snapshots_to_claude_link(*decoded);
  return decoded;
}

std::expected<void, std::string> encode_sync_state(const std::filesystem::path& state_file, StoreObject& store,
                                                   const SyncState& state, RecordWrites& writes,
                                                   const SyncState* stored) {
  // Checked before any record file is written, so a malformed "state" leaves nothing to clean up.
  // On failures further down, files may already exist and stand in `writes.made`, and the caller
  // has to settle them.
  veltrix::json::Value* entry = store.find(kStateKey);
  if (entry && !entry->is_object()) return std::unexpected(std::string(kNotAnObject));
  const RecordNames before = record_names(std::optional<StoreObject>(store));
  RecordNames names;
  std::vector<RecordToWrite> changed;
  for (const auto& [slug, context] : state.contexts) {
    for (const auto& [id, target] : context.targets) {
      RecordKey key{slug, id};
      const auto kept = before.find(key);
      // A file is kept only if the old index names one and the decoded old records equal the new
      // ones. Without `stored` nothing can be compared, so each target gets a new file.
      if (kept != before.end() && stored != nullptr) {
        const auto stored_context = stored->contexts.find(slug);
        if (stored_context != stored->contexts.end()) {
          const auto stored_target = stored_context->second.targets.find(id);
          if (stored_target != stored_context->second.targets.end() && stored_target->second == target) {
            names.emplace(std::move(key), kept->second);
            continue;
          }
        }
      }
      // Holds views and a pointer into `state`, not into the local `key`, which dies at the end of
      // this pass. `state` must stay unchanged until the files are written.
      changed.push_back(RecordToWrite{slug, id, &target});
    }
  }
  auto made = write_target_records(state_file, changed, writes);
  if (!made) return std::unexpected(std::move(made.error()));
  for (std::size_t i = 0; i < changed.size(); ++i) {
    // The names come back in the order of `changed`, so index i pairs each target with its own
    // file.
    names.insert_or_assign(RecordKey{std::string(changed[i].context), std::string(changed[i].target_id)},
                           std::move((*made)[i]));
  }
  // Catches both rewritten and vanished targets. Say the old index has A:a1, B:b1 and C:c1, and
  // the new state keeps A, changes B and lacks C. Then `names` is A:a1 and B:b2, and b1 and c1 are
  // listed as replaced. They are deleted only when the caller settles a successful write.
  for (const auto& [key, name] : before) {
    const auto now = names.find(key);
    if (now == names.end() || now->second != name) writes.replaced.push_back(name);
  }
  if (!entry) {
    store.insert_or_assign(std::string(kStateKey), veltrix::json::Value(veltrix::json::Object{}));
    entry = store.find(kStateKey);
  }
  // Sets two members in place, so other members of "state" are carried over. `store` is first
  // changed after the record files were written.
  entry->as_object().insert_or_assign("schema_version", veltrix::json::Value::from_u64(veltrix::sync::kSyncStateVersion));
  entry->as_object().insert_or_assign(std::string(kContextsMember), record_contexts(state, names));
  return {};
}

std::expected<TokenSet, std::string> decode_consumed_effects(const std::optional<StoreObject>& store) {
  if (!store) return TokenSet{};
  const auto* value = store->find(kConsumedEffectsKey);
  if (!value) return TokenSet{};
  auto decoded = veltrix::record::decode<std::vector<std::string>>(*value);
  // A missing member means no tokens, but a malformed one is an error: reading it as empty would
  // fold receipts that had already been counted.
  if (!decoded) return std::unexpected(std::string(kInvalidConsumed));
  return TokenSet(std::move(*decoded));
}

void encode_consumed_effects(StoreObject& store, const TokenSet& tokens) {
  if (tokens.empty()) {
    store.erase(kConsumedEffectsKey);
    return;
  }
  veltrix::json::Array list;
  list.reserve(tokens.size());
  for (const std::string& token : tokens) list.emplace_back(token);
  store.insert_or_assign(std::string(kConsumedEffectsKey), veltrix::json::Value(std::move(list)));
}

std::expected<SyncState, std::string> load_sync_state(const std::filesystem::path& state_file) {
  const std::filesystem::path journal = pending_effects_path(state_file);
  auto receipts = read_shared_pending_effects(journal);
  if (!receipts) return std::unexpected(std::move(receipts.error()));
  // This first read of the journal just picks the path. The receipts are then released and read
  // again inside the transaction, so what is folded is what the journal holds at that time.
  const bool none = (*receipts)->empty();
  receipts->reset();
  if (none) {
    auto store = saved_state::read_saved_state_object_or_message(state_file);
    if (!store) return std::unexpected(std::move(store.error()));
    return check_sync_state_record(state_file, *store);
  }
  SyncState folded;
  TokenSet consumed;
  RecordWrites writes;
  auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    auto pending = read_shared_pending_effects(journal);
    if (!pending) return std::unexpected(std::move(pending.error()));
    auto state = check_sync_state_record(state_file, current);
    if (!state) return std::unexpected(std::move(state.error()));
    auto already = decode_consumed_effects(current);
    if (!already) return std::unexpected(std::move(already.error()));
    // Copied before folding, because encode_sync_state needs the state as it is on disk. Targets
    // no receipt touched compare equal and keep their record files.
    const SyncState stored = *state;
    for (std::size_t i = 0; i < (*pending)->size(); ++i) {
      if (!already->contains((*pending)->token(i))) fold_effect_into_state((*pending)->receipt(i), *state);
    }
    // Replaces the old consumed set instead of adding to it, so tokens that have left the journal
    // are forgotten. With {a, b} consumed and {b, c} in the journal, only c is folded and the new
    // set is {b, c}.
    consumed = (*pending)->tokens();
    // `current` is moved from here, so the state and the consumed tokens must have been read from
    // it before this line.
    StoreObject next = current ? std::move(*current) : StoreObject{};
    encode_consumed_effects(next, consumed);
    if (auto encoded = encode_sync_state(state_file, next, *state, writes, &stored); !encoded) {
      return std::unexpected(std::move(encoded.error()));
    }
    // Moved out after encoding, which still reads `*state`. The caller receives `folded` only if
    // the transaction and the journal clean-up both succeed.
    folded = std::move(*state);
    return next;
  };
  if (auto done = write_then_clean(state_file, change, consumed, writes); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return folded;
}

std::expected<void, std::string> commit_sync_state(const std::filesystem::path& state_file, const SyncState& state) {
  const std::filesystem::path journal = pending_effects_path(state_file);
  TokenSet consumed;
  RecordWrites writes;
  auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    // Serves twice: it refuses a file this code must not overwrite, and its result is what
    // encode_sync_state compares `state` with, so unchanged targets keep their files.
    auto checked = check_sync_state_record(state_file, current);
    if (!checked) return std::unexpected(std::move(checked.error()));
    auto pending = read_shared_pending_effects(journal);
    if (!pending) return std::unexpected(std::move(pending.error()));
    auto already = decode_consumed_effects(current);
    if (!already) return std::unexpected(std::move(already.error()));
    // Worked out from the tokens already consumed, the journal as it is now and the state being
    // saved. Receipts are not folded in here; `state` is stored as the caller gave it.
    consumed = consumed_after_commit(*already, **pending, state);
    StoreObject next = current ? std::move(*current) : StoreObject{};
    encode_consumed_effects(next, consumed);
    if (auto encoded = encode_sync_state(state_file, next, state, writes, &*checked); !encoded) {
      return std::unexpected(std::move(encoded.error()));
    }
    return next;
  };
  return write_then_clean(state_file, change, consumed, writes);
}

std::expected<void, std::string> migrate_to_target_records(const std::filesystem::path& state_file) {
  auto store = saved_state::read_saved_state_object_or_message(state_file);
  if (!store) return std::unexpected(std::move(store.error()));
  // Nothing writes the state before this runs, so the one read serves both the sweep
  // and the version check: a start of a moved state reads its small file once.
  remove_unnamed_records(state_file, *store);
  if (!*store || stored_version(*store) >= kTargetRecordsVersion) return {};
  RecordWrites writes;
  auto change = [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
    auto state = check_sync_state_record(state_file, current);
    if (!state) return std::unexpected(std::move(state.error()));
    StoreObject next = current ? std::move(*current) : StoreObject{};
    // The version is tested again on the store the transaction reads. If it has reached version 6
    // since the first read, it goes back unchanged and no record files are made.
    if (stored_version(next) >= kTargetRecordsVersion) return next;
    // No `stored` is passed: an older state names no record files, so there is none to keep and
    // each target is written.
    if (auto encoded = encode_sync_state(state_file, next, *state, writes); !encoded) {
      return std::unexpected(std::move(encoded.error()));
    }
    return next;
  };
  // Calls the store directly and not write_then_clean, because no receipt is consumed here. The
  // "consumed_effects" member travels along in `next`, so a later load still skips those tokens.
  auto migrated = saved_state::update_saved_state(state_file, change);
  settle_record_writes(state_file, writes, migrated.has_value());
  if (migrated && testing::after_state_write) testing::after_state_write();
  return migrated;
}

}  // namespace veltrix_lib::sync::storage

namespace veltrix_lib::sync::polling {

bool prune_state(veltrix::sync::SyncState& state, const KeepTest& keep) {
  bool changed = false;
  // One flag passes through all contexts, so `keep` may set it but must not reset it, or a removal
  // in an earlier context would go unreported. A context left without targets stays in the state.
  for (auto& [slug, context] : state.contexts) keep(slug, context.targets, changed);
  return changed;
}

}  // namespace veltrix_lib::sync::polling
