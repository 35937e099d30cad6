#pragma once
// The boot-recovery flag: process-wide managed state, true while the boot needs
// recovery. While it is set, the repository gate refuses ordinary commands with
// "recovery". The set-up step, the admissions that find the mounted clone changed and
// the data-folder checks set it; only a successful activation of a data folder clears
// it.
#include <atomic>

namespace veltrix_lib::lib {
class App;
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

}  // namespace veltrix_lib::data_folder::boot
