#include "app/lib/gtk_clipboard.hpp"

#include <array>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace veltrix_lib::lib {
namespace {

using veltrix::platform::ClipboardFailure;
using veltrix::platform::ClipboardStep;

enum Target : guint { kUriList, kGnomeCopiedFiles };

// The clipboard owns one offer from a successful placing until GTK clears it.
struct Offer {
  std::string uri_list;
  std::string gnome_copied_files;
};

void serve(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer owner) {
  const auto* offer = static_cast<const Offer*>(owner);
  const std::string& bytes = target == kUriList ? offer->uri_list : offer->gnome_copied_files;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer owner) { delete static_cast<Offer*>(owner); }

std::expected<void, ClipboardFailure> place(const std::vector<std::string>& uris) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(ClipboardFailure{ClipboardStep::open, "no display"});
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  // GTK's entries take mutable names but never write them.
  const std::array<GtkTargetEntry, 2> targets{{
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles},
  }};
  auto* offer = new Offer{veltrix::platform::uri_list_text(uris), veltrix::platform::gnome_copied_files_text(uris)};
  // Taking ownership replaces the old content (GTK releases the earlier offer), so
  // there is no separate step that empties the clipboard.
  if (!gtk_clipboard_set_with_data(clipboard, targets.data(), targets.size(), serve, release, offer)) {
    delete offer;
    return std::unexpected(ClipboardFailure{ClipboardStep::copy, "the clipboard refused the data"});
  }
  // A clipboard manager may keep the files once the program has quit.
  gtk_clipboard_set_can_store(clipboard, targets.data(), targets.size());
  return {};
}

}  // namespace

veltrix::platform::Clipboard gtk_clipboard() { return veltrix::platform::Clipboard{place}; }

}  // namespace veltrix_lib::lib
