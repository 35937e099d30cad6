#pragma once
// The workspace as the application manages it, declared for the headers that only pass
// it on (its state and helpers: app/data/workspace_state.hpp).
#include "app/lib/concurrency.hpp"

namespace veltrix::workspace {
class Workspace;
}

namespace veltrix_lib::commands {

using ManagedWorkspace = lib::MarkedGuarded<veltrix::workspace::Workspace, lib::HeldLock::workspace>;

}  // namespace veltrix_lib::commands
