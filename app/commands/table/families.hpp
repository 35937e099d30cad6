#pragma once
// The command table's rows, one file per command family (app/commands/table/*.cpp), so
// that no one file instantiates every command's protocol. The table lists the families
// in this order, each family's rows in its own order: together the order of the
// typed-binding export.
#include <span>

#include "app/ipc/command.hpp"

namespace veltrix_lib::ipc {

std::span<const CommandEntry> repository_rows();
std::span<const CommandEntry> artifacts_rows();
std::span<const CommandEntry> side_files_rows();
std::span<const CommandEntry> sync_rows();
std::span<const CommandEntry> data_folder_rows();
std::span<const CommandEntry> origins_rows();
std::span<const CommandEntry> accounts_rows();
std::span<const CommandEntry> pull_requests_rows();
std::span<const CommandEntry> publishable_rows();
std::span<const CommandEntry> workflow_types_rows();
std::span<const CommandEntry> application_rows();

}  // namespace veltrix_lib::ipc
