#pragma once
// The legacy memory migration: memories used to be files named `CLAUDE.md` and are now
// `AGENTS.md`. A run renames each legacy memory under a context's `memories` folder,
// removes those whose whole text is the link "@AGENTS.md" (with their entry of
// `memory-meta.yaml` and the folders left empty), leaves those with an `AGENTS.md`
// beside them, and reports every file as a sync event. It moves and removes the user's
// files, so everything it touches is opened beneath the data root without following a
// link, and a file it cannot handle stays exactly as it was, for the next run.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fs/self_writes.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::ipc::dto::sync_events {
enum class MemoryMigrationOutcome : std::uint8_t;  // app/ipc/dto/sync_events.hpp
}

namespace veltrix_lib::data_folder::memory_rename {

using ipc::dto::sync_events::MemoryMigrationOutcome;

// What happened, or is to happen, to one legacy file. In a plan, renamed, dropped and
// skipped mean to be renamed, removed and left.
struct MemoryMigrationRecord {
  std::string path;                  // relative to the data folder, "/" between components
  std::optional<std::string> error;  // present exactly when the outcome is failed
  MemoryMigrationOutcome outcome{};
  bool operator==(const MemoryMigrationRecord&) const = default;
};

// Whether the open folder `folder` holds an entry (of any type) whose name is
// "agents.md" under ASCII case folding. Fails with the listing's error text.
std::expected<bool, std::string> agents_md_beside(int folder);

// The planned outcome of the legacy file "CLAUDE.md" in the open folder `folder`:
// dropped for the link-only text, skipped with an `AGENTS.md` beside it, else renamed.
// Fails with the read's text, also for a file that is not regular or not UTF-8.
std::expected<MemoryMigrationOutcome, std::string> is_pointer_only_file(int folder);

// The plan for the data folder `root`: one record per `CLAUDE.md` under
// `contexts/<slug>/memories/` (a `memories` link counts as no folder; links below are
// skipped), or a failed record per folder that could not be listed; sorted by the bytes
// of the path. Reads, never writes.
std::vector<MemoryMigrationRecord> migrate_legacy_memories(const std::filesystem::path& root);

// Carries out one planned record and answers its final one. Skipped and failed records
// come back unchanged. The record's folder is opened again from `root` without
// following links; every path is recorded in `self_writes` before it is touched. A
// rename never replaces an `AGENTS.md`; a removal removes only the inode that was read
// while it still holds the link; a failure leaves the file (and `memory-meta.yaml`) as
// they were.
MemoryMigrationRecord migrate_one_memory(const std::filesystem::path& root, const MemoryMigrationRecord& planned,
                                         fs::self_writes::RecentSelfWrites& self_writes);

// A migration run: the plan, then each record carried out in plan order.
std::vector<MemoryMigrationRecord> run_migration(const std::filesystem::path& root,
                                                 fs::self_writes::RecentSelfWrites& self_writes);

// The run of the pull flow, after a pull of main.
std::vector<MemoryMigrationRecord> migrate_legacy_memories_for_pr(const std::filesystem::path& root,
                                                                  fs::self_writes::RecentSelfWrites& self_writes);

// The renamed-paths map: for each renamed record, its path to the same path ending in
// "AGENTS.md", ordered by the old path's bytes.
std::map<std::string, std::string> sorted_outcome_paths(const std::vector<MemoryMigrationRecord>& records);

// Reports the final records of a run: the dropped ones are added to the removed link
// memories of the sync runtime's profile folder (skipped silently without a usable
// runtime), each failure is logged as a warning, and the records go out, in order, as
// one batch of "memory_migrated" sync events through `sync::log::log_and_emit_all`,
// whose failure is ignored.
void report_outcomes(lib::App& app, const std::vector<MemoryMigrationRecord>& records);

// For tests: the places where a run can be observed between its steps.
enum class MigrationStep {
  before_rename,      // re-checked, about to rename
  before_removal,     // re-checked (and pruned), about to move the link file aside
  before_meta_write,  // `memory-meta.yaml` read and pruned in memory, about to re-read it
};
// Called with the step and the record's path; an empty function removes the hook.
// Process-wide; not for concurrent runs.
void set_step_hook(std::function<void(MigrationStep, std::string_view path)> hook);

}  // namespace veltrix_lib::data_folder::memory_rename
