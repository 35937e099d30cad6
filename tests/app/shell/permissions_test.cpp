// The access table of the window "main".
#include <algorithm>

#include <gtest/gtest.h>

#include "app/shell/permissions.hpp"

namespace veltrix_lib::shell {
namespace {

TEST(AccessTable, HoldsTheGrantedKeysInByteOrderWithTheirGrants) {
  const auto& table = access_table();
  // The totals fit together: 117 keys with one grant and two keys with two grants make 119 entries
  // and 121 grants. Granting a new command therefore changes both numbers.
  EXPECT_EQ(table.size(), 119u);
  std::size_t grants = 0;
  for (const AccessEntry& entry : table) grants += entry.grants;
  EXPECT_EQ(grants, 121u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const AccessEntry& a, const AccessEntry& b) { return a.key < b.key; }));
  for (const AccessEntry& entry : table) {
    SCOPED_TRACE(entry.key);
    const bool doubled = entry.key == "plugin:window|internal_toggle_maximize" || entry.key == "plugin:window|is_maximized";
    EXPECT_EQ(entry.grants, doubled ? 2u : 1u);
  }
}

TEST(AccessTable, AllowsExactlyTheGrantedCommandsToTheMainWindow) {
  struct Case {
    std::string_view key;
    bool allowed;
  };
  // A plug-in is not allowed as a whole: dialog|open passes while dialog|save does not. The last
  // three cases are near misses: another case, a trailing space, and a command name without the
  // plug-in prefix, which this table does not hold.
  for (auto [key, allowed] : {
           Case{"plugin:dialog|message", false}, Case{"plugin:dialog|save", false},
           Case{"plugin:updater|download_and_install", false}, Case{"plugin:shell|execute", false},
           Case{"plugin:window|set_title", false}, Case{"plugin:window|show", false},
           Case{"plugin:dialog|open", true}, Case{"plugin:updater|check", true}, Case{"plugin:store|save", true},
           Case{"plugin:window|is_maximized", true}, Case{"plugin:window|start_dragging", true},
           Case{"plugin:resources|close", true}, Case{"plugin:app|version", true},
           Case{"plugin:Store|save", false}, Case{"plugin:store|save ", false}, Case{"repository_context", false},
       }) {
    SCOPED_TRACE(key);
    EXPECT_EQ(command_allowed(key, "main"), allowed);
  }
}

TEST(AccessTable, RefusesEveryKeyToAnyOtherWindow) {
  // The key is one that "main" may call, so only the window label can cause the refusal. Labels
  // must match in full and in case, and an empty label gets nothing.
  for (std::string_view window : {"", "Main", "main2", "other"}) {
    SCOPED_TRACE(window);
    EXPECT_FALSE(command_allowed("plugin:app|version", window));
  }
  EXPECT_EQ(not_allowed_text("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
}

}  // namespace
}  // namespace veltrix_lib::shell
