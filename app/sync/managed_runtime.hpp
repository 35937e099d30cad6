#pragma once
// The sync runtime as the application manages it, declared for the headers that only
// pass it on (the runtime itself: app/sync/runtime.hpp).
#include "app/lib/concurrency.hpp"

namespace veltrix_lib::sync {

struct SyncRuntime;
using ManagedSyncRuntime = lib::MarkedGuarded<SyncRuntime, lib::HeldLock::sync_runtime>;

}  // namespace veltrix_lib::sync
