#pragma once
// The boot-recovery flag: process-wide managed state, true while the boot needs
// recovery. While it is set, the repository gate refuses ordinary commands with
// "recovery". The set-up step, the admissions that find the mounted clone changed and
// the data-folder checks set it; only a successful activation of a data folder clears
// it.
#include <atomic>
#include <filesystem>

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::ipc::dto::data_folder {
struct DataFolderBootDto;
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

// Which of three situations the interface starts in, from the selection `file` (a
// pending change allowed), the data root of the mounted workspace (empty: nothing
// mounted) and the recovery flag. Nothing selected is `unselected`, unless a clone is
// mounted or the flag is set (`missing_selection`); a selection whose clone does not
// check out, or that names another folder than the mounted one, needs recovery; else
// `selected`, `mounted` only when the clone is mounted, the flag clear and no change
// pending. Reads, never writes.
ipc::dto::data_folder::DataFolderBootDto boot_state(const std::filesystem::path& file,
                                                    const std::filesystem::path& mounted_root, bool recovery_flag);

}  // namespace veltrix_lib::data_folder::boot
