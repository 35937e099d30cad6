#pragma once
// The legacy memory migration: renaming the `CLAUDE.md` memories of a data folder to
// `AGENTS.md`, removing the link-only ones, and reporting each file. Only its shape is
// here so far: the run finds nothing to do and the report has nothing to say, so a
// boot with legacy memories leaves them as they are.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/fs/self_writes.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::data_folder::memory_rename {

enum class MemoryMigrationOutcome { renamed, dropped, skipped, failed };

// What happened, or is to happen, to one legacy file.
struct MemoryMigrationRecord {
  std::string path;                  // relative to the data folder, "/" between components
  std::optional<std::string> error;  // present exactly when the outcome is `failed`
  MemoryMigrationOutcome outcome = MemoryMigrationOutcome::skipped;
  bool operator==(const MemoryMigrationRecord&) const = default;
};

// The migration run on the data folder at `root`: the plan, then each planned record
// carried out in order, recording what it touches in `self_writes`. For now the plan
// holds no records, so the run answers an empty list and touches nothing.
std::vector<MemoryMigrationRecord> run_migration(const std::filesystem::path& root,
                                                 fs::self_writes::RecentSelfWrites& self_writes);

// Reports the final records of a run (the count of removed link memories, a warning
// per failure, one sync event each). For now it does nothing.
void report_outcomes(lib::App& app, const std::vector<MemoryMigrationRecord>& records);

}  // namespace veltrix_lib::data_folder::memory_rename
