// The `patch` argument of `update_workflow_type`: its object and positional forms and
// the full reply texts of its failures.
#include "app/ipc/dto/context_sidecars.hpp"

#include <gtest/gtest.h>

#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace testing;
using context_sidecars::SuggestedRepoDto;
using context_sidecars::WorkflowTypeUpdate;

// Each text goes through argument_reply, which gives "" when the argument decodes and the error
// text otherwise, so one string comparison covers accepted and rejected input. The rows fix these
// rules: unknown keys such as `id` are ignored, null never stands for a missing string, list or
// boolean, and an array must have exactly as many elements as the struct has fields.
TEST(WorkflowTypePatchArgument, FailureTable) {
  struct Row {
    std::string_view json;
    std::string message;  // empty: decodes
  };
  // The last two rows show that a repo written as an array must carry all four elements.
  // `["a","u",true]` fails with length 3, although the object form may leave out `default_base`.
  // Too few elements name the struct and its count, while too many give the shorter "expected
  // fewer elements in array".
  for (const Row& row : std::initializer_list<Row>{
           {R"({"name":"N","description":"","suggested_repos":[]})", ""},
           {R"({"name":"N","description":"D","suggested_repos":[],"id":"x","schema_version":9,"version":null})", ""},
           {R"(["N","D",[]])", ""},
           {R"(["N","D",[["a","u",true,null]]])", ""},
           {R"({"name":"N","suggested_repos":[]})", "missing field `description`"},
           {R"({"name":"N","description":""})", "missing field `suggested_repos`"},
           {R"({"description":"","suggested_repos":[]})", "missing field `name`"},
           {R"({})", "missing field `name`"},
           {R"({"name":"N","description":null,"suggested_repos":[]})", "invalid type: null, expected a string"},
           {R"({"name":"N","description":"","suggested_repos":{}})", "invalid type: map, expected a sequence"},
           {R"({"name":"N","description":"","suggested_repos":null})", "invalid type: null, expected a sequence"},
           {R"(["N","D"])", "invalid length 2, expected struct WorkflowTypeUpdate with 3 elements"},
           {R"([])", "invalid length 0, expected struct WorkflowTypeUpdate with 3 elements"},
           {R"(["N","D",[],null])", "invalid length 4, expected fewer elements in array"},
           {R"("N")", "invalid type: string \"N\", expected struct WorkflowTypeUpdate"},
           {R"(null)", "invalid type: null, expected struct WorkflowTypeUpdate"},
           {R"({"name":"N","description":"","suggested_repos":[{"name":"a","origin_url":"u"}]})",
            "missing field `required`"},
           {R"({"name":"N","description":"","suggested_repos":[{"origin_url":"u","required":true}]})",
            "missing field `name`"},
           {R"({"name":"N","description":"","suggested_repos":[{"name":"a","required":true}]})",
            "missing field `origin_url`"},
           {R"({"name":"N","description":"","suggested_repos":[{"name":"a","origin_url":"u","required":null}]})",
            "invalid type: null, expected a boolean"},
           {R"({"name":"N","description":"","suggested_repos":[{"name":"a","origin_url":"u","required":false},7]})",
            "invalid type: integer `7`, expected struct SuggestedRepoDto"},
           {R"(["N","D",[["a","u",true]]])", "invalid length 3, expected struct SuggestedRepoDto with 4 elements"},
           {R"(["N","D",[["a","u",true,null,1]]])", "invalid length 5, expected fewer elements in array"},
       }) {
    SCOPED_TRACE(row.json);
    // Rows hold only the part of the reply that differs. For `[]` the full text becomes "invalid
    // args `patch` for command `update_workflow_type`: invalid length 0, expected struct
    // WorkflowTypeUpdate with 3 elements". A row that decodes must stay "" without the prefix,
    // since that is what argument_reply returns on success.
    const std::string expected =
        row.message.empty() ? "" : "invalid args `patch` for command `update_workflow_type`: " + row.message;
    EXPECT_EQ(argument_reply<WorkflowTypeUpdate>("update_workflow_type", "patch", row.json), expected);
  }
}

TEST(WorkflowTypePatchArgument, BothFormsGiveTheSamePatch) {
  // The second repo has no default base. The first text omits the key and the second writes null,
  // and both must read as nullopt. The second text also puts an array repo and an object repo in
  // one list, so the form is chosen per element.
  const WorkflowTypeUpdate expected{"Ops", "", {{"api", "u", true, "main"}, {"web", "w", false, std::nullopt}}};
  for (std::string_view json : {
           R"({"name":"Ops","description":"","suggested_repos":[
                {"name":"api","origin_url":"u","required":true,"default_base":"main"},
                {"name":"web","origin_url":"w","required":false}]})",
           R"(["Ops","",[["api","u",true,"main"],{"name":"web","origin_url":"w","required":false,"default_base":null}]])",
       }) {
    SCOPED_TRACE(json);
    auto patch = record::decode_argument<WorkflowTypeUpdate>("update_workflow_type", "patch",
                                                             arguments_with("patch", json));
    // The assertion ends the test here on a failed decode, because the next line dereferences the
    // result.
    ASSERT_TRUE(patch) << patch.error();
    EXPECT_EQ(*patch, expected);
  }
}

// Reading accepts a missing `default_base`, but writing must still emit it as null. The comparison
// is on text, so key order counts too.
TEST(WorkflowTypePatchArgument, ARowIsWrittenWithEveryKey) {
  EXPECT_EQ(record::to_json_text(SuggestedRepoDto{"a", "u", false, std::nullopt}),
            R"({"name":"a","origin_url":"u","required":false,"default_base":null})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
