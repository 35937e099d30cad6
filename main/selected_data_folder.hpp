#pragma once
// The command-line mode "--selected-data-folder": another program asks, without
// starting the application, which data folder the user selected and which agent
// instruction files it holds. The selection is checked as strictly as the application
// checks it; nothing is created or changed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrix_main {

struct SelectedDataFolder {
  std::filesystem::path path;                       // canonical, links resolved
  std::vector<std::filesystem::path> instructions;  // AGENTS.md, then CLAUDE.md; never empty
};

// The checks on the profile folder `profile`: a saved selection (a pending change
// reported, not refused) with a clone identity that still holds, `contexts` and `.git`
// as directories, its canonical path, and the instruction files with content. Each
// file is opened beneath the folder, following only links that stay inside it,
// non-blocking and as a regular file; a missing one is skipped. Fails with one of the
// mode's reasons, such as "No VelData repository is selected in Veltrix".
std::expected<SelectedDataFolder, std::string> resolve_selected_data_folder(const std::filesystem::path& profile);

// The mode: one compact JSON object and one line feed on the standard output,
// {"path":…,"instructions":[…]} (exit code 0) or {"reason":…} (exit code 1); nothing on
// the standard error. A failed write, or a path that is not UTF-8 (the answer then
// stops before that value), is exit code 1.
std::uint32_t print_selected_data_folder();

}  // namespace veltrix_main
