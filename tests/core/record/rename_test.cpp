// The rename rules that turn declared names into wire names, and the command
// arguments' camelCase keys, which the dispatcher and the interface's bindings share.
#include "core/record/rename.hpp"

#include <gtest/gtest.h>

namespace veltrix::record {
namespace {

TEST(RenameRules, FieldNames) {
  struct Case {
    RenameRule rule;
    std::string_view declared;
    std::string_view wire;
  };
  for (const Case& c : {Case{RenameRule::camel_case, "repo_root", "repoRoot"},
                        Case{RenameRule::camel_case, "expected_mtime_ms", "expectedMtimeMs"},
                        Case{RenameRule::camel_case, "on_progress", "onProgress"},
                        Case{RenameRule::camel_case, "_repository", "repository"},
                        Case{RenameRule::camel_case, "__inspection", "inspection"},
                        Case{RenameRule::camel_case, "divider", "divider"},
                        Case{RenameRule::kebab_case, "last_navigated", "last-navigated"},
                        Case{RenameRule::snake_case, "last_navigated", "last_navigated"},
                        Case{RenameRule::none, "_repository", "_repository"}}) {
    SCOPED_TRACE(c.declared);
    EXPECT_EQ(rename_field(c.rule, c.declared), c.wire);
  }
}

TEST(RenameRules, VariantNames) {
  struct Case {
    RenameRule rule;
    std::string_view declared;
    std::string_view wire;
  };
  for (const Case& c : {Case{RenameRule::snake_case, "WaitingForWrites", "waiting_for_writes"},
                        Case{RenameRule::kebab_case, "RepoMissing", "repo-missing"},
                        Case{RenameRule::camel_case, "RepoMissing", "repoMissing"},
                        Case{RenameRule::none, "RepoMissing", "RepoMissing"}}) {
    SCOPED_TRACE(c.declared);
    EXPECT_EQ(rename_variant(c.rule, c.declared), c.wire);
  }
}

}  // namespace
}  // namespace veltrix::record
