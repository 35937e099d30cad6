#pragma once
// The hosting session's side of a data-folder switch: what activation resets so that no
// session work of the previous clone goes on against the next one.
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::session {

// Advances the session generation, so that session work waiting on the earlier one
// gives up, and clears the bound clone, identity and flags. Enters
// "reset_for_data_folder_switch" in the call record. Called with the runtime mutex and
// the session mutex held; cannot fail.
void reset_for_data_folder_switch(lib::App& app, PrRuntime& runtime, SessionState& session);

}  // namespace veltrix_lib::pr::session
