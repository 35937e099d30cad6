#include "app/sync/state_cache.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>

#include <sys/stat.h>

#include "app/lib/app.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/state_file.hpp"
#include "core/content_hash.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state_records.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::storage {

using saved_state::StoreObject;
using veltrix::json::Object;
using veltrix::json::Value;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SnapshotMap;
using veltrix::sync::SyncState;
using veltrix::sync::TargetRecords;
using veltrix::sync::TargetSyncState;

namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::sync::state_cache";
constexpr std::string_view kContextsKey = "contexts";
constexpr std::string_view kContextTargetsKey = "targets";
constexpr std::string_view kSchemaVersionKey = "schema_version";

// What tells one file from another and a rewritten file from the one read.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  time_t changed_s = 0;
  long changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// None when there is no file; fails for anything else that is not a regular file.
std::expected<std::optional<FileIdentity>, int> identify(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno);
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(EINVAL);
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// A snapshot's fields end to end, each string after its length, appended to `out`: two
// snapshots are equal exactly when their encodings are.
void encode_snapshot(const FileSyncSnapshot& snapshot, std::string& out) {
  const auto put_bytes = [&out](const void* bytes, std::size_t size) {
    out.append(static_cast<const char*>(bytes), size);
  };
  for (const veltrix::sync::SnapshotText* text : {&snapshot.last_synced_at, &snapshot.data_mtime, &snapshot.data_hash,
                                                   &snapshot.target_mtime, &snapshot.target_hash}) {
    veltrix::sync::SnapshotText::Spelling room;
    const std::string_view spelled = text->view(room);
    const std::uint32_t size = static_cast<std::uint32_t>(spelled.size());
    put_bytes(&size, sizeof size);
    out.append(spelled);
  }
  const auto put_identity = [&](const veltrix::platform::FilesystemIdentity& identity) {
    put_bytes(&identity.volume, sizeof identity.volume);
    put_bytes(identity.file_id.data(), identity.file_id.size());
    put_bytes(&identity.created, sizeof identity.created);
  };
  out += snapshot.parent ? '\1' : '\0';
  if (!snapshot.parent) return;
  put_identity(snapshot.parent->directory);
  out += snapshot.parent->claude_alias ? '\1' : '\0';
  if (snapshot.parent->claude_alias) put_identity(*snapshot.parent->claude_alias);
}

// A target's records as the file holds them, kept as the SHA-256 of their encoding: the
// cached state holds the records themselves, and a second copy in any form grew with
// every copy of every target.
using TargetDigest = std::array<std::uint8_t, 32>;

// Each map's size, then each key and snapshot after its length; the native map first,
// then each provider's after its name. The encoding is hashed a piece at a time: a
// target of thousands of copies is never one text, on any thread.
TargetDigest digest_of(const TargetSyncState& target) {
  constexpr std::size_t kPiece = 1 << 16;
  thread_local std::string encoding;
  encoding.clear();
  veltrix::Sha256 hash;
  const auto put_size = [](std::size_t size) {
    const std::uint64_t value = size;
    encoding.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const auto put_text = [&](std::string_view text) {
    put_size(text.size());
    encoding.append(text);
  };
  const auto put_map = [&](const SnapshotMap& snapshots) {
    put_size(snapshots.size());
    for (const auto& [key, snapshot] : snapshots) {
      if (encoding.size() >= kPiece) {
        hash.add(encoding);
        encoding.clear();
      }
      put_text(key);
      const std::size_t at = encoding.size();
      put_size(0);
      encode_snapshot(snapshot, encoding);
      const std::uint64_t length = encoding.size() - at - sizeof(std::uint64_t);
      encoding.replace(at, sizeof length, reinterpret_cast<const char*>(&length), sizeof length);
    }
  };
  put_map(target.files);
  put_size(target.provider_files.size());
  for (const auto& [provider, snapshots] : target.provider_files) {
    put_text(provider);
    put_map(snapshots);
  }
  hash.add(encoding);
  return hash.digest();
}

bool same(const TargetSyncState& target, const TargetDigest& digest) { return digest_of(target) == digest; }

// The records of `target_id` in `context` of `whole`, or none.
const TargetSyncState* find_target(const SyncState& whole, std::string_view context, std::string_view target_id) {
  const auto found = whole.contexts.find(std::string(context));
  if (found == whole.contexts.end()) return nullptr;
  const auto target = found->second.targets.find(std::string(target_id));
  return target == found->second.targets.end() ? nullptr : &target->second;
}

// The targets' records of `whole` (all, or the native layout's), and their context's
// entry, in a state of their own.
SyncState targets_part(const SyncState& whole, std::string_view context, std::span<const std::string_view> target_ids,
                       TargetRecords records) {
  SyncState part{whole.schema_version, {}};
  const auto found = whole.contexts.find(std::string(context));
  if (found == whole.contexts.end()) return part;
  veltrix::sync::ContextSyncState& into = part.contexts[found->first];
  for (const std::string_view id : target_ids) {
    if (const auto target = found->second.targets.find(std::string(id)); target != found->second.targets.end()) {
      if (records == TargetRecords::all) {
        into.targets.insert(*target);
      } else {
        into.targets.emplace(target->first, target->second.native_records());
      }
    }
  }
  return part;
}

// `part`'s targets put in `whole` in place of theirs (of their native layout's records
// alone, for such a part); the named target, absent from `part`, leaves `whole` too.
void put_target_part(SyncState& whole, SyncState part, std::string_view context, std::string_view target_id,
                     TargetRecords records) {
  bool named = false;
  for (auto& [slug, from] : part.contexts) {
    veltrix::sync::ContextSyncState& into = whole.contexts[slug];
    for (auto& [id, target] : from.targets) {
      named = named || (slug == context && id == target_id);
      if (records == TargetRecords::all) {
        into.targets.insert_or_assign(id, std::move(target));
      } else {
        into.targets[id].put_native_records(std::move(target));
      }
    }
  }
  if (named) return;
  const auto found = whole.contexts.find(std::string(context));
  if (found == whole.contexts.end()) return;
  const auto target = found->second.targets.find(std::string(target_id));
  if (target == found->second.targets.end()) return;
  if (records == TargetRecords::all) {
    found->second.targets.erase(target);
    return;
  }
  // Only its native records go; the entry with them when nothing else is left.
  target->second.put_native_records({});
  if (target->second.provider_files.empty()) found->second.targets.erase(target);
}

// The record a receipt filed under `key` changes.
RecordKey record_key_of(const ReceiptKey& key) { return {std::string(key.context), std::string(key.target_id)}; }

// The keys of the records a batch's waiting receipts change.
void add_batch_keys(const apply::EffectContext& batch, std::set<RecordKey>& keys) {
  for (std::size_t i = 0; i < batch.batch.size(); ++i) keys.insert(record_key_of(batch.batch.key(i)));
}

}  // namespace

class StateCache {
 public:
  std::mutex mutex;

  std::filesystem::path path;
  bool valid = false;                   // the members below describe `path`
  std::optional<FileIdentity> identity;  // none: there was no file
  StoreObject skeleton;                 // the store as last read or written, without the state's contexts
  bool writable = false;                // the skeleton is a current store with an object "state"
  SyncState state;
  bool lent = false;   // `state` is with a hold
  bool dirty = false;  // handed back since the last read or write
  std::vector<apply::EffectContext*> unflushed;  // batches whose copies `state` may describe
  TokenSet journaled;  // receipts `state` holds that the file does not: folded in by the next write
  // Since the last read or write, `state` changed only through holds handed back with a
  // scope, in the records of `scoped_keys`; otherwise anywhere.
  bool scoped = true;
  std::set<RecordKey> scoped_keys;
  // For scoped targets: their records as the file with the receipts this cache journaled
  // folds them (none: no record), taken when a scoped hold borrows them unchanged.
  std::map<RecordKey, std::optional<TargetSyncState>> folded_base;
  std::set<RecordKey> unchecked_keys;  // scoped targets handed back since the journal's last check

  // What the file holds, per target; trusted only while `digests_valid`.
  std::map<RecordKey, TargetDigest> digests;
  RecordNames names;  // each target's record file, as the file names them
  std::set<std::string> written_contexts;
  bool digests_valid = false;

  bool describes(const std::filesystem::path& file) const { return valid && path == file; }

  void forget() {
    valid = false;
    lent = false;
    dirty = false;
    digests_valid = false;
    digests.clear();
    names.clear();
    journaled.clear();
    state = SyncState{};
    unscope(true);
  }

  // Changes from now on are known to lie in `scope`'s records (true), or anywhere.
  void unscope(bool known) {
    scoped = known;
    scoped_keys.clear();
    folded_base.clear();
    unchecked_keys.clear();
  }

  // Before a scoped hold borrows the state: the records of its targets that nothing
  // changed since the file was read or written are kept as the base a journal folds onto.
  // The targets `scope` names: with `whole_context`, also every one of its context that
  // `whole` or the file holds.
  std::set<std::string> scope_targets(const StateScope& scope, const SyncState& whole) const {
    std::set<std::string> ids = scope.targets;
    if (!scope.whole_context) return ids;
    if (const auto found = whole.contexts.find(scope.context); found != whole.contexts.end()) {
      for (const auto& [id, target] : found->second.targets) ids.insert(id);
    }
    for (auto at = digests.lower_bound(RecordKey{scope.context, {}});
         at != digests.end() && at->first.first == scope.context; ++at) {
      ids.insert(at->first.second);
    }
    return ids;
  }

  // A context-wide scope (the poller's passes) keeps no base: its changes go to the file
  // at its durable point, as readers of the file expect after a cycle; the scope only
  // spares the comparison of the other contexts' records.
  void note_base(const StateScope& scope) {
    if (!scoped || !digests_valid || scope.whole_context) return;
    for (const std::string& id : scope.targets) {
      RecordKey key{scope.context, id};
      if (folded_base.contains(key) || scoped_keys.contains(key)) continue;
      folded_base.emplace(key, target_of(state, key));
    }
  }

  static std::optional<TargetSyncState> target_of(const SyncState& whole, const RecordKey& key) {
    const TargetSyncState* found = find_target(whole, key.first, key.second);
    return found == nullptr ? std::nullopt : std::optional<TargetSyncState>(*found);
  }

  // Whether a load that folds the journal recovers `next` as receipts compare copies: the
  // same records, each with the same hashes, copy time and parent (a receipt's own
  // `last_synced_at` and `data_mtime` may differ from the pass's).
  static bool recovers_as(const std::optional<TargetSyncState>& folded, const std::optional<TargetSyncState>& next) {
    if (!folded || !next) return !folded && !next;
    const auto same_map = [](const SnapshotMap& a, const SnapshotMap& b) {
      return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.data_hash == y.second.data_hash &&
               x.second.target_hash == y.second.target_hash && x.second.target_mtime == y.second.target_mtime &&
               x.second.parent == y.second.parent;
      });
    };
    return same_map(folded->files, next->files) &&
           std::ranges::equal(folded->provider_files, next->provider_files, [&](const auto& x, const auto& y) {
             return x.first == y.first && same_map(x.second, y.second);
           });
  }

  // Whether the journal carries the state from the file to `next`: every record changed
  // since (the scoped targets handed back since the last check, and those the receipts
  // name) is in a scoped target with a base, and the base with the journal's receipts
  // this cache did not fold yet and `held`'s effects folded onto it, in that order, as a
  // load after a crash folds them, recovers `next`'s.
  bool journal_carries(const std::vector<apply::EffectContext*>& held, const JournalReceipts& pending,
                       const SyncState& next) const {
    if (!scoped || !digests_valid) return false;
    std::set<RecordKey> keys = unchecked_keys;
    std::vector<std::size_t> unfolded;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (journaled.contains(pending.token(i))) continue;
      unfolded.push_back(i);
      keys.insert(record_key_of(pending.key(i)));
    }
    for (const apply::EffectContext* batch : held) add_batch_keys(*batch, keys);
    SyncState folded{next.schema_version, {}};
    for (const RecordKey& key : keys) {
      const auto base = folded_base.find(key);
      if (base == folded_base.end() || !scoped_keys.contains(key)) return false;
      if (base->second) folded.contexts[key.first].targets.emplace(key.second, *base->second);
    }
    for (const std::size_t i : unfolded) fold_effect_into_state(pending.receipt(i), folded);
    for (const apply::EffectContext* batch : held) {
      for (std::size_t i = 0; i < batch->batch.size(); ++i) fold_effect_into_state(batch->batch.receipt(i), folded);
    }
    return std::ranges::all_of(keys, [&](const RecordKey& key) {
      return recovers_as(target_of(folded, key), target_of(next, key));
    });
  }

  // The journaled form of a durable point: the held batches' receipts recorded, and they
  // and the journal's are noted as folded; the state file is left as it is and the
  // checked bases move to `next`.
  std::expected<void, std::string> journal_held(std::vector<apply::EffectContext*>& held,
                                                const JournalReceipts& pending, const SyncState& next) {
    std::set<RecordKey> keys = std::exchange(unchecked_keys, {});
    std::vector<std::string> fresh;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (journaled.contains(pending.token(i))) continue;
      fresh.push_back(pending.token(i));
      keys.insert(record_key_of(pending.key(i)));
    }
    journaled.insert(TokenSet(std::move(fresh)));
    for (apply::EffectContext* batch : std::exchange(held, {})) {
      add_batch_keys(*batch, keys);
      if (auto recorded = apply::settle_write_batch(*batch, true); !recorded) {
        forget();
        return recorded;
      }
      journaled.insert(batch->recorded);
    }
    for (const RecordKey& key : keys) folded_base.insert_or_assign(key, target_of(next, key));
    dirty = true;
    return {};
  }

  void note_scope(const StateScope* scope) {
    if (scope == nullptr) {
      unscope(false);
      return;
    }
    for (const std::string& id : scope_targets(*scope, state)) {
      scoped_keys.emplace(scope->context, id);
      unchecked_keys.emplace(scope->context, id);
    }
  }

  // The file on disk is the one read or written last.
  bool fresh(const std::filesystem::path& file) const {
    if (!describes(file)) return false;
    auto now = identify(file);
    return now && *now == identity;
  }

  // Reads the file into the cache; false (and nothing cached) when it is not a plain,
  // readable, valid state file that stayed put while read: the plain reader answers then.
  bool seed(const std::filesystem::path& file) {
    forget();
    auto before = identify(file);
    if (!before) return false;
    auto content = saved_state::read_saved_state(file);
    if (!content) return false;
    auto after = identify(file);
    if (!after || *after != *before) return false;
    auto store = saved_state::parse_saved_state_object_or_message(*content);
    if (!store) return false;
    auto decoded = check_sync_state_record(file, *store);
    if (!decoded) return false;
    path = file;
    identity = *before;
    names = record_names(*store);
    skeleton = *store ? std::move(**store) : StoreObject{};
    writable = false;
    if (*store && skeleton.contains(saved_state::kStoreVersionKey)) {
      if (Value* member = skeleton.find(kStateKey); member != nullptr && member->is_object()) {
        member->as_object().erase(kContextsKey);
        writable = true;
      }
    }
    state = std::move(*decoded);
    note_written(state);
    valid = true;
    return true;
  }

  void note_written(const SyncState& written) {
    digests.clear();
    written_contexts.clear();
    for (const auto& [slug, context] : written.contexts) {
      written_contexts.insert(slug);
      for (const auto& [id, target] : context.targets) {
        digests.insert_or_assign(RecordKey{slug, id}, digest_of(target));
      }
    }
    digests_valid = true;
  }

  // Whether `candidate` differs from what the file holds.
  bool differs(const SyncState& candidate) const {
    if (!digests_valid || candidate.contexts.size() != written_contexts.size()) return true;
    if (scoped) return differs_in_scope(candidate);
    std::size_t targets = 0;
    for (const auto& [slug, context] : candidate.contexts) {
      if (!written_contexts.contains(slug)) return true;
      for (const auto& [id, target] : context.targets) {
        const auto found = digests.find(RecordKey{slug, id});
        if (found == digests.end() || !same(target, found->second)) return true;
        ++targets;
      }
    }
    return targets != digests.size();
  }

  // `differs` for a candidate changed only in `scoped_keys`' records since the file was
  // read or written: the other targets are only counted.
  bool differs_in_scope(const SyncState& candidate) const {
    std::size_t targets = 0;
    for (const auto& [slug, context] : candidate.contexts) targets += context.targets.size();
    if (targets != digests.size()) return true;
    for (const RecordKey& key : scoped_keys) {
      const TargetSyncState* target = find_target(candidate, key.first, key.second);
      const auto kept = digests.find(key);
      if ((target == nullptr) != (kept == digests.end())) return true;
      if (target != nullptr && !same(*target, kept->second)) return true;
    }
    return false;
  }

  // Writes the records of `written`'s targets that the file does not hold to new files,
  // and answers every target's record name with the digests that then describe it;
  // with `in_scope`, only the scoped targets can differ. The files made are noted in
  // `writes`.
  std::expected<std::pair<RecordNames, std::map<RecordKey, TargetDigest>>, std::string> write_records(
      const std::filesystem::path& file, const SyncState& written, bool in_scope, RecordWrites& writes) {
    RecordNames next_names;
    std::map<RecordKey, TargetDigest> next_digests;
    std::vector<RecordToWrite> changed;
    for (const auto& [slug, context] : written.contexts) {
      for (const auto& [id, target] : context.targets) {
        RecordKey key{slug, id};
        const auto name = names.find(key);
        const auto kept = digests.find(key);
        if (digests_valid && name != names.end() && kept != digests.end() &&
            ((in_scope && !scoped_keys.contains(key)) || same(target, kept->second))) {
          next_names.emplace(key, name->second);
          next_digests.emplace(std::move(key), std::move(kept->second));
          continue;
        }
        changed.push_back(RecordToWrite{slug, id, &target});
      }
    }
    auto made = write_target_records(file, changed, writes);
    if (!made) return std::unexpected(std::move(made.error()));
    for (std::size_t i = 0; i < changed.size(); ++i) {
      RecordKey key{std::string(changed[i].context), std::string(changed[i].target_id)};
      next_digests.insert_or_assign(key, digest_of(*changed[i].target));
      next_names.insert_or_assign(std::move(key), std::move((*made)[i]));
    }
    for (const auto& [key, name] : names) {
      const auto now = next_names.find(key);
      if (now == next_names.end() || now->second != name) writes.replaced.push_back(name);
    }
    return std::pair{std::move(next_names), std::move(next_digests)};
  }

  // Flushes every unfinished pass's writes; on failure the state that describes them is
  // forgotten. With `held`, the batches flushed are put there with their receipts not yet
  // recorded (`record_held` or `settle_held` ends them); without, they are recorded.
  std::expected<void, std::string> flush_unflushed(std::vector<apply::EffectContext*>* held = nullptr) {
    std::vector<apply::EffectContext*> batches = std::exchange(unflushed, {});
    for (apply::EffectContext* batch : batches) {
      const bool any = !batch->batch.empty();
      auto flushed = held != nullptr ? apply::flush_write_batch(*batch) : apply::commit_write_batch(*batch);
      if (!flushed) {
        if (held != nullptr) (void)record_held(*held);
        forget();
        return flushed;
      }
      if (held != nullptr && any) held->push_back(batch);
    }
    return {};
  }

  // The held batches' receipts recorded, as `commit_write_batch` records them.
  std::expected<void, std::string> record_held(std::vector<apply::EffectContext*>& held) {
    for (apply::EffectContext* batch : std::exchange(held, {})) {
      if (auto recorded = apply::settle_write_batch(*batch, true); !recorded) {
        forget();
        return recorded;
      }
    }
    return {};
  }

  // The held batches ended without receipts: the state file just written holds them.
  static void settle_held(std::vector<apply::EffectContext*>& held) {
    for (apply::EffectContext* batch : std::exchange(held, {})) (void)apply::settle_write_batch(*batch, false);
  }

  // The receipts a journal may hold before a scoped durable point writes the file instead:
  // a load reads the whole journal.
  static constexpr std::size_t kJournalBound = 160;

  static std::size_t held_effects(const std::vector<apply::EffectContext*>& held) {
    std::size_t n = 0;
    for (const apply::EffectContext* batch : held) n += batch->batch.size();
    return n;
  }

  static bool holds_all(const std::vector<apply::EffectContext*>& held, const SyncState& next) {
    return std::ranges::all_of(held, [&](const apply::EffectContext* batch) {
      for (std::size_t i = 0; i < batch->batch.size(); ++i) {
        if (!batch->batch.held_by(i, next)) return false;
      }
      return true;
    });
  }

  void note_unflushed(apply::EffectContext* effects) {
    if (effects != nullptr && std::ranges::find(unflushed, effects) == unflushed.end()) unflushed.push_back(effects);
  }

  // Writes `written` (the cached state when null) as `commit_sync_state` would, after
  // the flush. Without `written`, writes only when the state or the journal asks for it.
  // The cached state's own durable point records no receipts for writes that the state
  // file it writes right after the flush holds: a crash between the two leaves what a
  // crash before the receipts would, and the journal is neither rewritten nor read back.
  std::expected<bool, std::string> write(const std::filesystem::path& file, const SyncState* written,
                                         const DurableCheck& check = {}) {
    std::vector<apply::EffectContext*> held;
    if (auto flushed = flush_unflushed(written == nullptr ? &held : nullptr); !flushed) {
      return std::unexpected(std::move(flushed.error()));
    }
    if (written == nullptr && (!describes(file) || lent)) {
      if (auto recorded = record_held(held); !recorded) return std::unexpected(std::move(recorded.error()));
      return false;
    }
    const SyncState& next = written != nullptr ? *written : state;
    if (!held.empty() && !(writable && fresh(file) && holds_all(held, next))) {
      if (auto recorded = record_held(held); !recorded) return std::unexpected(std::move(recorded.error()));
    }
    const std::filesystem::path journal = pending_effects_path(file);
    auto read = read_shared_pending_effects(journal);
    if (!read) {
      (void)record_held(held);
      return std::unexpected(std::move(read.error()));
    }
    SharedReceipts pending = std::move(*read);
    if (written == nullptr && held.empty() && pending->empty() && !differs(next)) {
      // The cached state is what the file holds: later checks compare only what changes
      // from here, as after a write, rather than every record handed back since.
      if (fresh(file)) {
        dirty = false;
        journaled.clear();
        unscope(true);
      }
      return false;
    }
    if (check) {
      if (auto checked = check(); !checked) {
        (void)record_held(held);
        if (written == nullptr) forget();
        return std::unexpected(std::move(checked.error()));
      }
    }
    // A scoped durable point whose receipts carry every change since the file was
    // written records them and leaves the file: its cost follows its own copies. The
    // journal is folded into the file once it grows past its bound, or at any full write.
    if (written == nullptr && writable && fresh(file) && pending->size() + held_effects(held) <= kJournalBound &&
        journal_carries(held, *pending, next)) {
      if (auto journaled_now = journal_held(held, *pending, next); !journaled_now) {
        return std::unexpected(std::move(journaled_now.error()));
      }
      return false;
    }
    if (!writable || !fresh(file)) {
      // No file yet, or one this process did not write last: the whole-state writer,
      // then the file is read again.
      pending.reset();
      if (auto recorded = record_held(held); !recorded) return std::unexpected(std::move(recorded.error()));
      SyncState kept = next;
      if (auto committed = commit_sync_state(file, kept); !committed) return std::unexpected(committed.error());
      const bool was_lent = lent;
      if (seed(file)) {
        lent = was_lent;
      } else {
        forget();
      }
      return true;
    }
    auto already = decode_consumed_effects(std::optional<StoreObject>(skeleton));
    if (!already) {
      (void)record_held(held);
      return std::unexpected(std::move(already.error()));
    }
    const TokenSet consumed = consumed_after_commit(*already, *pending, next);
    // Let go before the journal's own transaction, which then edits them in place.
    pending.reset();
    StoreObject store = skeleton;
    encode_consumed_effects(store, consumed);
    // Only the targets that changed get new record files; the state file, which names
    // them all, is replaced last and is the commit.
    RecordWrites writes;
    auto records = write_records(file, next, written == nullptr && scoped, writes);
    if (!records) {
      settle_record_writes(file, writes, false);
      digests_valid = false;
      (void)record_held(held);
      return std::unexpected(std::move(records.error()));
    }
    Object& state_member = store.find(kStateKey)->as_object();
    state_member.insert_or_assign(std::string(kSchemaVersionKey), Value::from_u64(veltrix::sync::kSyncStateVersion));
    state_member.insert_or_assign(std::string(kContextsKey), record_contexts(next, records->first));
    store.insert_or_assign(std::string(saved_state::kStoreVersionKey), Value::from_u64(saved_state::kStoreVersion));
    if (auto replaced = saved_state::write_file_atomic(file, saved_state::write_saved_state_pretty(store));
        !replaced) {
      veltrix::platform::log_warn(kLogTarget, "could not replace {}: {}", file.string(), replaced.error().message());
      settle_record_writes(file, writes, false);
      digests_valid = false;
      (void)record_held(held);
      return std::unexpected(std::string(saved_state::kCouldNotSave));
    }
    settle_record_writes(file, writes, true);
    state_member.erase(kContextsKey);
    names = std::move(records->first);
    digests = std::move(records->second);
    written_contexts.clear();
    for (const auto& [slug, context] : next.contexts) written_contexts.insert(slug);
    digests_valid = true;
    auto now = identify(file);
    if (now) {
      identity = *now;
    } else {
      valid = false;
    }
    skeleton = std::move(store);
    if (written != nullptr) state = *written;
    dirty = false;
    journaled.clear();
    unscope(true);
    if (testing::after_state_write) testing::after_state_write();
    settle_held(held);
    if (!consumed.empty()) {
      if (auto dropped = drop_consumed_effects(journal, consumed); !dropped) {
        return std::unexpected(std::move(dropped.error()));
      }
    }
    return true;
  }

  // Whether the cached state is the file's with every receipt of `pending` folded in,
  // as this process folded them itself.
  bool holds_journal(const std::filesystem::path& file, const JournalReceipts& pending) const {
    if (lent || !fresh(file)) return false;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!journaled.contains(pending.token(i))) return false;
    }
    return true;
  }

  // Records `effects`' receipts after those of the unfinished passes, so the journal
  // keeps the effects' order, and folds them into the cached state; the file is left
  // as it is. A cache that does not describe the file folds nothing: the next load
  // folds the journal.
  std::expected<void, std::string> journal_writes(const std::filesystem::path& file, apply::EffectContext& effects) {
    const std::vector<Receipt> batch = effects.batch.receipts();
    auto flushed = flush_unflushed();
    auto recorded = apply::commit_write_batch(effects);
    if (!flushed) return flushed;
    if (!recorded) return recorded;
    if (batch.empty() || lent || !fresh(file)) return {};
    for (const Receipt& effect : batch) fold_effect_into_state(effect, state);
    journaled.insert(effects.recorded);
    dirty = true;
    unscope(false);
    return {};
  }

  // Brings the cache up to the file: true when it describes it, false when the plain
  // reader must answer (the state is lent, or the file could not be cached).
  std::expected<bool, std::string> refresh(const std::filesystem::path& file) {
    if (lent && path == file) return false;
    auto pending = read_shared_pending_effects(pending_effects_path(file));
    if (!pending) return std::unexpected(std::move(pending.error()));
    if (!(*pending)->empty()) {
      if (holds_journal(file, **pending)) return true;
      // Receipts left by a failed commit: what is cached goes to the file first, then
      // the reader folds the rest.
      if (describes(file) && dirty) {
        pending->reset();
        if (auto written = write(file, nullptr); !written) return std::unexpected(std::move(written.error()));
        pending = read_shared_pending_effects(pending_effects_path(file));
        if (!pending) return std::unexpected(std::move(pending.error()));
        if ((*pending)->empty() && fresh(file)) return true;
      }
      auto folded = load_sync_state(file);
      if (!folded) return std::unexpected(std::move(folded.error()));
      return seed(file);
    }
    if (fresh(file)) return true;
    return seed(file);
  }
};

std::shared_ptr<StateCache> state_cache(lib::App& app) {
  return app.state_or_create<StateCache>([] { return std::make_shared<StateCache>(); });
}

StateLoan::StateLoan(std::shared_ptr<StateCache> cache, std::filesystem::path state_file)
    : cache_(std::move(cache)), state_file_(std::move(state_file)) {}

StateLoan::StateLoan(StateLoan&& other) noexcept
    : cache_(std::move(other.cache_)), state_file_(std::move(other.state_file_)) {}

StateLoan& StateLoan::operator=(StateLoan&& other) noexcept {
  if (this != &other) {
    drop();
    cache_ = std::move(other.cache_);
    state_file_ = std::move(other.state_file_);
  }
  return *this;
}

StateLoan::~StateLoan() { drop(); }

void StateLoan::drop() {
  if (!cache_) return;
  std::lock_guard lock(cache_->mutex);
  if (cache_->lent && cache_->path == state_file_) cache_->forget();
  cache_.reset();
}

std::expected<void, std::string> StateLoan::hand_back(SyncState state, apply::EffectContext* effects,
                                                     const StateScope* scope) {
  if (!cache_) return {};
  const std::shared_ptr<StateCache> cache = std::exchange(cache_, {});
  std::lock_guard lock(cache->mutex);
  cache->note_unflushed(effects);
  if (cache->lent && cache->path == state_file_) {
    cache->state = std::move(state);
    cache->lent = false;
    cache->dirty = true;
    cache->note_scope(scope);
    return {};
  }
  auto written = cache->write(state_file_, &state);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<SyncState, std::string> load_cached_state(lib::App& app, const std::filesystem::path& state_file) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  auto ready = cache->refresh(state_file);
  if (!ready) return std::unexpected(std::move(ready.error()));
  if (!*ready) return load_sync_state(state_file);
  return cache->state;
}

namespace {

// `cached()` once the cache, locked by the caller, is brought up to the file, or
// `plain(state)` on the plain reader's state when the cache cannot answer.
template <class Cached, class Plain>
auto answer_from(StateCache& cache, const std::filesystem::path& file, const Cached& cached, const Plain& plain)
    -> decltype(cached()) {
  auto ready = cache.refresh(file);
  if (!ready) return std::unexpected(std::move(ready.error()));
  if (*ready) return cached();
  auto loaded = load_sync_state(file);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return plain(*loaded);
}

}  // namespace

std::expected<SyncState, std::string> load_cached_targets_state(lib::App& app, const std::filesystem::path& state_file,
                                                               std::string_view context,
                                                               std::span<const std::string_view> target_ids,
                                                               TargetRecords records) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  return answer_from(
      *cache, state_file,
      [&]() -> std::expected<SyncState, std::string> {
        return targets_part(cache->state, context, target_ids, records);
      },
      [&](const SyncState& loaded) { return targets_part(loaded, context, target_ids, records); });
}

std::expected<SyncState, std::string> load_cached_target_state(lib::App& app, const std::filesystem::path& state_file,
                                                              std::string_view context, std::string_view target_id,
                                                              TargetRecords records) {
  return load_cached_targets_state(app, state_file, context, std::span<const std::string_view>(&target_id, 1),
                                   records);
}

std::expected<void, std::string> commit_cached_target_state(lib::App& app, const std::filesystem::path& state_file,
                                                            std::string_view context, std::string_view target_id,
                                                            SyncState part, TargetRecords records) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  // The journal may hold the run's own receipts, recorded just before: the cached state
  // is the part's base while it describes the file, as `commit_cached_state` takes it.
  if (cache->lent || !cache->fresh(state_file)) {
    auto whole = load_sync_state(state_file);
    if (!whole) return std::unexpected(std::move(whole.error()));
    put_target_part(*whole, std::move(part), context, target_id, records);
    auto written = cache->write(state_file, &*whole);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
  }
  // The part goes into the cached state where it stands; a failed write leaves a state
  // the file does not hold, so the cache forgets it. The part is one scoped target: when
  // the run's receipts, recorded just before, carry all of its change, the journal holds
  // the run and the file is left to a later write, so the run's cost follows its copies.
  const StateScope scope{std::string(context), {std::string(target_id)}};
  cache->note_base(scope);
  put_target_part(cache->state, std::move(part), context, target_id, records);
  cache->dirty = true;
  cache->note_scope(&scope);
  auto written = cache->write(state_file, nullptr);
  if (!written) {
    cache->forget();
    return std::unexpected(std::move(written.error()));
  }
  return {};
}

namespace {

// `sha`'s digest as the text the digests are compared as.
std::string digest_text(veltrix::Sha256& sha) {
  const auto bytes = sha.digest();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each target's id, then whether it has records and their digest.
std::string combined_digest(std::span<const std::string_view> target_ids,
                            const std::function<std::optional<TargetDigest>(std::string_view)>& digest_of_target) {
  veltrix::Sha256 sha;
  for (const std::string_view id : target_ids) {
    sha.add_sized(id);
    const std::optional<TargetDigest> digest = digest_of_target(id);
    sha.add(digest ? std::string_view("\1", 1) : std::string_view("\0", 1));
    if (digest) sha.add(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
  }
  return digest_text(sha);
}

std::string digest_in(const SyncState& state, std::string_view context, std::span<const std::string_view> target_ids) {
  return combined_digest(target_ids, [&](std::string_view id) -> std::optional<TargetDigest> {
    const TargetSyncState* target = find_target(state, context, id);
    return target == nullptr ? std::nullopt : std::optional(digest_of(*target));
  });
}

}  // namespace

std::expected<std::string, std::string> cached_records_digest(lib::App& app, const std::filesystem::path& state_file,
                                                              std::string_view context,
                                                              std::span<const std::string_view> target_ids) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  return answer_from(
      *cache, state_file,
      [&]() -> std::expected<std::string, std::string> {
        if (cache->dirty || !cache->digests_valid) return digest_in(cache->state, context, target_ids);
        // The cached state is the file's: its digests describe it.
        return combined_digest(target_ids, [&](std::string_view id) -> std::optional<TargetDigest> {
          const auto found = cache->digests.find(RecordKey{std::string(context), std::string(id)});
          return found == cache->digests.end() ? std::nullopt : std::optional(found->second);
        });
      },
      [&](const SyncState& loaded) { return digest_in(loaded, context, target_ids); });
}

std::string state_digest(const SyncState& state) {
  veltrix::Sha256 sha;
  sha.add_size(state.schema_version);
  sha.add_size(state.contexts.size());
  for (const auto& [slug, context] : state.contexts) {
    sha.add_sized(slug);
    sha.add_size(context.targets.size());
    for (const auto& [id, target] : context.targets) {
      sha.add_sized(id);
      const TargetDigest digest = digest_of(target);
      sha.add(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    }
  }
  return digest_text(sha);
}

std::expected<void, std::string> read_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                   const std::function<void(const SyncState&)>& read) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  return answer_from(
      *cache, state_file,
      [&]() -> std::expected<void, std::string> {
        read(cache->state);
        return {};
      },
      [&](const SyncState& loaded) -> std::expected<void, std::string> {
        read(loaded);
        return {};
      });
}

std::expected<void, std::string> commit_through_journal(lib::App& app, const std::filesystem::path& state_file,
                                                        apply::EffectContext& effects) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  return cache->journal_writes(state_file, effects);
}

std::expected<void, std::string> commit_batch_before_state(lib::App& app, apply::EffectContext& effects) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  auto committed = apply::commit_write_batch(effects);
  if (!committed) cache->forget();
  return committed;
}

std::expected<LentState, std::string> lend_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                       const StateScope* scope) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  auto ready = cache->refresh(state_file);
  if (!ready) return std::unexpected(std::move(ready.error()));
  if (!*ready) {
    // Not cached: the hold's commit writes the file itself.
    auto loaded = load_sync_state(state_file);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return LentState{std::move(*loaded), StateLoan(cache, state_file)};
  }
  if (scope != nullptr) cache->note_base(*scope);
  cache->lent = true;
  return LentState{std::move(cache->state), StateLoan(cache, state_file)};
}

std::expected<void, std::string> commit_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                     const SyncState& state) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  auto written = cache->write(state_file, &state);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<bool, std::string> make_cached_state_durable(lib::App& app, const std::filesystem::path& state_file,
                                                           apply::EffectContext& effects, const DurableCheck& check) {
  const auto cache = state_cache(app);
  std::lock_guard lock(cache->mutex);
  cache->note_unflushed(&effects);
  return cache->write(state_file, nullptr, check);
}

UnflushedWrites::UnflushedWrites(lib::App& app, apply::EffectContext& effects)
    : cache_(state_cache(app)), effects_(effects) {}

UnflushedWrites::~UnflushedWrites() {
  std::lock_guard lock(cache_->mutex);
  const auto found = std::ranges::find(cache_->unflushed, &effects_);
  if (found == cache_->unflushed.end()) return;
  cache_->unflushed.erase(found);
  if (!apply::commit_write_batch(effects_)) cache_->forget();
}

TokenSet consumed_after_commit(const TokenSet& already, const JournalReceipts& pending, const SyncState& state) {
  std::vector<std::string> consumed;
  consumed.reserve(pending.size());
  // A token consumed before stays so while its receipt is in the journal.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (already.contains(pending.token(i)) || pending.consumed_by(i, state)) consumed.push_back(pending.token(i));
  }
  return TokenSet(std::move(consumed));
}

}  // namespace veltrix_lib::sync::storage
