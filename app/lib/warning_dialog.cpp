/*
 * Builds a GTK message box from the caller's texts and labels, blocks in GTK's own loop until it
 * is answered, and translates the response code into a button index.
 */
#include "app/lib/warning_dialog.hpp"

#include <gtk/gtk.h>

namespace veltrix_lib::lib {

DialogAnswer show_warning_dialog(const WarningDialog& dialog) {
  // gtk_init would end the process without a display; this box must not.
  if (!gtk_init_check(nullptr, nullptr)) return {};
  const bool yes_no = dialog.buttons.empty();
  // The texts are passed as arguments of a fixed "%s" format, so a percent sign in them is
  // displayed instead of being read as a conversion.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                          yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_NONE, "%s", dialog.primary.c_str());
  if (!dialog.secondary.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", dialog.secondary.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  // Custom buttons answer with their index; GTK's dismissals are all negative.
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(box), dialog.buttons[i].c_str(), static_cast<gint>(i));
  }
  if (!yes_no) gtk_dialog_set_default_response(GTK_DIALOG(box), static_cast<gint>(dialog.default_button));
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();

  DialogAnswer answer{.displayed = true, .button = std::nullopt};
  if (yes_no) {
    if (response == GTK_RESPONSE_YES) answer.button = 0;
    if (response == GTK_RESPONSE_NO) answer.button = 1;
  } else if (response >= 0) {
    // With the labels {"Retry", "Quit"}, pressing Quit gives response 1 and so button 1, while
    // closing the box gives GTK_RESPONSE_DELETE_EVENT, -4, and `button` stays empty.
    answer.button = static_cast<std::size_t>(response);
  }
  return answer;
}

}  // namespace veltrix_lib::lib
