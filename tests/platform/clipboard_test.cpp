/*
 * Checks the two clipboard texts built from one URI list: the plain list ends each URI with CRLF
 * and is empty for no URIs, while the GNOME form starts with "copy" and puts a newline before each
 * URI.
 */
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

namespace veltrix::platform {
namespace {

TEST(ClipboardForms, ListEachUriInOrder) {
  struct Case {
    std::vector<std::string> uris;
    std::string uri_list;
    std::string gnome;
  };
  for (const Case& c : {
           Case{{}, "", "copy"},
           Case{{"file:///a"}, "file:///a\r\n", "copy\nfile:///a"},
           Case{{"file:///a%20b", "file:///c"}, "file:///a%20b\r\nfile:///c\r\n", "copy\nfile:///a%20b\nfile:///c"},
       }) {
    SCOPED_TRACE(c.uri_list);
    EXPECT_EQ(uri_list_text(c.uris), c.uri_list);
    EXPECT_EQ(gnome_copied_files_text(c.uris), c.gnome);
  }
}

}  // namespace
}  // namespace veltrix::platform
