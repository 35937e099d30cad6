// The GTK clipboard on a private X server: what it offers is read back, target by
// target, over a second connection to the server, as another program would ask.
#include "app/lib/gtk_clipboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "app/lib/desktop.hpp"
#include "support/scoped_env.hpp"
#include "support/xvfb.hpp"

namespace veltrix_lib::lib {
namespace {

using veltrix::platform::ClipboardFailure;
using veltrix::platform::ClipboardStep;
using Placed = std::expected<void, ClipboardFailure>;

// The bytes the clipboard gives for `target`, or none when it offers nothing there.
std::optional<std::string> read_target(GtkClipboard* clipboard, const char* target) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (data == nullptr) return std::nullopt;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  std::optional<std::string> out;
  if (length >= 0) out.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gtk_selection_data_free(data);
  return out;
}

TEST(GtkClipboard, OffersTheFilesAsAUriListAndAsCopiedFiles) {
  auto server = veltrix::testing::Xvfb::start();
  if (!server) GTEST_SKIP() << "no X server for the clipboard: " << server.error();
  veltrix::testing::ScopedEnv env;
  env.set("DISPLAY", (*server)->display());
  env.set("GDK_BACKEND", "x11");
  env.set("NO_AT_BRIDGE", "1");  // no accessibility bus to look for
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // GTK leaves the process when the server goes first, so both connections close before.
  using Connection = std::unique_ptr<GdkDisplay, decltype(&gdk_display_close)>;
  Connection owner(gdk_display_get_default(), gdk_display_close);
  ASSERT_NE(owner, nullptr);
  Connection reader(gdk_display_open((*server)->display().c_str()), gdk_display_close);
  ASSERT_NE(reader, nullptr);
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(reader.get(), GDK_SELECTION_CLIPBOARD);
  veltrix::platform::Clipboard placing = gtk_clipboard();

  const std::string skill = file_uri("/data/contexts/t/skills/s");
  const std::string named = file_uri("/data/contents/caf\xc3\xa9 1.md");
  ASSERT_EQ(placing.place_file_uris({"file:///earlier"}), Placed());
  ASSERT_EQ(placing.place_file_uris({skill, named}), Placed());  // replaces the earlier files
  struct Case {
    const char* target;
    std::optional<std::string> bytes;
  };
  for (const Case& c : {
           Case{"text/uri-list", "file:///data/contexts/t/skills/s\r\nfile:///data/contents/caf%C3%A9%201.md\r\n"},
           Case{"x-special/gnome-copied-files",
                "copy\nfile:///data/contexts/t/skills/s\nfile:///data/contents/caf%C3%A9%201.md"},
           Case{"UTF8_STRING", std::nullopt},
       }) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(read_target(clipboard, c.target), c.bytes);
  }

  reader.reset();
  owner.reset();
  EXPECT_EQ(placing.place_file_uris({skill}), Placed(std::unexpected(ClipboardFailure{ClipboardStep::open, "no display"})));
}

}  // namespace
}  // namespace veltrix_lib::lib
