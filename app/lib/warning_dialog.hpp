#pragma once
// The program's native warning box, for the moments without the web interface (a
// refused start, a diagnosis whose console did not open): a modal GTK message dialog
// without an owner window.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veltrix_lib::lib {

struct WarningDialog {
  std::string title;
  std::string primary;
  std::string secondary;  // empty: none
  // Button labels, left to right; empty: GTK's own Yes and No (indexes 0 and 1).
  std::vector<std::string> buttons;
  std::size_t default_button = 0;
};

struct DialogAnswer {
  bool displayed = false;             // false: no display could be opened
  std::optional<std::size_t> button;  // the index pressed; none when dismissed (Escape, close box)
};

// Shows `dialog` and waits for the answer. Without a display nothing is shown (and the
// process is not ended, as gtk_init would).
DialogAnswer show_warning_dialog(const WarningDialog& dialog);

}  // namespace veltrix_lib::lib
