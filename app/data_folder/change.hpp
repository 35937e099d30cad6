#pragma once
// The repository change around the journal of `switching.hpp`: prepare checks a picked
// clone and keeps the change in memory; confirm writes it to "data-folder.json" as a
// pending journal ("begin") and activates the destination, whose activation marks it
// active; recover activates a pending journal again, also in a new process. Two
// queries follow a change. Apart from `switching.hpp`, whose includers mostly only read
// the journal.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/data/candidate.hpp"
#include "app/data_folder/switching.hpp"
#include "app/lib/app.hpp"
#include "app/sync/targets.hpp"
#include "platform/guarded.hpp"
#include "platform/path_text.hpp"

namespace veltrix_lib::data_folder::switching {

// Pauses placed only by tests: a journalled activation runs `before_commit` (the test
// bridge's crash option) just before it marks the journal active; every activation runs
// `after_load` once the new workspace is scanned, before it is installed.
struct ActivationSeam {
  std::function<void()> before_commit;
  std::function<void()> after_load;
};

// The end of a worker's hold of the gate: when destroyed, also by an exception, drops
// `held` and then wakes the background cycles, so that they pass the gate at once.
class ReleaseThenWake {
 public:
  ReleaseThenWake(lib::App& app, std::optional<repository_access::ExclusiveRepositoryLease>& held)
      : app_(app), held_(held) {}
  ~ReleaseThenWake();
  ReleaseThenWake(const ReleaseThenWake&) = delete;
  ReleaseThenWake& operator=(const ReleaseThenWake&) = delete;

 private:
  lib::App& app_;
  std::optional<repository_access::ExclusiveRepositoryLease>& held_;  // outlives this
};

// A change as prepare found it; nothing of it is written before confirmation.
struct PreparedChange {
  std::string id;                    // a random version-4 UUID
  selection::BoundClone previous;    // the mounted clone, canonical path
  selection::BoundClone destination;  // the candidate, canonical path
  std::string origin_url;            // as git reported it
  git::RepoOrigin origin;
  saved_state::StoreObject snapshot;  // the whole "data-folder.json" as prepare read it
};

// The sync targets a preview counted: confirm refuses when they changed since.
struct TargetSnapshot {
  std::optional<std::filesystem::path> home;  // the user-level target's folder, when known
  sync::SyncTargetsBlob targets;
};

struct PendingEntry {
  PreparedChange change;
  TargetSnapshot targets;
  std::string token;  // the repository-context token when prepare ran
};

// Process-wide managed state: the one prepared change, replaced by each prepare and
// lost with the process. Shared by reference, so confirm holds the lock only to look.
struct Pending {
  veltrix::platform::Guarded<std::shared_ptr<const PendingEntry>> slot;
};

// The application's `Pending`, created on first use.
std::shared_ptr<Pending> pending_state(lib::App& app);

// Why a change was refused, as the interface sees it.
enum class ChangeFailure { invalid_candidate, changed, unavailable, storage };

// What prepare answers: the change id, the destination as text (U+FFFD for what is not
// UTF-8), its origin and the number of sync targets the switch serves from the new clone.
struct Preview {
  std::string id;
  std::string path;
  git::RepoOrigin origin;
  std::uint32_t target_count = 0;
  bool operator==(const Preview&) const = default;
};

// A switch that got as far as activation: the destination path as text either way.
struct Activated {
  std::string path;
  bool operator==(const Activated&) const = default;
};
struct RecoveryRequired {
  std::string path;
  bool operator==(const RecoveryRequired&) const = default;
};
using SwitchResult = std::expected<std::variant<Activated, RecoveryRequired>, ChangeFailure>;

// What became of a change id.
struct Selected {
  std::string path;  // the journal's destination as text
  bool recovery_required = false;  // the journal is still pending
  bool operator==(const Selected&) const = default;
};
struct NotCommitted {
  bool operator==(const NotCommitted&) const = default;
};
struct Unknown {
  bool operator==(const Unknown&) const = default;
};
using ChangeOutcome = std::variant<Selected, NotCommitted, Unknown>;

// A path as the interface shows it: U+FFFD for bytes that are not UTF-8.
using veltrix::platform::path_text;

// Begins `prepared`: both clones are still what prepare found (the candidate inspected
// again, its origin URL byte for byte), and in one store transaction `file` still equals
// the prepare snapshot as JSON values and names the destination from now on, with a
// pending journal written over the old "replacement" object's members. Fails with the
// inspection's and the clone check's texts, "The selected clone or its remote changed;
// review the selection again", "The saved repository selection changed; review the
// selection again", "Could not encode selection", "Could not encode replacement" or the
// store's; nothing is written then.
std::expected<Committed, std::string> verify_saved_clone(const std::filesystem::path& file,
                                                         const PreparedChange& prepared);

// Checks a change from the `mounted` clone to `candidate` against `file`: it must name
// the mounted clone, unchanged, with no pending journal, and the candidate must pass
// `inspect_candidate` and be another clone. Fails with the first refusal's text; writes
// nothing.
std::expected<PreparedChange, std::string> prepare_change(const std::filesystem::path& file,
                                                          const selection::BoundClone& mounted,
                                                          const std::filesystem::path& candidate);

// The sync runtime's home folder and the targets of its "sync-targets.json": unavailable
// without a runtime or with its lock poisoned, storage when the file cannot be read.
std::expected<TargetSnapshot, ChangeFailure> capture_target_snapshot(lib::App& app);

// The sync runtime's "sync-state.json", beside which "data-folder.json" lies; unavailable
// without a runtime or with its lock poisoned.
std::expected<std::filesystem::path, ChangeFailure> runtime_state_path(lib::App& app);

// The blocking body of `prepare_repository_change`: prepares a change from the mounted
// clone to `candidate`, counts the targets and keeps the change in `Pending` with the
// current token. Every refusal of the checks is invalid_candidate (its text goes no
// further); a mounted clone that no longer checks out is changed.
std::expected<Preview, ChangeFailure> stage_prepared_change(lib::App& app, const std::filesystem::path& candidate);

// Re-checks that `file`'s pending journal is `committed` and the destination is still
// the clone it names, raises the boot-recovery flag, advances the repository-context
// generation and activates the destination with the journal. Fails with the saved-state
// kind's text, "The pending repository selection changed", the inspection's text,
// "The selected clone or remote changed before activation" or activation's text. Blocking.
std::expected<void, std::string> activate_data_folder_locked(lib::App& app,
                                                             const repository_access::ExclusiveRepositoryLease& lease,
                                                             const Committed& committed);

// Activates the journal `committed` with the boot-recovery flag raised first: activated,
// or recovery_required when activation failed (its text is dropped). Blocking.
std::variant<Activated, RecoveryRequired> activate_journal(lib::App& app,
                                                           const repository_access::ExclusiveRepositoryLease& lease,
                                                           const Committed& committed);

// Confirms the prepared change `id`: it must be the one in `Pending`, prepared under the
// current token, with the same sync targets; then begins it (or, when the begin fails,
// continues with the pending journal of this very change an earlier confirmation wrote)
// and activates it. Blocking; the caller holds the gate exclusively.
SwitchResult confirm_change(lib::App& app, const repository_access::ExclusiveRepositoryLease& lease,
                            std::string_view id);

// Activates the pending journal of the selection file again; changed without one.
SwitchResult recover_change(lib::App& app, const repository_access::ExclusiveRepositoryLease& lease);

// The blocking worker of a switch: unless the token changed since `admitted_token` was
// taken (changed, nothing else runs), confirms `id` or, without one, recovers; then
// releases `lease` and wakes the background cycles.
SwitchResult switch_worker(lib::App& app, std::string_view admitted_token, const std::optional<std::string>& id,
                           repository_access::ExclusiveRepositoryLease lease);

// The destination of the pending journal, or none.
std::expected<std::optional<std::string>, ChangeFailure> pending_change_path(lib::App& app);

// What became of change `id`, under a read lease taken without waiting (unavailable
// while a switch holds the gate): selected when the file's journal carries it, not
// committed when it is the prepared change and the file still names its previous clone
// without a pending journal, unknown otherwise. A text that is no UUID is changed.
std::expected<ChangeOutcome, ChangeFailure> change_outcome(lib::App& app, std::string_view id);

// Whether `selection` is still the clone `entry` would replace: no pending journal, the
// same location as the previous path and an equal identity.
bool selection_is_previous(const PendingEntry& entry, const selection::SavedSelection& selection);

}  // namespace veltrix_lib::data_folder::switching
