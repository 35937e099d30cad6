#pragma once
// The boot-recovery flag: process-wide managed state, true while the boot needs
// recovery. While it is set, the repository gate refuses ordinary commands with
// "recovery". The set-up step, the admissions that find the mounted clone changed and
// the data-folder checks set it; only a successful activation of a data folder clears
// it.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::repository_access {
class ExclusiveRepositoryLease;
}

namespace veltrix_lib::data_folder::boot {

class BootRecovery {
 public:
  explicit BootRecovery(bool needed = false) : needed_(needed) {}
  bool is_set() const { return needed_.load(); }
  void set() { needed_.store(true); }
  void clear() { needed_.store(false); }

 private:
  std::atomic<bool> needed_;
};

// Whether the managed flag is set; a flag that is not managed yet counts as not set.
bool boot_needs_recovery(lib::App& app);
// Sets the managed flag; does nothing while none is managed.
void mark_boot_recovery(lib::App& app);

// What publishing the workflow-type catalog of a clone needs, prepared by the
// withdrawal of the previous one. Empty until the companion catalog is built.
struct CatalogPreparation {};

// Withdraws the workflow-type catalog published for a previous data folder, under the
// gate's exclusive lease. Not built yet: enters "withdraw_previous_catalog" in the
// call record and fails with the text made for it there.
std::expected<CatalogPreparation, std::string> withdraw_previous_catalog(
    lib::App& app, const repository_access::ExclusiveRepositoryLease& lease);

// Publishes the workflow-type catalog of the clone at `clone`. Not built yet: enters
// "republish_workflow_types" in the call record and fails with the text made for it.
std::expected<void, std::string> republish_workflow_types(lib::App& app, const CatalogPreparation& preparation,
                                                          const std::filesystem::path& clone);

}  // namespace veltrix_lib::data_folder::boot
