#pragma once
// The desktop clipboard through GTK: files are offered as "text/uri-list" and as
// "x-special/gnome-copied-files", the two forms file managers paste.
#include "platform/clipboard.hpp"

namespace veltrix_lib::lib {

// The clipboard of GTK's default display. Call it on the thread where GTK was
// initialised; that thread's main loop serves the offered files to other programs
// until one of them takes the clipboard. Fails at the open step with "no display"
// when GTK has no display, at the copy step with "the clipboard refused the data".
veltrix::platform::Clipboard gtk_clipboard();

}  // namespace veltrix_lib::lib
