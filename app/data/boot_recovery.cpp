/*
 * Both functions look the flag up in the app's managed state at each call and tolerate its
 * absence.
 */
#include "app/data/boot_recovery.hpp"

#include "app/lib/app.hpp"

namespace veltrix_lib::data_folder::boot {

bool boot_needs_recovery(lib::App& app) {
  auto flag = app.state<BootRecovery>();
  return flag && flag->is_set();
}

void mark_boot_recovery(lib::App& app) {
  if (auto flag = app.state<BootRecovery>()) flag->set();
}

}  // namespace veltrix_lib::data_folder::boot
