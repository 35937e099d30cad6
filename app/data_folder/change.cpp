// Confirming and recovering a repository change, and the two queries that follow one,
// declared in app/data_folder/change.hpp.
#include <utility>

#include "app/data_folder/boot.hpp"
#include "app/data_folder/change.hpp"
#include "app/fs/path_identity.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_context.hpp"
#include "app/repository/access.hpp"
#include "core/uuid.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

using Failed = std::unexpected<ChangeFailure>;

// Swaps the last path component only: "/p/sync-state.json" gives "/p/data-folder.json", so both
// files share one folder.
std::expected<std::filesystem::path, ChangeFailure> selection_file(lib::App& app) {
  auto state_path = runtime_state_path(app);
  if (!state_path) return Failed(state_path.error());
  return state_path->replace_filename(selection::kSelectionFile);
}

// Two absent homes are equal and an absent one never equals a present one; only two present homes
// are compared as paths.
bool same_home(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  if (!a || !b) return !a && !b;
  return veltrix::platform::same_path(a->native(), b->native());
}

// Step 2 of confirm: the prepared change `id`, still of the mounted runtime.
std::expected<std::shared_ptr<const PendingEntry>, ChangeFailure> prepared_entry(lib::App& app, std::string_view id) {
  // The slot is locked only inside this function. The returned shared pointer keeps the entry
  // alive if the slot is given another one afterwards.
  auto slot = pending_state(app)->slot.lock();
  if (!slot) return Failed(ChangeFailure::unavailable);
  std::shared_ptr<const PendingEntry> entry = **slot;
  // A matching id is not enough: an entry prepared under an earlier context token is refused too.
  if (!entry || entry->change.id != id || entry->token != repository_context::current_token(app)) {
    return Failed(ChangeFailure::changed);
  }
  return entry;
}

}  // namespace

// The activation's error text is dropped here: a caller learns only that recovery is needed, and
// for which path.
std::variant<Activated, RecoveryRequired> activate_journal(lib::App& app,
                                                           const repository_access::ExclusiveRepositoryLease& lease,
                                                           const Committed& committed) {
  std::string path = path_text(committed.destination.path);
  // Set before the call because the locked activation can refuse before it sets the flag itself. A
  // successful activation clears it again.
  boot::mark_boot_recovery(app);
  if (!activate_data_folder_locked(app, lease, committed)) return RecoveryRequired{std::move(path)};
  return Activated{std::move(path)};
}

SwitchResult confirm_change(lib::App& app, const repository_access::ExclusiveRepositoryLease& lease,
                            std::string_view id) {
  auto entry = prepared_entry(app, id);
  if (!entry) return Failed(entry.error());
  auto targets = capture_target_snapshot(app);
  if (!targets) return Failed(targets.error());
  // The targets are captured anew and must equal those stored at preparation, so a change made in
  // between voids the confirmation before anything is written.
  if (targets->targets != (*entry)->targets.targets || !same_home(targets->home, (*entry)->targets.home)) {
    return Failed(ChangeFailure::changed);
  }
  auto file = selection_file(app);
  if (!file) return Failed(ChangeFailure::unavailable);
  auto begun = verify_saved_clone(*file, (*entry)->change);
  if (!begun) {
    // The file decides: an earlier confirmation of this very change may have written
    // the journal before its activation was cut short.
    auto journal = load_selection_journal(*file);
    // With an unreadable journal it stays open whether the change had begun, so the recovery flag
    // goes up as well.
    if (!journal) {
      boot::mark_boot_recovery(app);
      return Failed(ChangeFailure::storage);
    }
    // No journal, or one of another change, means this change was not begun, and the failed
    // verification stands.
    if (!*journal || (*journal)->committed.id != (*entry)->change.id) return Failed(ChangeFailure::changed);
    // Activation continues from the journal's own record, which the locked activation compares
    // with the file once more.
    begun = (*journal)->committed;
  }
  return activate_journal(app, lease, *begun);
}

// Needs no prepared entry: the journal alone names the destination, so this also works when the
// pending slot is empty.
SwitchResult recover_change(lib::App& app, const repository_access::ExclusiveRepositoryLease& lease) {
  auto file = selection_file(app);
  if (!file) return Failed(ChangeFailure::unavailable);
  auto journal = load_selection_journal(*file);
  if (!journal) return Failed(ChangeFailure::storage);
  if (!*journal) return Failed(ChangeFailure::changed);
  return activate_journal(app, lease, (*journal)->committed);
}

SwitchResult switch_worker(lib::App& app, std::string_view admitted_token, const std::optional<std::string>& id,
                           repository_access::ExclusiveRepositoryLease lease) {
  std::optional<repository_access::ExclusiveRepositoryLease> held(std::move(lease));
  if (!repository_access::ensure_context_unchanged(app, admitted_token)) return Failed(ChangeFailure::changed);
  // Declared after the lease so that it is destroyed first: it releases the lease, then wakes the
  // background cycles. The refusal above returns before it exists, so that path wakes nothing.
  ReleaseThenWake finish(app, held);
  return id ? confirm_change(app, *held, *id) : recover_change(app, *held);
}

std::expected<std::optional<std::string>, ChangeFailure> pending_change_path(lib::App& app) {
  auto file = selection_file(app);
  if (!file) return Failed(file.error());
  auto journal = load_selection_journal(*file);
  if (!journal) return Failed(ChangeFailure::storage);
  // An empty optional means that no change is journalled; a journal that cannot be read is a
  // storage failure instead.
  if (!*journal) return std::nullopt;
  return path_text((*journal)->committed.destination.path);
}

std::expected<ChangeOutcome, ChangeFailure> change_outcome(lib::App& app, std::string_view id) {
  auto lease = repository_access::read_lease(app);
  if (!lease) return Failed(ChangeFailure::unavailable);
  // A malformed id is refused before any file is read.
  if (!veltrix::read_uuid(id)) return Failed(ChangeFailure::changed);
  auto file = selection_file(app);
  if (!file) return Failed(file.error());
  auto recorded = load_outcome_record(*file);
  if (!recorded) return Failed(ChangeFailure::storage);
  if (*recorded && (*recorded)->committed.id == id) {
    auto pending = load_selection_journal(*file);
    if (!pending) return Failed(ChangeFailure::storage);
    // The flag is true while a journal still exists, so a recorded change can be reported as
    // selected with its activation unfinished.
    return Selected{path_text((*recorded)->committed.destination.path), pending->has_value()};
  }
  auto state = app.state<Pending>();
  if (!state) return Unknown{};
  // The slot stays locked while the file is read, so no prepare replaces the entry meanwhile.
  auto slot = state->slot.lock();
  if (!slot) return Failed(ChangeFailure::unavailable);
  const std::shared_ptr<const PendingEntry>& entry = **slot;
  if (!entry) return Unknown{};
  auto saved = selection::read_saved_selection(*file, true);
  if (!saved) return Failed(ChangeFailure::storage);
  // A denial needs proof: the slot holds this very id and the file still names the previous clone.
  // Anything less, such as a missing selection or an entry with another id, stays Unknown.
  if (entry->change.id == id && *saved && selection_is_previous(*entry, **saved)) return NotCommitted{};
  return Unknown{};
}

bool selection_is_previous(const PendingEntry& entry, const selection::SavedSelection& selection) {
  const selection::BoundClone& previous = entry.change.previous;
  // Path and identity must both match, so a different clone at the old path does not count as the
  // previous one. Nor does a selection that is pending or has no identity.
  return !selection.pending && path_identity::paths_refer_to_same_location(selection.path, previous.path) &&
         selection.identity && *selection.identity == previous.identity;
}

}  // namespace veltrix_lib::data_folder::switching
