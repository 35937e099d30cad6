#pragma once
// The start-up's and activation's check of which clone to mount, the commit of a
// change once its destination is mounted, and the activation that mounts a clone into
// the running process. The journal they read and commit is in
// `app/data/selection_journal.hpp`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/managed_workspace.hpp"
#include "app/data/selection.hpp"
#include "app/data/selection_journal.hpp"
#include "app/lib/app.hpp"
#include "app/saved_state/store.hpp"
#include "app/sync/managed_runtime.hpp"
#include "core/json/value.hpp"

// Declared, not included: most includers only read the journal.
namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::repository_access {
class ExclusiveRepositoryLease;
}
namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}
namespace veltrix_lib::watcher::notify {
class WatcherHandle;
}

namespace veltrix_lib::data_folder::switching {

// Which clone to mount: the selection of `file` (a pending change is
// `ActivationPending`) with the identity of the clone on disk, read twice. A legacy
// selection gets that identity written (`Storage` when that fails); a recorded one
// must equal it (`CloneChanged`). None when nothing is selected.
std::expected<std::optional<selection::BoundClone>, selection::SelectionError> check_pending_selection(
    const std::filesystem::path& file);

// Commits the change `committed` once its destination is mounted: the destination clone
// must be the one on disk, and, in one store transaction, `file` must hold a selection
// and a journal with the same committed part (paths compared as paths; the status does
// not matter, so a commit can be repeated). The journal's status becomes "active";
// every other member and key is kept. Fails with "Could not verify the physical data
// clone", "The saved data clone was replaced", the store's and the saved-state kinds'
// texts, "Missing repository selection", "Missing repository change", "Invalid
// repository change" (a "replacement" that is not an object), "The repository change
// was superseded" or the clone check's display text; nothing is written then.
std::expected<void, std::string> save_verified_selection(const std::filesystem::path& file,
                                                         const Committed& committed);

// The managed state an activation rebuilds, shared with the application.
struct ActivationState {
  std::shared_ptr<commands::ManagedWorkspace> workspace;
  std::shared_ptr<veltrix::platform::Guarded<std::optional<watcher::notify::WatcherHandle>>> watcher_slot;
  std::shared_ptr<sync::ManagedSyncRuntime> sync_runtime;
  std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes;
};

// The application's managed `ActivationState`; throws std::logic_error when set-up has
// not placed it, a program fault.
ActivationState managed_activation_state(lib::App& app);

// Mounts the data folder `data_root` into the running process, in a fixed order:
// re-checks the saved selection when the boot-recovery flag was raised already and
// there is no journal, finds the clone to record (a failure there changes nothing),
// advances the repository-context generation when there is no journal, raises the flag, holds the pull-request write
// guards and session and resets the session, migrates legacy memories, loads the new
// workspace, withdraws the previous catalog, rebuilds the sync runtime, installs the
// workspace, replaces the file watcher, records the mounted clone, republishes the
// catalog, commits `journal`, starts the background work that is not running yet and
// clears the flag. The caller holds the gate exclusively (`lease`, not inspected) and,
// with a journal, has advanced the repository-context generation. Fails with the first failing step's text;
// what happened before stays in effect and the flag stays raised. The session and the
// write guards are released last. Blocking.
std::expected<void, std::string> activate_data_folder(lib::App& app,
                                                      const repository_access::ExclusiveRepositoryLease& lease,
                                                      const ActivationState& state,
                                                      const std::filesystem::path& data_root,
                                                      const std::optional<Committed>& journal);

// The blocking body of a remount: unless the repository-context token changed since
// `admitted_token` was taken ("The repository context changed before activation"),
// activates `data_root` without a journal (a refused folder keeps the token). Then, whatever
// happened (also when it throws), releases `lease` and wakes the background cycles.
std::expected<void, std::string> remount_worker(lib::App& app, std::string_view admitted_token,
                                                const std::filesystem::path& data_root,
                                                repository_access::ExclusiveRepositoryLease lease);

// Signals the sync poller's and then the pull-request poller's wake-up, skipping a
// runtime that is not managed or whose lock is poisoned.
void wake_background_cycles(lib::App& app);

}  // namespace veltrix_lib::data_folder::switching
