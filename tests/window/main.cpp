// veltrix-test-window [arguments of WebKitWebDriver's]
//
// The desktop application with WebDriver automation allowed, for the window's journey
// tests: the same run, set-up and window as `veltrix`, driven by WebKitWebDriver,
// whose arguments it ignores. Never installed; `veltrix` never allows automation.
#include "app/boot/run.hpp"
#include "app/boot/setup.hpp"

int main() { return veltrix_lib::lib::run(veltrix_lib::lib::setup_application, {.automation = true}); }
