/*
 * Shows why a start was refused, in the start-up language, waits for the answer and launches the
 * diagnosis process when the user accepts.
 */
#include "app/boot/startup_dialog.hpp"

#include <cstdio>
#include <string>

#include "app/lib/product.hpp"
#include "app/lib/profile_instance.hpp"
#include "app/lib/warning_dialog.hpp"
#include "app/triage/console.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::profile_instance {
namespace {

namespace platform = veltrix::platform;

constexpr std::string_view kLogTarget = "veltrix_lib::profile_instance";

}  // namespace

void show_startup_message(std::string_view text) {
  const std::string body = refusal_text(text, startup_language());
  const lib::DialogAnswer answer = lib::show_warning_dialog(
      {.title = std::string(lib::product::kName), .primary = body, .secondary = {}, .buttons = {}, .default_button = 0});
  if (!answer.displayed) {
    std::fprintf(stderr, "%s\n", body.c_str());
    return;
  }
  // Only button 0 goes on to the diagnosis; another answer, such as button 1, ends here. The
  // caller gets no result either way and picks the exit code itself.
  if (answer.button != 0) return;
  if (auto started = triage::spawn_triage_process(); !started) {
    platform::log_error(kLogTarget, "could not start the diagnosis: {}", started.error());
  }
}

}  // namespace veltrix_lib::profile_instance
