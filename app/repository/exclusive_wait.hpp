#pragma once
// What exclusive repository work asks of the pull-request side, which lies above the
// gate: before an exclusive request waits, running pull-request work is told to stop,
// and once the lease is granted a sign-in nobody has claimed is withdrawn. The
// pull-request runtime registers both as its library is loaded; unregistered (no
// pull-request side in the program), neither does anything.
namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::repository_access {

struct ExclusiveWaitHooks {
  void (*before_wait)(lib::App& app) = nullptr;  // the request is queued and about to wait
  void (*granted)(lib::App& app) = nullptr;      // the lease is held, waited for or not
};

// Replaces the hooks. Called during static initialisation, before any thread asks.
void set_exclusive_wait_hooks(ExclusiveWaitHooks hooks);

}  // namespace veltrix_lib::repository_access
