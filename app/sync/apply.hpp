#pragma once
// The one place the sync engine changes a target folder: the verified write and
// removal of one copy with their receipts, the write batch that makes a pass's writes
// durable and records their receipts at once, and the step that applies one target's
// differences in the native Claude layout. The save-time push of one deployable is
// declared here too (app/sync/push.cpp).
#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "app/data/selection.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/app.hpp"
#include "app/sync/clone_check.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/failure_kind.hpp"
#include "app/sync/pending_effects.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "core/model/artifact_id.hpp"
#include "core/sync/file_divergence.hpp"
#include "core/sync/snapshot_text.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_time.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::sync::repository_guard {
struct RepositoryView;
}

namespace veltrix_lib::sync::apply {

// One verified write or removal; borrowed from the caller.
struct TargetWrite {
  std::filesystem::path root;             // the target's root folder
  std::filesystem::path target_relative;  // the copy below the root, as `map_for_push` places it
  std::string_view context;               // "global" for the built-in context
  std::string_view source_relative;       // the source's context-relative path
  std::string_view provider;              // "claude", "codex" or "antigravity"
  bool global_auto = false;               // the synthesized "global-auto" target
  std::string_view content_hash{};        // a write's: `file_hash_for_sync` of its content, when known
  const struct stat* root_seen = nullptr;  // a write's: the root's status (links followed) as the caller just read it
  mode_t executable = 0;                   // a write's: the source's executable bits (of 0111)
};

// A copy moved to a temporary sibling by a deferred removal, unlinked once its receipt
// is recorded.
struct SetAsideCopy {
  target_writer::target_file::OpenedTarget opened;
  std::string temp;
};

// The set-aside copies of a batch; those no commit finished go back under their names
// when it is dropped.
struct SetAsideCopies {
  std::vector<SetAsideCopy> copies;
  SetAsideCopies() = default;
  SetAsideCopies(SetAsideCopies&&) noexcept = default;
  SetAsideCopies& operator=(SetAsideCopies&& other) noexcept;
  SetAsideCopies(const SetAsideCopies&) = delete;
  SetAsideCopies& operator=(const SetAsideCopies&) = delete;
  ~SetAsideCopies();
  void put_back();
};

// At most this many set-aside copies wait for a commit (each keeps its folder chain's
// descriptors open); the next removal commits the batch first.
inline constexpr std::size_t kMostSetAside = 128;

// Where and for whom a run wrote: one for the copies it writes in a row beneath a root.
struct WrittenBy {
  std::filesystem::path root;
  std::string context;
  std::string provider;
  std::string target_id;
  bool global_auto = false;
};

// The record a copy's write gave, kept in parts (its data side is the copy's own: no
// data time, the copy's hash), as thousands are held until the run ends; the written
// copy and its receipt waiting in the batch share it.
struct WrittenRecord {
  std::string source_relative;
  std::chrono::system_clock::time_point synced_at;  // `last_synced_at`, in its text when asked
  veltrix::platform::FileTime target_modified;      // `target_mtime`, likewise
  veltrix::sync::SnapshotText target_hash;
  std::shared_ptr<const veltrix::sync::CopyParent> parent;  // never null; shared by the copies of one folder

  // The record as the write's receipt carries it.
  veltrix::sync::FileSyncSnapshot snapshot() const;
};

// A copy written through an effect context: its place, and its source and record.
struct WrittenPlace {
  std::shared_ptr<const WrittenBy> by;
  std::string target_relative;  // the copy below the root
  std::shared_ptr<const WrittenRecord> record;
  content_memo::Identity identity{};  // the written file as the writer certified it

  veltrix::sync::FileSyncSnapshot snapshot() const { return record->snapshot(); }
};

// The copies a run wrote, each in an allocation of its own: a list of thousands that only
// grows never holds the spare half of a doubled buffer.
using WrittenPlaces = std::deque<WrittenPlace>;

// The receipts of a write batch until it is recorded, their tokens not yet given: a
// write's names the record its written copy keeps (and its `before`, when it had one),
// so a first sync's thousands are not held twice; any other is kept whole. Recorded,
// the batch is the journal's source of them: each receipt is made only as asked.
class WaitingReceipts final : public storage::ReceiptSource {
 public:
  bool empty() const { return waiting_.empty(); }
  std::size_t size() const override { return waiting_.size(); }
  void clear() { waiting_.clear(); }
  void reserve(std::size_t n) { waiting_.reserve(n); }

  void push_back(storage::Receipt receipt);
  void add_write(std::shared_ptr<const WrittenBy> by, std::shared_ptr<const WrittenRecord> record,
                 const veltrix::sync::FileSyncSnapshot* before);
  // The last receipt's `after` set to `after` (a push records the data side too).
  void set_last_after(veltrix::sync::FileSyncSnapshot after);

  // The receipt at `i` as the journal records it.
  storage::Receipt receipt(std::size_t i) const override;
  storage::ReceiptKey key(std::size_t i) const override;
  bool consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const override;
  // Every receipt, in order.
  std::vector<storage::Receipt> receipts() const;
  // Whether `state` holds what the receipt at `i` left (`storage::state_holds_effect`).
  bool held_by(std::size_t i, const veltrix::sync::SyncState& state) const;

 private:
  struct Waiting {
    std::shared_ptr<const WrittenBy> by;  // none: `whole`
    std::shared_ptr<const WrittenRecord> record;
    std::unique_ptr<veltrix::sync::FileSyncSnapshot> before;
    std::unique_ptr<storage::Receipt> whole;
  };
  // The snapshot at the written receipt's key in `state`, or none.
  const veltrix::sync::FileSyncSnapshot* written_snapshot(const Waiting& one,
                                                           const veltrix::sync::SyncState& state) const;
  std::vector<Waiting> waiting_;
};

// What the writes need to record receipts, and the write batch: receipts of writes
// not yet durable, with a folder per touched file system to flush (opened before the
// first write there, as syncfs reports only errors seen since). One per pass or
// command; not thread-safe.
struct EffectContext {
  std::filesystem::path journal;                                 // sync-pending-effects.json
  std::optional<data_folder::selection::BoundClone> clone{};  // none: no clone check
  WaitingReceipts batch{};
  std::map<dev_t, veltrix::platform::FileDescriptor> filesystems{};
  std::set<std::pair<dev_t, ino_t>> swept_folders{};          // folders already rid of stale temp siblings
  storage::TokenSet recorded{};                               // the receipts the last batch commit recorded
  target_writer::target_file::PinnedFolders pinned{};         // the roots its writes pinned
  // The roots and `.claude` aliases found fit to write beneath, with the folder each
  // pinned to then: judged again when it pins to another one.
  std::map<std::filesystem::path, veltrix::platform::FilesystemIdentity> outside_clone{};
  std::optional<std::string> clone_canonical{};  // the clone's canonical path, once a folder below needed it

  // A pass's withdrawal: removals move their copies aside and queue their receipts in
  // the batch; its commit flushes, records them with the writes' and only then unlinks.
  bool defer_removals = false;
  SetAsideCopies set_aside{};
  target_writer::target_file::PinnedChains pinned_chains{};  // the folders below the roots its writes opened
  // The clone as the last full check found it, so a later check may compare its folders
  // at their paths by inode alone.
  std::optional<storage::HeldClone> held_clone{};
  // Every copy written through this context, so a run whose target left while it wrote
  // can take its copies back.
  WrittenPlaces written{};
};

// The journal beside `state_file`, and the mounted clone when the application manages
// one. Fails with the clone check's text or "Select a data clone before writing a
// target".
std::expected<EffectContext, std::string> effect_context(lib::App& app, const std::filesystem::path& state_file);

// Nothing, or "Invalid target-write source" (a provider that is not an id exactly, an
// empty context) or "Invalid target-relative path" (an empty path, a root, a ".." or
// leading "." component, or a ".git" component in any ASCII case).
std::expected<void, std::string> validate_target_write(const TargetWrite& request);

// Whether the sync may write into the target at `root` beside the clone at `clone`
// (empty: none): the root and, when its `.claude` is a link, the folder it leads to,
// each judged as a folder offered as a target is (`global_auto`: the home folder, which
// may hold the clone). The writer asks the same of every folder it writes beneath; a
// run asks first, so a stored target that breaks it answers why before any write.
std::expected<void, std::string> check_target_place(const std::filesystem::path& root,
                                                    const std::filesystem::path& clone, bool global_auto);

// Takes back every copy `context` wrote, owned-only: a copy goes only while it holds
// the bytes written, and its emptied folders with it. The receipts still waiting in the
// batch are dropped first; the removals' own are recorded. For a run whose target was
// removed or moved while it wrote: nothing it wrote stays in a folder that is no longer
// a target. Fails with the first failure's text; the other copies are still taken back.
std::expected<void, std::string> withdraw_written(EffectContext& context);

struct TargetWriteOutcome {
  veltrix::sync::CopyParent parent;
  std::string target_mtime;  // snapshot time
  std::string target_hash;   // of the bytes read back
  std::optional<std::string> backup;  // the path of the file that kept the copy's earlier bytes
  bool backup_of_user_file = false;   // what it kept was never a copy of the sync
};

// Writes `content` as the copy and proves it (target_file::write_copy); a missing
// auto-target root is made. Over a regular file with other bytes than the ones the
// sync last wrote there (no `previous`, or one whose `target_hash` is not the file's:
// a file of someone else's or a copy edited in the target), the file is first kept as
// "<name>.veltrix-backup" ("-1", "-2", …), which the outcome and the log name. The copy
// takes `request.executable` as its executable bits. Flushes nothing: the receipt joins
// `context`'s batch, and `commit_write_batch` makes it durable. Fails, with the kind set
// where it failed, with the texts of the header, "Refusing to write a target at or
// around the data clone" (a root that is the mounted clone, inside it or, unless it is
// the auto-target, holding it), "create target: ", "open target: ", "backup target: ".
std::expected<TargetWriteOutcome, CopyFailure> write_target_file(
    EffectContext& context, const TargetWrite& request, std::string_view content,
    const veltrix::sync::FileSyncSnapshot* previous, std::string_view target_id,
    fs::self_writes::RecentSelfWrites* self_writes = nullptr);

// Copies written in runs: each added write is checked and its place opened in the order
// added (with `write_target_file`'s checks, texts and backups), on a thread of the run's
// own while the caller goes on adding; the copies of a run opened are written together
// on other threads while the next run is opened, and the run after that is opened only
// once they are in place; the last run, when `finish` finds none in flight, is opened
// and written on the caller's thread. A write of a place that an earlier one not yet
// reported writes waits for everything added before it (`finish`). Then, on the caller's thread
// and in the order added, each write's outcome is recorded in the batch and handed to
// its `done`, and each `then` step runs in its place among them. One per loop over a
// layout's writes; it keeps its own copy of what a request and `previous` name. While
// it holds writes, the caller leaves the context's pins, checks and folders to it and
// touches only its batch and written copies.
class WriteRun {
 public:
  using Done = std::function<void(std::expected<TargetWriteOutcome, CopyFailure>)>;

  WriteRun(EffectContext& context, std::string_view target_id, fs::self_writes::RecentSelfWrites* self_writes);
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;
  // Waits for the runs in flight; what they wrote is not reported.
  ~WriteRun();

  void add(TargetWrite request, std::string content, const veltrix::sync::FileSyncSnapshot* previous, Done done);
  void then(std::function<void()> step);
  // Writes and reports what waits; the run takes more writes afterwards.
  void finish();

  // Writes per run at most: each keeps its folder chain's descriptors and its bytes.
  static constexpr std::size_t kMostWaiting = 64;
  // Runs handed over and not yet reported, at most: one written while the next is opened.
  static constexpr std::size_t kMostInFlight = 2;

 private:
  struct Waiting;
  struct Flight;
  EffectContext& context_;
  std::string target_id_;
  fs::self_writes::RecentSelfWrites* self_writes_;
  using Run = std::vector<std::unique_ptr<Waiting>>;
  // Hands `run` over: opened after the run before it, then written after that one's writes.
  void launch(Run run);
  void prepare(Run& run);
  // The writes of `run`, on a few threads.
  static void write(Run& run);
  void report(Run& run);
  // The oldest run in flight reported, once its writes are done.
  void settle();

  Run waiting_;
  // The places of every write not yet reported, each by its components (`place_key`).
  std::unordered_set<std::string> places_;
  std::deque<std::unique_ptr<Flight>> in_flight_;  // oldest first
};

// How a removal ended when it did not fail: the copy is gone (or was gone already), or
// it stays because its bytes are not the ones the sync wrote, or could not be read.
enum class CopyRemoval { removed, changed, unreadable };

// Removes the copy after committing `context`'s write batch, recording its receipt
// (`after` none) at once, so the journal keeps the effects' order, but only while its
// content hash is `expected_hash` (none: no comparison); then removes the folders the
// removal emptied, up to and never including the root or a `.claude` alias. A copy
// already gone records its receipt and is removed. Fails with "The target folder no
// longer exists", "open target: ", "remove target: " and the recording's text; the
// copy stays then. With `defer_removals`, the copy is only moved aside and its receipt
// queued (a copy already gone: only queued); `commit_write_batch` finishes it.
std::expected<CopyRemoval, CopyFailure> remove_target_file(EffectContext& context, const TargetWrite& request,
                                                           const veltrix::sync::FileSyncSnapshot* previous,
                                                           std::optional<std::string_view> expected_hash,
                                                           std::string_view target_id);

// Flushes every touched file system (syncfs), then records all queued receipts in one
// journal transaction (their tokens in `recorded`) and empties the batch (also on
// failure). Then the set-aside copies are unlinked and their emptied folders removed;
// after a failure they go back under their names. Fails with "flush target: " and the
// text, or the journal's text: the caller then commits no state and rewrites its events
// with `fail_unrecorded_events`.
std::expected<void, std::string> commit_write_batch(EffectContext& context);

// The two halves of `commit_write_batch`, for a durable point that writes the state file
// itself: the flush, which empties the batch and puts its set-aside copies back when it
// fails; then, after the flush, the receipts recorded, or left out (`journal` false)
// because a state file holding every effect of the batch was written since, and the
// set-aside copies unlinked.
std::expected<void, std::string> flush_write_batch(EffectContext& context);
std::expected<void, std::string> settle_write_batch(EffectContext& context, bool journal);

// The snapshot of a write: `last_synced_at` now; the data side from the arguments.
veltrix::sync::FileSyncSnapshot snapshot_from_outcome(const TargetWriteOutcome& outcome, std::string data_mtime,
                                                      std::string data_hash);

// A copy whose source is gone, handed to the withdrawal of copies.
struct DeleteCandidate {
  ipc::dto::ArtifactIdDto artifact_id;
  std::string target_id;
  std::string relative;  // context-relative
  std::filesystem::path target_root;
  std::vector<std::string> worktree_dirs;
  bool provider_copy = false;
  std::uint8_t provider = 0;  // the claude layout
  friend bool operator==(const DeleteCandidate&, const DeleteCandidate&) = default;
};

// One target's differences in one context; everything borrowed from the caller.
struct TargetDiff {
  const std::vector<std::pair<std::string, veltrix::sync::FileDivergence>>& entries;
  std::string_view target_id;
  std::filesystem::path root;
  std::string_view context;
  std::filesystem::path data_root;
  const std::vector<std::string>& worktree_dirs;
  const repository_guard::RepositoryView* view = nullptr;  // none: nothing is screened
};

// What the caller commits, logs and resolves afterwards.
struct DiffOutputs {
  veltrix::sync::SyncState& state;
  std::vector<ipc::dto::sync_events::SyncEvent>& events;
  std::vector<DeleteCandidate>& candidates;
  fs::self_writes::RecentSelfWrites& self_writes;
  EffectContext& effects;
};

inline constexpr std::string_view kGlobalAutoTarget = "global-auto";

// Room in `events` for the `more` a run's copies are about to report: no doubling's spare
// room over the thousands of a first sync, and still geometric growth over many small runs.
void make_room_for_events(std::vector<ipc::dto::sync_events::SyncEvent>& events, std::size_t more);

// Writes the copies that the differences ask for (a named context's memory as the
// pointer "@AGENTS.md\n"), puts their snapshots into the state, appends `pushed` and
// `push_failed` events and a candidate per deleted source. Never removes a copy and
// never fails: a failure is its entry's `push_failed`. Gives the paths written.
std::set<std::string> apply_target_diff(const TargetDiff& diff, const DiffOutputs& out);

// Names to the cycle's readings the source of each copy `apply_target_diff` will write
// for `entries`: the native layout is their last reader, so a reading goes with its
// source's last copy.
void expect_copy_reads(const std::filesystem::path& data_root, std::string_view context,
                       const std::vector<std::pair<std::string, veltrix::sync::FileDivergence>>& entries);

struct PushedFile {
  std::filesystem::path data_root;
  veltrix::model::ArtifactId artifact;
  friend bool operator==(const PushedFile&, const PushedFile&) = default;
};

// The calls of `push_file`, in order, once a test has placed the record (`push_record`);
// without it nothing is recorded. Thread-safe; one per application.
class PushRecord {
 public:
  // Runs inside each call before it is recorded; an exception it throws leaves the
  // call, so tests can fail a push.
  using Hook = std::function<void(const PushedFile&)>;
  void set_hook(Hook hook);
  void add(const PushedFile& call);
  std::vector<PushedFile> calls();

 private:
  std::mutex mutex_;
  Hook hook_;
  std::vector<PushedFile> calls_;
};

// The application's record, placed on first use.
std::shared_ptr<PushRecord> push_record(lib::App& app);

// Pushes the saved file `data_relative` ("contexts/<context>/...") of `artifact` into the
// native layout of every active target of its context, at once; the provider layouts
// follow in the next cycle. Records the call first (`PushRecord`). Does nothing before the
// ownership notice, for a key without a native place, under "Pause all" or while the
// profile migration is unfinished. A draft writes nothing: its copies are approved for
// withdrawal and the poller is woken. A target the guard, its repository or its folder
// leaves out is skipped silently; a failed write is that target's `push_failed`, and a
// failed commit turns every `pushed` into one ("Could not record distribution: "). The
// events leave after the runtime mutex is released; a push that reached a target wakes the
// poller. Fails with the source reader's texts, "stat <path>: <text>",
// "sync runtime lock poisoned", the registry's and the state's loading texts, or the first
// failed send's text.
std::expected<void, std::string> push_file(lib::App& app, ManagedSyncRuntime& runtime,
                                           const std::filesystem::path& data_root,
                                           const veltrix::model::ArtifactId& artifact, std::string_view data_relative);

}  // namespace veltrix_lib::sync::apply
