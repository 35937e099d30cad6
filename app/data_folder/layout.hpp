#pragma once
// The data folder's layout: the scaffold that gives a clone its standard folders and
// seed files, and the load of a selected clone into a workspace (what lies under
// `contexts` is app/data_folder/contexts.hpp). Every read and write goes beneath the data
// root without following a link below it (a committed `contents -> ~/.ssh` must not
// lead the scaffold out of the clone); the root itself may be a link.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data_folder/memory_rename.hpp"
#include "app/fs/self_writes.hpp"
#include "platform/system_error.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::data_folder {

// Creates what is missing of the layout beneath `root`: the folders `contents`,
// `prompts`, `flows` and `contexts/global/{skills,commands,agents,memories}`, then the
// seeds `contents/README.md`, `prompts/README.md`, `flows/README.md`,
// `contexts/README.md`, `contexts/global/README.md` and `.gitattributes`, in that order.
// A folder counts only when it is a directory itself: a file or a link in its place
// ends the scaffold with ENOTDIR ("Not a directory"). A seed is created exclusively
// and never through a link; any existing entry of its name, a dangling link included,
// is left as it is. Fails with the first error; what was made before stays.
std::expected<void, veltrix::platform::SystemError> scaffold_data_folder(const std::filesystem::path& root);

// Runs between the scaffold and the scan: what the scan is to tell of the folders it
// meets (app/watcher/notify.hpp plants its watches so), or null; its failure ends the
// load with its text.
using BeforeScan = std::function<std::expected<veltrix::workspace::FolderVisits*, std::string>()>;

// The workspace of the data folder `root`, scaffolded first unless `selection_file`
// holds a change journal (pending or active), then `before_scan` when given. Fails with
// the saved-state kind's text, or with the system error's text of the scaffold or the
// scan.
std::expected<veltrix::workspace::Workspace, std::string> scaffold_and_scan(const std::filesystem::path& selection_file,
                                                                            const std::filesystem::path& root,
                                                                            const BeforeScan& before_scan = {});

// What the set-up lends the load of the selected clone.
struct LoadContext {
  std::filesystem::path profile_folder;
  fs::self_writes::RecentSelfWrites& self_writes;                // outlives the load
  std::vector<memory_rename::MemoryMigrationRecord>& outcomes;  // replaced by the migration's
};

// The selected clone `folder` loaded at start-up: its legacy memories migrated (the
// outcomes go to `context.outcomes`, to be reported once the state is placed), then
// `scaffold_and_scan` with the profile's "data-folder.json" and `before_scan`.
std::expected<veltrix::workspace::Workspace, std::string> load_selected_workspace(const LoadContext& context,
                                                                                  const std::filesystem::path& folder,
                                                                                  const BeforeScan& before_scan = {});

}  // namespace veltrix_lib::data_folder
