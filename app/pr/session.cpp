#include "app/pr/session.hpp"

#include "app/lib/call_record.hpp"

namespace veltrix_lib::pr::session {

void reset_for_data_folder_switch(lib::App& app, PrRuntime& runtime, SessionState& session) {
  ++runtime.session_generation;
  runtime.session_loaded = false;
  session = SessionState{};
  (void)lib::record_call(app, "reset_for_data_folder_switch");
}

}  // namespace veltrix_lib::pr::session
