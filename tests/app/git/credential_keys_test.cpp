/*
 * Checks that credential_line_matches finds a key in a line-by-line listing of configuration
 * names, comparing the prefix exactly and the variable after it without regard to letter case.
 */
#include "app/git/credential_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix_lib::commands::pr {
namespace {

TEST(CredentialKeys, ALineNamesTheKeyByPrefixLengthAndCaselessVariable) {
  const std::string prefix = "credential.https://ado.example.test/tfs/c/p/_git/r.";
  struct Case {
    std::string name;
    std::string listing;
    std::string variable;
    bool present;
  };
  // Git lists variable names in lower case but keeps the case of the URL part, so usehttppath has
  // to match useHttpPath while ADO must not match ado. The whole line counts: helpers is no match
  // for helper.
  const Case cases[] = {
      {"lower-cased variable", prefix + "username\n", "username", true},
      {"upper-case line", prefix + "USERNAME\n", "username", true},
      {"git's lower case for a camel-case key", prefix + "usehttppath\n", "useHttpPath", true},
      {"CRLF lines", "credential.helper\r\n" + prefix + "provider\r\n", "provider", true},
      {"a last line without LF", "credential.helper\n" + prefix + "helper", "helper", true},
      {"another variable", prefix + "username\n", "provider", false},
      {"a longer variable", prefix + "helpers\n", "helper", false},
      {"the prefix in another letter case",
       "credential.https://ADO.example.test/tfs/c/p/_git/r.username\n", "username", false},
      {"another origin", "credential.https://other.test/tfs/c/p/_git/r.username\n", "username", false},
      {"the bare helper key", "credential.helper\n", "helper", false},
      {"an empty listing", "", "helper", false},
  };
  for (const auto& [name, listing, variable, present] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(credential_line_matches(listing, prefix, prefix + variable), present);
  }
}

}  // namespace
}  // namespace veltrix_lib::commands::pr
