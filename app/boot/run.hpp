#pragma once
// The desktop application's run: what the executable does when no command-line switch
// picks a one-shot mode. It builds the generated context, claims the user's profile,
// configures the log, builds the application, runs the set-up hook and then the main
// loop until SIGINT or SIGTERM ends it.
#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/events.hpp"

namespace veltrix_lib::lib {

class App;

// The generated application context: so far the product's name, version and
// identifier; the window adds its configuration, assets and permission tables.
struct GeneratedContext {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

// Builds the context.
GeneratedContext generate_context();

// The set-up hook: `setup_application` for the executable, any other for a test. It
// sets the flag as its last step, which separates start failures from failures of the
// running application.
using SetupHook = std::function<std::expected<void, std::string>(
    App& app, const std::vector<events::EventType>& events, std::atomic<bool>& setup_finished)>;

struct RunOptions {
  // Lets a WebDriver session drive the window: the test executable only, never
  // `veltrix`.
  bool automation = false;
};

// Runs the application and returns the exit code. After set-up it opens the window
// "main" (app/shell/window.hpp) and runs the GTK main loop until the window ends.
// - 0 when the window ends (its destroy, a close nothing holds back, SIGINT or
//   SIGTERM), or when the profile is refused: no
//   profile folders, a pid lock or claim that fails (app/profile_instance.hpp); the
//   refusal box is then shown and no log is written;
// - 1 for a start failure: the log cannot be configured in `log_folder()`, or the hook
//   returns an error or throws before setting its flag, or there is no display for the
//   window; the log gets "Veltrix could not start: <text>" and the startFailed box is
//   shown;
// - 101 for a generated context that fails ("unable to create thread with 8MiB stack"
//   or a line on the standard error stream), and for every exception that escapes a
//   thread, the hook's after its flag included: the terminate handler installed here
//   ends the process with 101, never with an abort.
// The lock descriptors are close-on-exec, so no child keeps the profile claimed.
int run(const SetupHook& setup, const RunOptions& options = {});

}  // namespace veltrix_lib::lib
