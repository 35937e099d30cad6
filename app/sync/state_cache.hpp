#pragma once
// The decoded sync state kept for the process, with the identity (device, inode, size,
// change time) of "sync-state.json" as this process last read or wrote it, so a load
// that finds the file unchanged parses nothing. A pass's holds borrow the state and hand
// it back without writing; the pass's end and every other commit write new record files
// for the targets whose records changed (the others are only compared, or, after a hold
// scoped to its targets, not even that) and then the state file that names them all, as
// the whole-state writer does, after every unfinished pass's copies were flushed, so no
// snapshot is durable before its copy. A file replaced behind the process (another
// identity) is read again. One cache per
// application; its lock is taken inside the sync runtime's and never around it.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/pending_effects.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::apply {
struct EffectContext;  // app/sync/apply.hpp
}

namespace veltrix_lib::sync::storage {

class StateCache;

// The application's cache, made on first use.
std::shared_ptr<StateCache> state_cache(lib::App& app);

// The records a hold may change: those of `targets` in `context`, or, with
// `whole_context`, of every target of `context` too. A hold handed back with one makes
// the next durable point compare only those records with the file's; only a scope of
// named targets lets that point leave the file to the journal.
struct StateScope {
  std::string context;
  std::set<std::string> targets;
  bool whole_context = false;
};

// A state lent to a pass's hold. Handing it back makes it the cache's state, with the
// writes of `effects` noted as not yet flushed; a loan dropped unreturned makes the
// cache read the file again (what the hold changed is lost, as an uncommitted hold's
// changes are).
class StateLoan {
 public:
  StateLoan() = default;
  StateLoan(std::shared_ptr<StateCache> cache, std::filesystem::path state_file);
  StateLoan(StateLoan&& other) noexcept;
  StateLoan& operator=(StateLoan&& other) noexcept;
  StateLoan(const StateLoan&) = delete;
  StateLoan& operator=(const StateLoan&) = delete;
  ~StateLoan();

  // A loan the cache could not make (an unusual file) is committed at once instead,
  // with `commit_cached_state`'s texts.
  std::expected<void, std::string> hand_back(veltrix::sync::SyncState state, apply::EffectContext* effects,
                                             const StateScope* scope = nullptr);

 private:
  void drop();
  std::shared_ptr<StateCache> cache_;
  std::filesystem::path state_file_;
};

// The cached forms of `load_sync_state` and `commit_sync_state`, with their texts; the
// clone check is the caller's (`load_sync_state_checked`, `commit_sync_state_checked`).
// A commit flushes the unfinished passes' writes first ("flush target: …" or the
// journal's text, and nothing is written).
std::expected<veltrix::sync::SyncState, std::string> load_cached_state(lib::App& app,
                                                                       const std::filesystem::path& state_file);
std::expected<void, std::string> commit_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                     const veltrix::sync::SyncState& state);

// The records of one target of one context as `load_cached_state` would answer them, in
// a state that holds nothing else (the context's entry, when the whole state has one), so
// a target's run copies only its own part: all its records, or its native layout's
// alone. Fails with its texts.
std::expected<veltrix::sync::SyncState, std::string> load_cached_target_state(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context, std::string_view target_id,
    veltrix::sync::TargetRecords records = veltrix::sync::TargetRecords::all);

// The same for several targets of one context, in one state.
std::expected<veltrix::sync::SyncState, std::string> load_cached_targets_state(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context,
    std::span<const std::string_view> target_ids,
    veltrix::sync::TargetRecords records = veltrix::sync::TargetRecords::all);

// Puts the records of `part` (from `load_cached_target_state` of the same target and
// `records`, then changed) in place of that target's, moved rather than copied: with the
// native layout's, the target's other providers' records stay as the cache holds them.
// Writes the file as `commit_cached_state` does, folding the journal; the other targets'
// records are neither copied nor compared. Fails with its texts, and the cache then
// reads the file again.
std::expected<void, std::string> commit_cached_target_state(
    lib::App& app, const std::filesystem::path& state_file, std::string_view context, std::string_view target_id,
    veltrix::sync::SyncState part, veltrix::sync::TargetRecords records = veltrix::sync::TargetRecords::all);

// A digest of the records of `target_ids` in `context` in the state `load_cached_state`
// would answer (each target's, or that it has none): equal records, equal digests. While
// the cached state is what the file holds, it is made from the digest the cache keeps of
// each target's records, so an unchanged state hashes no record. Fails with its texts.
std::expected<std::string, std::string> cached_records_digest(lib::App& app, const std::filesystem::path& state_file,
                                                              std::string_view context,
                                                              std::span<const std::string_view> target_ids);

// A digest of all `state` holds: its version, every context's and target's entry (an
// empty one too) and every record. Equal states, equal digests: a run tells whether it
// changed the records it loaded without keeping a second copy of them.
std::string state_digest(const veltrix::sync::SyncState& state);

// Runs `read` on the state `load_cached_state` would answer, without copying a cached
// one. Fails with its texts.
std::expected<void, std::string> read_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                   const std::function<void(const veltrix::sync::SyncState&)>& read);

// Makes a write batch durable without writing the state file: the unfinished passes'
// writes and `effects`' are flushed and their receipts recorded, in that order, and
// the cached state folds `effects`' receipts (each `after` the snapshot the state
// takes). The next write folds them into the file, and a load after a crash folds
// them from the journal, so the state file keeps its format. Fails with
// `commit_write_batch`'s texts; the receipts that were recorded stay.
std::expected<void, std::string> commit_through_journal(lib::App& app, const std::filesystem::path& state_file,
                                                        apply::EffectContext& effects);

// Flushes `effects` and records its receipts (`commit_write_batch`) for a caller that
// commits the state itself afterwards. A failure makes the cache forget the state, which
// may describe the batch's copies. Fails with `commit_write_batch`'s texts.
std::expected<void, std::string> commit_batch_before_state(lib::App& app, apply::EffectContext& effects);

// The state moved out of the cache for one hold, with its loan.
struct LentState {
  veltrix::sync::SyncState state;
  StateLoan loan;
};
// With `scope`, the hold changes only those records: its durable point may then record
// its receipts in the journal and leave the file (`make_cached_state_durable`).
std::expected<LentState, std::string> lend_cached_state(lib::App& app, const std::filesystem::path& state_file,
                                                       const StateScope* scope = nullptr);

// A pass's durable point: its writes and those of other unfinished passes flushed, then,
// when the cached state differs from what the file holds, `check` (the clone check) and
// the write. A failed flush or check makes the cache forget the state. Answers whether
// the state file was written.
using DurableCheck = std::function<std::expected<void, std::string>()>;
std::expected<bool, std::string> make_cached_state_durable(lib::App& app, const std::filesystem::path& state_file,
                                                           apply::EffectContext& effects, const DurableCheck& check);

// Declared right after a pass's write batch: when the pass leaves without reaching its
// durable point (a throw), its writes noted in the cache are flushed, or, when that
// fails, the cache forgets the state that describes them.
class UnflushedWrites {
 public:
  UnflushedWrites(lib::App& app, apply::EffectContext& effects);
  UnflushedWrites(const UnflushedWrites&) = delete;
  UnflushedWrites& operator=(const UnflushedWrites&) = delete;
  ~UnflushedWrites();

 private:
  std::shared_ptr<StateCache> cache_;
  apply::EffectContext& effects_;
};

// The receipts a commit of `state` consumes: those already consumed that are still
// pending, and every pending one whose `after` the state holds or whose `before` it no
// longer holds.
TokenSet consumed_after_commit(const TokenSet& already, const JournalReceipts& pending,
                               const veltrix::sync::SyncState& state);

}  // namespace veltrix_lib::sync::storage
