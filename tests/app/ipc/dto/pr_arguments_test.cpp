// The structured arguments of the pull-request commands, `configure_git_identity` and
// `start_triage`, decoded the way the command bridge decodes them, with the full reply
// texts of the failures.
#include <gtest/gtest.h>

#include "app/ipc/dto/git_identity.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/ipc/dto/triage.hpp"
#include "dto_test_support.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using veltrix::testing::Succeeds;

namespace record = veltrix::record;
using namespace testing;
using git_identity::GitIdentityContext;
using pr::PrBucketSpec;
using pr::PrCreateSpec;
using pr::PrFileChangeDto;
using pr::PrFileOp;
using pr::PrPullDecisionDto;
using pr::PrPullFileDecisionDto;
using pr::PrPullMainSpec;
using pr::PrUpdateSpec;
using pr_attribution::PrAttributionSelectionDto;
using triage::TriageReportDto;

// One table line: `json` is the text of the argument's value, and `message` is the reply after the
// fixed prefix that expect_replies puts in front. `json` merely views the literals in the tables,
// while `message` owns its text because one row joins it at run time with kKindNames.
struct Row {
  std::string_view json;
  std::string message;  // empty: decodes
};

// Each row's reply for the argument `key` of `command`, "" when it decodes.
template <class T>
void expect_replies(std::string_view command, std::string_view key, std::initializer_list<Row> rows) {
  // The rows are checked with EXPECT, so one wrong reply does not hide the rows after it. The
  // trace adds the row's JSON to a failure, which would otherwise show the same source position
  // for the whole table.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    // For key `spec`, command `pr_create` and message "missing field `buckets`", this gives
    // "invalid args `spec` for command `pr_create`: missing field `buckets`". An empty message
    // gives an empty string without the prefix, which is what a successful decode has to return.
    const std::string expected = row.message.empty() ? std::string()
                                                     : "invalid args `" + std::string(key) + "` for command `" +
                                                           std::string(command) + "`: " + row.message;
    // The whole text is compared, not a part of it, so a change in wording, quoting or the echoed
    // value fails the row.
    EXPECT_EQ(argument_reply<T>(command, key, row.json), expected);
  }
}

// Decodes a value that is expected to be valid and returns it for comparison. A failed decode is
// recorded with its error text and yields `T{}`, so the test runs on and T must be
// default-constructible. A caller that expects `T{}` may then still compare equal, but the test
// has already failed here.
template <class T>
T decoded(std::string_view command, std::string_view key, std::string_view json) {
  // arguments_with places the JSON under `key`, so the same key must go to both calls for the
  // value to be found.
  auto r = record::decode_argument<T>(command, key, arguments_with(key, json));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : T{};
}

// The decoded form of `{"kind":"prompt","slug":"a"}`, the artifact id used in several tables
// below.
const ArtifactIdDto kPromptA{ArtifactIdDto::Prompt{"a"}};
// A skill id carries a context besides its slug, so this matches
// `{"kind":"skill","context":{"kind":"global"},"slug":"s"}`.
const ArtifactIdDto kGlobalSkill{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Global{}}, "s"}};

// Pins three rules that the later tables rely on as well. Unknown keys are skipped, an absent key
// with a default differs from an explicit null, and a struct has to be a JSON object, so an array
// with its values in order is refused. With several keys missing, the reply names one of them: an
// empty bucket reports `title` although `description` and `file_changes` are absent too.
TEST(PrCreateArgument, FailureTable) {
  // In the second row `holdForReview` is null, which would fail as a boolean if the camel-case
  // name were an alias; it decodes because the key is unknown. For the same reason `fileChanges`
  // in a bucket leaves `file_changes` missing. The fourth row repeats an origin inside a bucket
  // and again across two buckets, so decoding does no duplicate check. Operation names are
  // case-sensitive: `Create` is refused where `create` is accepted.
  expect_replies<PrCreateSpec>(
      "pr_create", "spec",
      {
          {R"({"buckets":[]})", ""},
          {R"({"buckets":[],"hold_for_review":true,"holdForReview":null})", ""},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[]}]})", ""},
          {R"({"buckets":[{"title":"","description":"","file_changes":[],"include_origins":["x","x"]},
                          {"title":"","description":"","file_changes":[],"include_origins":["x"]}]})",
           ""},
          {R"({})", "missing field `buckets`"},
          {R"({"buckets":null})", "invalid type: null, expected a sequence"},
          {R"({"buckets":[],"hold_for_review":null})", "invalid type: null, expected a boolean"},
          {R"({"buckets":[],"hold_for_review":"yes"})", "invalid type: string \"yes\", expected a boolean"},
          {R"({"buckets":[{"title":"t","description":"d","fileChanges":[]}]})", "missing field `file_changes`"},
          {R"({"buckets":[{"description":"d","file_changes":[]}]})", "missing field `title`"},
          {R"({"buckets":[{}]})", "missing field `title`"},
          {R"({"buckets":[{"title":"t","file_changes":[]}]})", "missing field `description`"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[],"include_registry":null}]})",
           "invalid type: null, expected a boolean"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[],"include_origins":null}]})",
           "invalid type: null, expected a sequence"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[],"include_workflow_types":[1]}]})",
           "invalid type: integer `1`, expected a string"},
          {R"({"buckets":[{"title":null,"description":"d","file_changes":[]}]})",
           "invalid type: null, expected a string"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[
              {"artifact_id":{"kind":"prompt","slug":"a"},"operation":"rename"}]}]})",
           "unknown variant `rename`, expected one of `create`, `update`, `delete`"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[
              {"artifact_id":{"kind":"prompt","slug":"a"},"operation":"Create"}]}]})",
           "unknown variant `Create`, expected one of `create`, `update`, `delete`"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[{"artifact_id":{"kind":"prompt","slug":"a"}}]}]})",
           "missing field `operation`"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[{"operation":"create"}]}]})",
           "missing field `artifact_id`"},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[
              {"artifact_id":{"kind":"recipe","slug":"a"},"operation":"create"}]}]})",
           "unknown variant `recipe`, expected " + std::string(kKindNames)},
          {R"({"buckets":[{"title":"t","description":"d","file_changes":[[{"kind":"prompt","slug":"a"},"create"]]}]})",
           "invalid type: sequence, expected struct PrFileChangeDto"},
          {R"({"buckets":[["t","d",[]]]})", "invalid type: sequence, expected struct PrBucketSpec"},
          {R"([[]])", "invalid type: sequence, expected struct PrCreateSpec"},
          {R"([])", "invalid type: sequence, expected struct PrCreateSpec"},
          {R"(null)", "invalid type: null, expected struct PrCreateSpec"},
          {R"("spec")", "invalid type: string \"spec\", expected struct PrCreateSpec"},
      });
  // Key lookup is case-sensitive, so `Spec` does not satisfy `spec`. An absent argument gets its
  // own wording, which names the command and the key instead of a field. The case stands outside
  // the table because expect_replies puts the JSON under the right key.
  EXPECT_EQ(argument_reply<PrCreateSpec>("pr_create", "spec", arguments_with("Spec", R"({"buckets":[]})")),
            "invalid args `spec` for command `pr_create`: command pr_create missing required key spec");
}

// Compares whole specs, so a default that differs between the decoder and the C++ member
// initializers shows up as inequality.
TEST(PrCreateArgument, AbsentDefaultedKeysGiveFalseAndEmptyLists) {
  const PrCreateSpec bare = decoded<PrCreateSpec>("pr_create", "spec", R"({"buckets":[]})");
  EXPECT_EQ(bare, PrCreateSpec{});
  // The first bucket leaves out the `include_` keys and the second sets them, which covers both
  // paths in one spec. The extra `"x":1` in a file change must leave no trace in the result.
  const PrCreateSpec spec = decoded<PrCreateSpec>("pr_create", "spec", R"({"buckets":[
      {"title":"T","description":"","file_changes":[
          {"artifact_id":{"kind":"prompt","slug":"a"},"operation":"create"},
          {"artifact_id":{"kind":"skill","context":{"kind":"global"},"slug":"s"},"operation":"delete","x":1}]},
      {"title":"U","description":"D","file_changes":[],"include_registry":true,"include_memory_meta":true,
       "include_workflow_types":["ops"],"include_workflow_denylist":true,"include_origins":["web","api"]}],
      "hold_for_review":true})");
  // Members are assigned by name here, and the `include_` members stay untouched, so the
  // comparison proves that the absent keys produced their defaults.
  PrBucketSpec first;
  first.title = "T";
  first.file_changes = {{kPromptA, PrFileOp::Create}, {kGlobalSkill, PrFileOp::Delete}};
  // Positional initialization follows the member order of PrBucketSpec: title, description, file
  // changes, the registry and memory flags, workflow types, the denylist flag and origins. Moving
  // or inserting a member there means changing this line.
  const PrBucketSpec second{"U", "D", {}, true, true, {"ops"}, true, {"web", "api"}};
  EXPECT_EQ(spec, (PrCreateSpec{{first, second}, true}));
}

// The repeated flag goes from false to true because false is also its default: a decoder that kept
// the first value, or dropped both, would give false and fail.
TEST(PrCreateArgument, ARepeatedKeyKeepsItsLastValue) {
  // The dispatcher's reading of the request body: the last of two equal keys wins.
  auto body = veltrix::json::parse(R"({"spec":{"buckets":[],"hold_for_review":false,"hold_for_review":true}})");
  // ASSERT rather than EXPECT, since the next statement dereferences `body`; the check on `spec`
  // below stops the test for the same reason.
  ASSERT_THAT(body, Succeeds());
  auto spec = record::decode_argument<PrCreateSpec>("pr_create", "spec", record::CommandArgs(*body));
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_TRUE(spec->hold_for_review);
}

// Covers the u32 range and the line between a wrong value and a wrong type. An integer outside 0
// to 4294967295 is an invalid value, whereas a float, a string or a boolean is an invalid type,
// even if it stands for a whole number.
TEST(PrUpdateArgument, FailureTable) {
  // Zero is accepted, so decoding does not require a positive number. `7e0` counts as floating
  // point because of its notation and is echoed as `7.0`, from the parsed value and not from the
  // source text. `commit_message` may be null because it is optional, while the flags and lists,
  // which may be left out, refuse null.
  expect_replies<PrUpdateSpec>(
      "pr_update", "spec",
      {
          {R"({"pr_number":0,"file_changes":[]})", ""},
          {R"({"pr_number":4294967295,"file_changes":[]})", ""},
          {R"({"pr_number":4294967296,"file_changes":[]})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"pr_number":-1,"file_changes":[]})", "invalid value: integer `-1`, expected u32"},
          {R"({"pr_number":7.0,"file_changes":[]})", "invalid type: floating point `7.0`, expected u32"},
          {R"({"pr_number":7e0,"file_changes":[]})", "invalid type: floating point `7.0`, expected u32"},
          {R"({"pr_number":"7","file_changes":[]})", "invalid type: string \"7\", expected u32"},
          {R"({"pr_number":true,"file_changes":[]})", "invalid type: boolean `true`, expected u32"},
          {R"({"file_changes":[]})", "missing field `pr_number`"},
          {R"({"pr_number":1})", "missing field `file_changes`"},
          {R"({})", "missing field `pr_number`"},
          {R"({"pr_number":1,"file_changes":[],"commit_message":null})", ""},
          {R"({"pr_number":1,"file_changes":[],"commit_message":3})", "invalid type: integer `3`, expected a string"},
          {R"({"pr_number":1,"file_changes":[],"include_memory_meta":null})", "invalid type: null, expected a boolean"},
          {R"({"pr_number":1,"file_changes":[],"include_origins":null})", "invalid type: null, expected a sequence"},
          {R"({"pr_number":1,"file_changes":[{"artifact_id":{"kind":"flow","slug":"f"},"operation":"Update"}]})",
           "unknown variant `Update`, expected one of `create`, `update`, `delete`"},
          {R"([1,[]])", "invalid type: sequence, expected struct PrUpdateSpec"},
      });
}

// Absence becomes `std::nullopt` and `""` becomes a present, empty string. Code that uses the spec
// can tell the two apart, so decoding must not merge them.
TEST(PrUpdateArgument, AnEmptyCommitMessageIsPresent) {
  const PrUpdateSpec absent = decoded<PrUpdateSpec>("pr_update", "spec", R"({"pr_number":12,"file_changes":[]})");
  EXPECT_EQ(absent, (PrUpdateSpec{12, {}, std::nullopt, false, false, {}, false, {}}));
  const PrUpdateSpec empty =
      decoded<PrUpdateSpec>("pr_update", "spec", R"({"pr_number":12,"file_changes":[],"commit_message":""})");
  // An optional holding an empty string never equals `std::nullopt`, so this fails if the empty
  // message is treated as absent.
  EXPECT_EQ(empty.commit_message, std::optional<std::string>(""));
  // `commit_message` comes before `file_changes` here, unlike the member order in the expected
  // value: keys are matched by name, not by position.
  const PrUpdateSpec full = decoded<PrUpdateSpec>("pr_update", "spec", R"({"pr_number":3,"commit_message":"m",
      "file_changes":[{"artifact_id":{"kind":"prompt","slug":"a"},"operation":"update"}],
      "include_registry":true,"include_memory_meta":true,"include_workflow_types":["a"],
      "include_workflow_denylist":true,"include_origins":["b"]})");
  EXPECT_EQ(full, (PrUpdateSpec{3, {{kPromptA, PrFileOp::Update}}, "m", true, true, {"a"}, true, {"b"}}));
}

// `decisions` is required even when it has no entries, while `expected_origin_main` may be absent
// or null.
TEST(PrPullMainArgument, FailureTable) {
  // Decisions are spelled in snake case, so both `TakeMain` and `take-main` are unknown. With two
  // choices the reply reads "expected `merge` or `take_main`"; the three file operations above use
  // the "expected one of" form instead.
  expect_replies<PrPullMainSpec>(
      "pr_pull_main", "spec",
      {
          {R"({"decisions":[]})", ""},
          {R"({"decisions":[],"expected_origin_main":null})", ""},
          {R"({})", "missing field `decisions`"},
          {R"({"expected_origin_main":"abc"})", "missing field `decisions`"},
          {R"({"decisions":null})", "invalid type: null, expected a sequence"},
          {R"({"decisions":[{"relative_path":"a.md","decision":"TakeMain"}]})",
           "unknown variant `TakeMain`, expected `merge` or `take_main`"},
          {R"({"decisions":[{"relative_path":"a.md","decision":"take-main"}]})",
           "unknown variant `take-main`, expected `merge` or `take_main`"},
          {R"({"decisions":[{"relative_path":"a.md"}]})", "missing field `decision`"},
          {R"({"decisions":[{"decision":"merge"}]})", "missing field `relative_path`"},
          {R"({"decisions":[{"relativePath":"a.md","decision":"merge"}]})", "missing field `relative_path`"},
          {R"({"decisions":[["a.md","merge"]]})", "invalid type: sequence, expected struct PrPullDecisionDto"},
          {R"({"decisions":[],"expected_origin_main":1})", "invalid type: integer `1`, expected a string"},
          {R"([[]])", "invalid type: sequence, expected struct PrPullMainSpec"},
      });
}

// An absent sha and a null sha both decode to the default spec, so the two cannot be told apart
// afterwards.
TEST(PrPullMainArgument, DecisionsAndTheExpectedSha) {
  EXPECT_EQ(decoded<PrPullMainSpec>("pr_pull_main", "spec", R"({"decisions":[]})"), PrPullMainSpec{});
  EXPECT_EQ(decoded<PrPullMainSpec>("pr_pull_main", "spec", R"({"decisions":[],"expected_origin_main":null})"),
            PrPullMainSpec{});
  // The decisions keep the order of the request, and the unknown `why` is dropped without an
  // error.
  EXPECT_EQ(decoded<PrPullMainSpec>("pr_pull_main", "spec",
                                    R"({"decisions":[{"relative_path":"prompts/a.md","decision":"take_main"},
                                                     {"relative_path":"x","decision":"merge","why":"?"}],
                                        "expected_origin_main":"0123abc"})"),
            (PrPullMainSpec{{{"prompts/a.md", PrPullFileDecisionDto::TakeMain}, {"x", PrPullFileDecisionDto::Merge}},
                            "0123abc"}));
}

// The three fields are required and have no defaults. The number follows the same u32 limits as in
// PrUpdateSpec: 4294967295 decodes and 4294967296 does not.
TEST(PrSelectAttributionArgument, FailureTable) {
  expect_replies<PrAttributionSelectionDto>(
      "pr_select_attribution", "selection",
      {
          {R"({"relative_path":"a","revision":"r","pr_number":0})", ""},
          {R"({"relative_path":"a","revision":"r","pr_number":4294967295,"extra":[]})", ""},
          {R"({"relative_path":"a","revision":"r","pr_number":4294967296})",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"relative_path":"a","revision":"r","pr_number":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"relative_path":"a","revision":"r","pr_number":7.0})", "invalid type: floating point `7.0`, expected u32"},
          {R"({"revision":"r","pr_number":1})", "missing field `relative_path`"},
          {R"({"relative_path":"a","pr_number":1})", "missing field `revision`"},
          {R"({"relative_path":"a","revision":"r"})", "missing field `pr_number`"},
          {R"({"relative_path":"a","revision":null,"pr_number":1})", "invalid type: null, expected a string"},
          {R"(["a","r",1])", "invalid type: sequence, expected struct PrAttributionSelectionDto"},
      });
  // The keys arrive in the reverse of the member order, so a decoder that filled members by
  // position would fail here.
  EXPECT_EQ(decoded<PrAttributionSelectionDto>("pr_select_attribution", "selection",
                                               R"({"pr_number":9,"revision":"rev","relative_path":"p/a.md"})"),
            (PrAttributionSelectionDto{"p/a.md", "rev", 9}));
}

// `generation` is text even when it holds digits: `"3"` decodes and the number 3 is refused. The
// extra `name` is ignored.
TEST(ConfigureGitIdentityArgument, FailureTable) {
  expect_replies<GitIdentityContext>(
      "configure_git_identity", "context",
      {
          {R"({"directory":"/d","generation":"3"})", ""},
          {R"({"directory":"/d","generation":"3","name":"n"})", ""},
          {R"({"directory":"/d","generation":3})", "invalid type: integer `3`, expected a string"},
          {R"({"directory":"/d","generation":null})", "invalid type: null, expected a string"},
          {R"({"generation":"3"})", "missing field `directory`"},
          {R"({"directory":"/d"})", "missing field `generation`"},
          {R"(["/d","3"])", "invalid type: sequence, expected struct GitIdentityContext"},
          {R"("/d")", "invalid type: string \"/d\", expected struct GitIdentityContext"},
      });
  EXPECT_EQ(decoded<GitIdentityContext>("configure_git_identity", "context", R"({"directory":"/d","generation":"3"})"),
            (GitIdentityContext{"/d", "3"}));
  // Issued in the outcomes and handed back unchanged.
  EXPECT_EQ(record::to_json_text(GitIdentityContext{"/d", "3"}), R"({"directory":"/d","generation":"3"})");
}

// Here the argument itself may be null, unlike the specs above, for which null is a type error.
// Once a value is given, the ordinary struct rules apply, and the replies name TriageReportDto
// rather than the optional around it.
TEST(StartTriageArgument, AReportOrNone) {
  using Report = std::optional<TriageReportDto>;
  expect_replies<Report>("start_triage", "report",
                         {
                             {R"(null)", ""},
                             {R"({"message":"m"})", ""},
                             {R"({"message":"m","details":null})", ""},
                             {R"({"details":"d"})", "missing field `message`"},
                             {R"({"message":null})", "invalid type: null, expected a string"},
                             {R"({"message":"m","details":4})", "invalid type: integer `4`, expected a string"},
                             {R"(["m",null])", "invalid type: sequence, expected struct TriageReportDto"},
                             {R"("m")", "invalid type: string \"m\", expected struct TriageReportDto"},
                         });
  // `std::nullopt` is also what decoded returns after a failure, so the check inside decoded is
  // what proves that null was accepted.
  EXPECT_EQ(decoded<Report>("start_triage", "report", "null"), std::nullopt);
  // Leaving out `details` gives an empty optional inside a present report, which differs from
  // having no report.
  EXPECT_EQ(decoded<Report>("start_triage", "report", R"({"message":"m"})"), (TriageReportDto{"m", std::nullopt}));
  EXPECT_EQ(decoded<Report>("start_triage", "report", R"({"message":"m","details":"d"})"), (TriageReportDto{"m", "d"}));
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
