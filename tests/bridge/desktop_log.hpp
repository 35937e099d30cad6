#pragma once
// The bridge's desktop: it has no window and runs on machines where nothing may open,
// so its launcher and clipboard only write to the log what they were asked to do and
// succeed, pretending every program is installed.
#include "platform/clipboard.hpp"
#include "platform/desktop_launch.hpp"

namespace veltrix_bridge {

veltrix::platform::DesktopLauncher logging_launcher();
veltrix::platform::Clipboard logging_clipboard();

}  // namespace veltrix_bridge
