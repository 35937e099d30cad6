// The rename rules that turn declared names into wire names, and the command
// arguments' camelCase keys, which the dispatcher and the interface's bindings share.
#include "core/record/rename.hpp"

#include <gtest/gtest.h>

namespace veltrix::record {
namespace {

// Fields are declared with underscores and variants with capitals, so each has its own function
// for the same set of rules. A table row therefore names both the function and the rule.
TEST(RenameRules, DeclaredNamesBecomeWireNames) {
  struct Case {
    std::string (*rename)(RenameRule, std::string_view);  // rename_field or rename_variant
    RenameRule rule;
    std::string_view declared;
    std::string_view wire;
  };
  // For fields, camel_case drops each underscore and capitalises the letter after it, except at
  // the start: "_repository" and "__inspection" lose their leading underscores and still begin in
  // lower case. snake_case leaves a field as it is but splits a variant at its capitals, so
  // "WaitingForWrites" becomes "waiting_for_writes". The rule none keeps even a leading
  // underscore.
  for (const Case& c : {Case{rename_field, RenameRule::camel_case, "repo_root", "repoRoot"},
                        Case{rename_field, RenameRule::camel_case, "expected_mtime_ms", "expectedMtimeMs"},
                        Case{rename_field, RenameRule::camel_case, "on_progress", "onProgress"},
                        Case{rename_field, RenameRule::camel_case, "_repository", "repository"},
                        Case{rename_field, RenameRule::camel_case, "__inspection", "inspection"},
                        Case{rename_field, RenameRule::camel_case, "divider", "divider"},
                        Case{rename_field, RenameRule::kebab_case, "last_navigated", "last-navigated"},
                        Case{rename_field, RenameRule::snake_case, "last_navigated", "last_navigated"},
                        Case{rename_field, RenameRule::none, "_repository", "_repository"},
                        Case{rename_variant, RenameRule::snake_case, "WaitingForWrites", "waiting_for_writes"},
                        Case{rename_variant, RenameRule::kebab_case, "RepoMissing", "repo-missing"},
                        Case{rename_variant, RenameRule::camel_case, "RepoMissing", "repoMissing"},
                        Case{rename_variant, RenameRule::none, "RepoMissing", "RepoMissing"}}) {
    // Several rows share a declared name, so after a failure the expected wire name is what tells
    // them apart.
    SCOPED_TRACE(c.declared);
    EXPECT_EQ(c.rename(c.rule, c.declared), c.wire);
  }
}

}  // namespace
}  // namespace veltrix::record
