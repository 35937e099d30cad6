// veltrix-test-window [--automation ...]
//
// The desktop application with WebDriver automation allowed, for the window's journey
// tests: the same set-up and window as `veltrix`, driven by WebKitWebDriver, which
// starts it with arguments of its own. Never installed; `veltrix` never allows
// automation.
#include <cstdio>
#include <memory>

#include <gtk/gtk.h>

#include "app/lib/app.hpp"
#include "app/lib/setup.hpp"
#include "app/shell/window.hpp"
#include "platform/log.hpp"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "veltrix-test-window: no display\n");
    return 1;
  }
  if (auto folder = veltrix_lib::lib::log_folder()) {
    if (auto configured = veltrix::platform::configure_log({.folder = *folder}); !configured) {
      std::fprintf(stderr, "veltrix-test-window: %s\n", configured.error().c_str());
      return 1;
    }
  }
  auto relay = std::make_shared<veltrix_lib::shell::EventRelay>();
  veltrix_lib::lib::AppOptions options;
  options.event_sink = relay->sink();
  veltrix_lib::lib::App app(std::move(options));
  if (auto set_up = veltrix_lib::lib::setup_application(app, veltrix_lib::lib::application_events()); !set_up) {
    std::fprintf(stderr, "Veltrix could not start: %s\n", set_up.error().c_str());
    return 1;
  }
  auto ran = veltrix_lib::shell::run_main_window(app, relay, {.automation = true});
  veltrix::platform::shutdown_log();
  if (!ran) {
    std::fprintf(stderr, "Veltrix could not start: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}
