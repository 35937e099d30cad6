#include "app/boot/run.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/boot/setup.hpp"
#include "app/boot/startup_dialog.hpp"
#include "app/lib/app.hpp"
#include "app/lib/product.hpp"
#include "app/lib/profile_instance.hpp"
#include "app/lib/runtime.hpp"
#include "app/shell/window.hpp"
#include "app/update_install/install.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::lib {
namespace {

namespace platform = veltrix::platform;

constexpr std::size_t kContextStack = 8388608;

// An exception that escapes any thread ends the process as an unhandled failure, with
// its text on the standard error stream, instead of the abort std::terminate gives.
[[noreturn]] void end_unhandled() {
  std::string text = "an unhandled failure";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (...) {
      text = current_exception_text();
    }
  }
  std::fprintf(stderr, "veltrix: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<GeneratedContext> context;
  std::string failure;
};

void* build_context(void* job_pointer) {
  auto* job = static_cast<ContextJob*>(job_pointer);
  try {
    job->context = generate_context();
  } catch (...) {
    job->failure = current_exception_text();
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack, as the window's
// context needs; fails with the exit code.
std::expected<GeneratedContext, int> build_context_on_large_stack() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStack) != 0) {
    std::fprintf(stderr, "veltrix: unable to create thread with 8MiB stack\n");
    return std::unexpected(101);
  }
  ContextJob job;
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "veltrix: unable to create thread with 8MiB stack\n");
    return std::unexpected(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "veltrix: the generated context failed during creation: %s\n", job.failure.c_str());
    return std::unexpected(101);
  }
  return *job.context;
}

// A signal taken during set-up is dispatched once the window's loop runs, and ends it.
gboolean quit_on_signal(gpointer loop) {
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
  }
  return G_SOURCE_CONTINUE;
}

// SIGINT and SIGTERM end the main loop while they are installed; removing them gives
// both signals their default action back.
class StopSignals {
 public:
  explicit StopSignals(GMainLoop* loop)
      : interrupt_(g_unix_signal_add(SIGINT, &quit_on_signal, loop)),
        terminate_(g_unix_signal_add(SIGTERM, &quit_on_signal, loop)) {}
  ~StopSignals() { remove(); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void remove() {
    if (interrupt_ != 0) g_source_remove(interrupt_);
    if (terminate_ != 0) g_source_remove(terminate_);
    interrupt_ = terminate_ = 0;
  }

 private:
  guint interrupt_;
  guint terminate_;
};

// Logs the start failure and shows the startFailed box; the exit code.
int start_failed(std::string_view text, StopSignals& signals) {
  platform::log_error("veltrix_lib", "Veltrix could not start: {}", text);
  platform::shutdown_log();
  // The box waits for the user; a signal then ends the process as usual.
  signals.remove();
  profile_instance::show_startup_message(profile_instance::startup_message("startFailed"));
  return 1;
}

}  // namespace

GeneratedContext generate_context() { return {product::kName, product::kVersion, product::kIdentifier}; }

int run(const SetupHook& setup, const RunOptions& options) {
  std::set_terminate(&end_unhandled);
  auto context = build_context_on_large_stack();
  if (!context) return context.error();

  namespace instance = profile_instance;
  auto folders = instance::profile_folder_path();
  if (!folders) {
    instance::show_startup_message(instance::startup_message("unavailable"));
    return 0;
  }
  auto pid_lock = instance::open_pid_lock(folders->profile);
  if (!pid_lock) {
    instance::show_startup_message(instance::startup_message("unavailable"));
    return 0;
  }
  auto profile_lock = instance::acquire_profile_lock(folders->profile);
  if (!profile_lock) {
    instance::show_startup_message(instance::startup_message(instance::catalogue_key(profile_lock.error())));
    return 0;
  }

  const std::unique_ptr<GMainLoop, void (*)(GMainLoop*)> loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  StopSignals signals(loop.get());
  // Only a claimed profile gets a log, so a refused start leaves no trace.
  if (auto configured = platform::configure_log({.folder = folders->local / "logs"}); !configured) {
    return start_failed("start the log in " + (folders->local / "logs").string() + ": " + configured.error(), signals);
  }

  std::atomic<bool> setup_finished{false};
  // Events reach the window once it exists; until then they go nowhere.
  auto relay = std::make_shared<shell::EventRelay>();
  std::optional<App> app;
  AppOptions app_options;
  app_options.event_sink = relay->sink();
  app.emplace(std::move(app_options));
  try {
    if (auto set_up = setup(*app, application_events(), setup_finished); !set_up) {
      return start_failed(set_up.error(), signals);
    }
  } catch (...) {
    if (setup_finished.load()) throw;
    return start_failed(current_exception_text(), signals);
  }

  // An update's relaunch first lets the page receive the events sent so far.
  update_install::settings(*app)->drain_events = [relay](std::chrono::milliseconds limit) { relay->drain(limit); };

  // The window is made after set-up; GTK needs a display for it.
  if (!gtk_init_check(nullptr, nullptr)) {
    return start_failed("no display: GTK could not open the display named by DISPLAY or WAYLAND_DISPLAY", signals);
  }
  auto ran = shell::run_main_window(*app, relay, {.automation = options.automation});
  if (!ran) return start_failed(ran.error(), signals);
  app.reset();
  platform::shutdown_log();
  return 0;
}

}  // namespace veltrix_lib::lib
