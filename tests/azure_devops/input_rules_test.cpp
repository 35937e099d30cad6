#include "azure_devops/input_rules.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::azure_devops {
namespace {

using veltrix::testing::FailsWith;

// The refusal's display text, or "ok".
template <class T>
std::string outcome(const std::expected<T, DevOpsError>& result) {
  return result ? "ok" : result.error().display();
}

TEST(DevOpsBranchNames, TheRuleAndTheOwnedGuard) {
  struct Case {
    std::string_view name;
    std::string_view rule;
    std::string_view guard;
  };
  constexpr std::string_view ok = "ok", invalid = kInvalidBranchNameText, foreign = kNotOwnedBranchText;
  for (const auto& [name, rule, guard] : {
           Case{"main", ok, foreign},
           Case{"veltrix/ann", ok, foreign},
           Case{"veltrix/ann/fix", ok, ok},
           Case{"veltrix/someone-else/a/b", ok, ok},
           Case{"Veltrix/ann/fix", ok, foreign},
           Case{"feature/veltrix/ann", ok, foreign},
           Case{"veltrix/ann/t\tab", ok, ok},
           Case{"", invalid, invalid},
           Case{"/veltrix/ann/x", invalid, invalid},
           Case{"veltrix/ann/x.", invalid, invalid},
           Case{"veltrix/ann/x/", invalid, invalid},
           Case{"veltrix/ann/a..b", invalid, invalid},
           Case{"veltrix/ann/a@{b", invalid, invalid},
           Case{"veltrix/ann/a b", invalid, invalid},
           Case{"veltrix/ann/a:b", invalid, invalid},
           Case{"veltrix/ann/a*b", invalid, invalid},
           Case{"veltrix/ann/a?b", invalid, invalid},
           Case{"veltrix/ann/a[b", invalid, invalid},
           Case{"veltrix/ann/a\\b", invalid, invalid},
           Case{"veltrix/ann/a^b", invalid, invalid},
           Case{"veltrix/ann/a~b", invalid, invalid},
           Case{"veltrix/ann/a\nb", invalid, invalid},
           Case{std::string_view("veltrix/ann/a\0b", 15), invalid, invalid},
           Case{"veltrix/ann/x.lock", invalid, invalid},
           Case{"veltrix/ann.lock/x", invalid, invalid},
           Case{"veltrix/.ann/x", invalid, invalid},
           Case{"veltrix//x", invalid, invalid},
       }) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(validate_branch_name(name)), rule);
    EXPECT_EQ(outcome(guard_owned_branch(name)), guard);
  }
}

TEST(DevOpsRepositoryPaths, SegmentsMustBeNamesOfTheirOwn) {
  for (std::string_view path : {"a.md", "contexts/a.md", "skills/x/.hidden", "a b/c"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(outcome(validate_repository_path(path)), "ok");
  }
  for (std::string_view path : {"", "/a.md", "a//b", "a/", "./a", "a/../b", "a/.", "a\\b", "a\nb", "a\rb"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(outcome(validate_repository_path(path)), kInvalidRepositoryPathText);
  }
}

TEST(DevOpsObjectIds, FortyHexDigitsReadLowerCased) {
  const std::string upper(40, 'A');
  EXPECT_EQ(outcome(validate_object_id(upper)), "ok");
  for (const std::string& id : {std::string(39, 'a'), std::string(41, 'a'), std::string(39, 'a') + "g", std::string()}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(outcome(validate_object_id(id)), kInvalidObjectIdText);
  }

  const auto answer = *json::parse(R"({"objectId":")" + std::string(20, 'A') + std::string(20, 'b') +
                                   R"(","bad":"xyz","number":7})");
  EXPECT_EQ(read_object_id(answer, "objectId"), std::string(20, 'a') + std::string(20, 'b'));
  // A missing member or another type is the server's fault; a malformed id is refused as input.
  EXPECT_EQ(outcome(read_object_id(answer, "missing")), "Azure DevOps transport: Unexpected Azure DevOps response shape");
  EXPECT_EQ(outcome(read_object_id(answer, "number")), "Azure DevOps transport: Unexpected Azure DevOps response shape");
  EXPECT_THAT(read_object_id(answer, "bad"),
              FailsWith(::testing::Field(&DevOpsError::kind, DevOpsErrorKind::invalid_input)));
  EXPECT_EQ(outcome(read_object_id(json::Value(nullptr), "objectId")),
            "Azure DevOps transport: Unexpected Azure DevOps response shape");
}

}  // namespace
}  // namespace veltrix::azure_devops
