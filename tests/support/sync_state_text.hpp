#pragma once
// The stored sync state read back as one text, for tests that check what a run left.
#include <filesystem>
#include <string>

namespace veltrix::testing {

// "sync-state.json" with each target's record name replaced by the records of its file
// in the "sync-state" folder beside it: the whole state in one text, pretty-printed as
// the state file is. Empty when there is no file; a file or record that does not read
// fails the test and answers what was read.
std::string sync_state_text(const std::filesystem::path& state_file);

// Copies the stored sync state, the state file and its folder of target records, into
// `folder` under the same names, as a crash would leave them to the next start.
void copy_sync_state(const std::filesystem::path& state_file, const std::filesystem::path& folder);

}  // namespace veltrix::testing
