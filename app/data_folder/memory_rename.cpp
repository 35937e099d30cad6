#include "app/data_folder/memory_rename.hpp"

namespace veltrix_lib::data_folder::memory_rename {

std::vector<MemoryMigrationRecord> run_migration(const std::filesystem::path&, fs::self_writes::RecentSelfWrites&) {
  return {};
}

void report_outcomes(lib::App&, const std::vector<MemoryMigrationRecord>&) {}

}  // namespace veltrix_lib::data_folder::memory_rename
