#pragma once
// The access table of the page's plug-in commands: exactly the commands that the
// capability of the window "main" grants, each keyed "plugin:<plug-in>|<command>".
// The application's own commands are outside it. Derived once from the capability's
// permission sets, keys in byte order, each with the number of grants naming it (a
// second grant changes nothing about access).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::shell {

// The only window of the application, and the only pattern the table grants to.
inline constexpr std::string_view kMainWindow = "main";

struct AccessEntry {
  std::string key;
  std::size_t grants = 0;
};

// The 119 allowed keys in byte order.
const std::vector<AccessEntry>& access_table();

// True when `key` is in the table and granted to the window labelled `window`.
bool command_allowed(std::string_view key, std::string_view window);

// "Command <key> not allowed by ACL", the page's failure for any other plug-in call.
std::string not_allowed_text(std::string_view key);

}  // namespace veltrix_lib::shell
