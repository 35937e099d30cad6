#pragma once
// The artifact's file outside the application: shown in the file manager, or placed on
// the clipboard as a copied file. Both read the workspace under its lock only to find
// the path, and reach the desktop after letting it go.
#include <expected>
#include <string>
#include <variant>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands {

// Opens the folder of the built-in context (contexts/global) or of a skill in the file
// manager, and shows every other artifact's file selected there; not gated, and the
// program started is not waited for. Fails with "workspace lock poisoned", the escape
// text of `artifact_disk_path`, or "launch the file manager: <error>".
std::expected<std::monostate, std::string> open_in_explorer(lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                            ipc::dto::ArtifactIdDto id);

// Places the artifact's file (a skill's folder) on the clipboard as one copied file.
// Fails with "workspace lock poisoned", the escape text, "open the clipboard: <why>",
// "empty the clipboard: <why>" or "copy <path> to the clipboard: <why>".
std::expected<std::monostate, std::string> copy_file(repository_access::RepositoryGuard repository, lib::App& app,
                                                     lib::State<ManagedWorkspace> workspace,
                                                     ipc::dto::ArtifactIdDto id);

}  // namespace veltrix_lib::commands
