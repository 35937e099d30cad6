// Reading the origins and provider kinds back as the activity log does, through the
// sync event's tagged reader (buffered content): the origins diagnostic with its
// enumerated value, the resolution, acceptance and adoption kinds, the eclipse and
// report kinds, and the divergence with its record.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/ipc/dto/providers.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "dto_test_support.hpp"
#include "sync_event_fixture.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace providers;
using testing::DeleteAndProviderEvent;
using testing::parsed;
using Row = testing::ReadRow<DeleteAndProviderEvent>;
using Check = std::function<void(const DeleteAndProviderEvent&)>;

const std::string kSkill = R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"foo"})";

std::string diagnostic(std::string_view members) {
  return R"({"kind":"origins_diagnostic",)" + std::string(members) + "}";
}

std::string with_diagnostic(std::string_view value) {
  return diagnostic(R"("context":"ops","diagnostic":)" + std::string(value));
}

const sync_events::OriginsDiagnostic& as_diagnostic(const DeleteAndProviderEvent& e) {
  return std::get<sync_events::OriginsDiagnostic>(e.value);
}

Check diagnostic_is(OriginsDiagnosticKindDto kind) {
  return [kind](const DeleteAndProviderEvent& e) { EXPECT_EQ(as_diagnostic(e).diagnostic, kind); };
}

TEST(OriginsDiagnosticReading, EdgeCases) {
  const Check broken_without_details = [](const DeleteAndProviderEvent& e) {
    EXPECT_EQ(as_diagnostic(e),
              (sync_events::OriginsDiagnostic{OriginsDiagnosticKindDto::Broken, "ops", std::nullopt, std::nullopt}));
  };
  const std::string url = "https://x-access-token:tok@github.com/o/r.git";
  const std::vector<Row> rows = {
      {"collision", with_diagnostic(R"("collision")"), "", diagnostic_is(OriginsDiagnosticKindDto::Collision)},
      {"Collision", with_diagnostic(R"("Collision")"), "unknown variant `Collision`, expected `collision` or `broken`",
       nullptr, true},
      {"null", with_diagnostic("null"), "invalid type: null, expected string or map", nullptr, true},
      {"map to empty map", with_diagnostic(R"({"collision":{}})"), "",
       diagnostic_is(OriginsDiagnosticKindDto::Collision)},
      {"map to null", with_diagnostic(R"({"broken":null})"), "", diagnostic_is(OriginsDiagnosticKindDto::Broken)},
      {"map to 1", with_diagnostic(R"({"collision":1})"), "invalid type: integer `1`, expected unit"},
      {"map of both", with_diagnostic(R"({"collision":null,"broken":null})"),
       "invalid value: map, expected map with a single key"},
      {"a provider key is skipped", with_diagnostic(R"("broken","provider":"codex")"), "", broken_without_details},
      {"details null", with_diagnostic(R"("broken","owning_context":null,"detail":null)"), "", broken_without_details},
      {"detail a number", with_diagnostic(R"("broken","detail":3)"), "invalid type: integer `3`, expected a string"},
      {"neither diagnostic nor context", diagnostic(R"("detail":"x")"), "missing field `diagnostic`", nullptr, true},
      {"without context", diagnostic(R"("diagnostic":"broken")"), "missing field `context`"},
      {"by position, four", R"(["origins_diagnostic","broken","ops",null,null])", "", broken_without_details},
      {"by position, three", R"(["origins_diagnostic","broken","ops",null])",
       "invalid length 3, expected struct variant SyncEvent::OriginsDiagnostic with 4 elements", nullptr, true},
      {"by position, five", R"(["origins_diagnostic","broken","ops",null,null,1])",
       "invalid length 5, expected 4 elements in sequence"},
      // The stored detail is kept as it stands: entries are never rewritten.
      {"a collision's URL verbatim", with_diagnostic(R"("collision","owning_context":"api","detail":")" + url + R"(")"),
       "",
       [url](const DeleteAndProviderEvent& e) {
         EXPECT_EQ(as_diagnostic(e).owning_context, "api");
         EXPECT_EQ(as_diagnostic(e).detail, url);
       }},
  };
  testing::expect_read_rows(rows);
}

// The provider kinds: the shared leading fields, each kind's own.
std::string kind_map(std::string_view kind, std::string_view members) {
  return R"({"kind":")" + std::string(kind) + R"(",)" + std::string(members) + "}";
}

const std::string kLeading = R"("provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md")";

std::string adopted(std::string_view data_changed) {
  return kind_map("provider_copy_adopted", kLeading + R"(,"target_id":"t1","artifact_id":)" + kSkill +
                                               R"(,"data_changed":)" + std::string(data_changed));
}

std::string doc_chain(std::string_view total_bytes) {
  return kind_map("provider_doc_chain_large", R"("limit_bytes":32768,"total_bytes":)" + std::string(total_bytes) +
                                                  R"(,"target_id":"t1","context":"ops","provider":"codex")");
}

const std::string kEclipsedMembers = R"("provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md",)"
                                     R"("deployed_relative_path":"src/Api/AGENTS.md","target_id":"t1",)"
                                     R"("override_relative_path":"src/Api/AGENTS.override.md")";
const std::string kEclipsedTexts =
    R"("codex","ops","memories/api/AGENTS.md","src/Api/AGENTS.md","t1","src/Api/AGENTS.override.md")";

std::string eclipsed(std::string_view record) {
  return R"({"kind":"provider_eclipsed","eclipsed":)" + std::string(record) + "}";
}

const EclipsedProviderCopyDto kEclipsed{
    "codex", "ops", "memories/api/AGENTS.md", "src/Api/AGENTS.md", "t1", "src/Api/AGENTS.override.md"};

TEST(ProviderKindsReading, EdgeCases) {
  const Check eclipsed_read = [](const DeleteAndProviderEvent& e) {
    EXPECT_EQ(std::get<sync_events::ProviderEclipsed>(e.value).eclipsed, kEclipsed);
  };
  const auto total_is = [](std::uint32_t total) -> Check {
    return [total](const DeleteAndProviderEvent& e) {
      EXPECT_EQ(std::get<sync_events::ProviderDocChainLarge>(e.value),
                (sync_events::ProviderDocChainLarge{"codex", "ops", "t1", total, 32768}));
    };
  };
  const Check no_deployed_path = [](const DeleteAndProviderEvent& e) {
    EXPECT_EQ(std::get<sync_events::ProviderDivergenceResolved>(e.value),
              (sync_events::ProviderDivergenceResolved{"codex", "ops", "memories/api/AGENTS.md", std::nullopt, "t1"}));
  };
  const std::string divergence_resolved = R"(["provider_divergence_resolved","codex","ops","p")";
  const std::string eclipsed_resolved = R"(["provider_eclipsed_resolved","codex","ops","p")";
  const std::vector<Row> rows = {
      // A defaulted field in the middle: three and four elements both fail at position 4.
      {"divergence resolved of three", divergence_resolved + "]",
       "invalid length 4, expected struct variant SyncEvent::ProviderDivergenceResolved with 5 elements", nullptr,
       true},
      {"divergence resolved of four", divergence_resolved + R"(,"src/AGENTS.md"])",
       "invalid length 4, expected struct variant SyncEvent::ProviderDivergenceResolved with 5 elements", nullptr,
       true},
      {"divergence resolved of five", divergence_resolved + R"(,null,"t1"])", ""},
      {"divergence resolved of six", divergence_resolved + R"(,null,"t1",1])",
       "invalid length 6, expected 5 elements in sequence", nullptr, true},
      {"eclipse resolved of three", eclipsed_resolved + "]",
       "invalid length 4, expected struct variant SyncEvent::ProviderEclipsedResolved with 5 elements", nullptr, true},
      {"divergence resolved without a deployed path",
       kind_map("provider_divergence_resolved", kLeading + R"(,"target_id":"t1")"), "", no_deployed_path},
      {"divergence resolved, deployed path null",
       kind_map("provider_divergence_resolved", kLeading + R"(,"deployed_relative_path":null,"target_id":"t1")"), "",
       no_deployed_path},
      // `provider` is required text, looked for before any other missing field.
      {"divergence resolved without provider", kind_map("provider_divergence_resolved", R"("target_id":"t1")"),
       "missing field `provider`", nullptr, true},
      {"accepted without provider", kind_map("provider_copy_accepted", R"("context":"ops")"),
       "missing field `provider`", nullptr, true},
      {"adopted without provider", kind_map("provider_copy_adopted", R"("data_changed":true)"),
       "missing field `provider`", nullptr, true},
      {"eclipse resolved without provider", kind_map("provider_eclipsed_resolved", R"("relative_path":"p")"),
       "missing field `provider`", nullptr, true},
      {"doc chain without provider", kind_map("provider_doc_chain_large", R"("total_bytes":1)"),
       "missing field `provider`", nullptr, true},
      {"deploy skipped without provider", kind_map("provider_deploy_skipped", R"("reason":"x")"),
       "missing field `provider`", nullptr, true},
      {"doc chain provider null", kind_map("provider_doc_chain_large", R"("provider":null)"),
       "invalid type: null, expected a string"},
      {"accepted by an unknown provider",
       kind_map("provider_copy_accepted", R"("provider":"zed","context":"ops","relative_path":"p","target_id":"t1")"),
       "",
       [](const DeleteAndProviderEvent& e) {
         EXPECT_EQ(std::get<sync_events::ProviderCopyAccepted>(e.value).provider, "zed");
       }},
      {"accepted of five", R"(["provider_copy_accepted","codex","ops","p","t1",1])",
       "invalid length 5, expected 4 elements in sequence"},
      // "provider_copy_adopted": `data_changed` required, only a boolean.
      {"adopted", adopted("true"), "",
       [](const DeleteAndProviderEvent& e) {
         EXPECT_TRUE(std::get<sync_events::ProviderCopyAdopted>(e.value).data_changed);
       }},
      {"adopted data_changed null", adopted("null"), "invalid type: null, expected a boolean", nullptr, true},
      {"adopted data_changed text", adopted(R"("false")"), R"(invalid type: string "false", expected a boolean)"},
      {"adopted without data_changed",
       kind_map("provider_copy_adopted", kLeading + R"(,"target_id":"t1","artifact_id":)" + kSkill),
       "missing field `data_changed`"},
      {"adopted of five", R"(["provider_copy_adopted","codex","ops","p","t1",)" + kSkill + "]",
       "invalid length 5, expected struct variant SyncEvent::ProviderCopyAdopted with 6 elements"},
      {"adopted with an unreadable artifact",
       kind_map("provider_copy_adopted",
                kLeading + R"(,"target_id":"t1","artifact_id":{"slug":"foo"},"data_changed":1)"),
       "missing field `kind`", nullptr, true},
      // "provider_doc_chain_large": 32-bit sizes.
      {"total 30000, keys in any order", doc_chain("30000"), "", total_is(30000)},
      {"total at the top", doc_chain("4294967295"), "", total_is(4294967295u)},
      {"total one above", doc_chain("4294967296"), "invalid value: integer `4294967296`, expected u32", nullptr, true},
      {"total -1", doc_chain("-1"), "invalid value: integer `-1`, expected u32", nullptr, true},
      {"total 1.5", doc_chain("1.5"), "invalid type: floating point `1.5`, expected u32", nullptr, true},
      {"doc chain of four", R"(["provider_doc_chain_large","codex","ops","t1",1])",
       "invalid length 4, expected struct variant SyncEvent::ProviderDocChainLarge with 5 elements"},
      // "provider_deploy_skipped": the first missing field in declaration order.
      {"skipped without path and reason",
       kind_map("provider_deploy_skipped", R"("provider":"codex","artifact_id":)" + kSkill + R"(,"context":"ops")"),
       "missing field `relative_path`", nullptr, true},
      {"skipped with an empty reason",
       kind_map("provider_deploy_skipped", kLeading + R"(,"artifact_id":)" + kSkill + R"(,"reason":"")"), "",
       [](const DeleteAndProviderEvent& e) {
         EXPECT_EQ(std::get<sync_events::ProviderDeploySkipped>(e.value).reason, "");
       }},
      // "provider_eclipsed" and its record.
      {"eclipsed with a stray kind", eclipsed("{" + kEclipsedMembers + R"(,"kind":"memory"})"), "", eclipsed_read},
      {"eclipsed without its deployed path",
       eclipsed(R"({"provider":"codex","context":"ops","relative_path":"p","target_id":"t1",)"
                R"("override_relative_path":"o"})"),
       "missing field `deployed_relative_path`", nullptr, true},
      {"eclipsed null", eclipsed("null"), "invalid type: null, expected struct EclipsedProviderCopyDto", nullptr, true},
      {"eclipsed without its record", R"({"kind":"provider_eclipsed"})", "missing field `eclipsed`"},
      {"one element, six texts", R"(["provider_eclipsed",[)" + kEclipsedTexts + "]]", "", eclipsed_read},
      {"one element, five texts", R"(["provider_eclipsed",["codex","ops","p","d","t1"]])",
       "invalid length 5, expected struct EclipsedProviderCopyDto with 6 elements", nullptr, true},
      {"one element, seven texts", R"(["provider_eclipsed",[)" + kEclipsedTexts + R"(,"x"]])",
       "invalid length 7, expected 6 elements in sequence", nullptr, true},
      {"two elements", R"(["provider_eclipsed",[)" + kEclipsedTexts + "],1]",
       "invalid length 2, expected 1 element in sequence", nullptr, true},
      {"no element", R"(["provider_eclipsed"])",
       "invalid length 0, expected struct variant SyncEvent::ProviderEclipsed with 1 element", nullptr, true},
  };
  testing::expect_read_rows(rows);
}

// A stored divergence: every member in `members`, or a positional record.
std::string divergence(std::string_view record) {
  return R"({"kind":"provider_divergence","divergence":)" + std::string(record) + "}";
}

std::string divergence_map(std::string_view more) {
  return divergence(R"({"provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md",)"
                    R"("deployed_relative_path":"src/Api/AGENTS.md","artifact_id":)" +
                    kSkill + R"(,"target_id":"t1","target_path":"/home/u/repo")" + std::string(more) + "}");
}

// The first eleven elements of a positional record, with `more` after them.
std::string divergence_seq(std::string_view more) {
  return divergence(R"(["codex","ops","memories/api/AGENTS.md","src/Api/AGENTS.md",)" + kSkill +
                    R"(,"t1",null,"/home/u/repo",null,null,false)" + std::string(more) + "]");
}

const ProviderDivergenceDto& as_divergence(const DeleteAndProviderEvent& e) {
  return *std::get<sync_events::ProviderDivergence>(e.value).divergence;
}

TEST(ProviderDivergenceReading, EdgeCases) {
  const Check bare = [](const DeleteAndProviderEvent& e) {
    const ProviderDivergenceDto& d = as_divergence(e);
    EXPECT_FALSE(d.target_label);
    EXPECT_FALSE(d.expected_text);
    EXPECT_FALSE(d.actual_text);
    EXPECT_FALSE(d.was_accepted);
    EXPECT_FALSE(d.adoptable);
  };
  const std::vector<Row> rows = {
      {"without adoptable and the optional texts", divergence_map(R"(,"was_accepted":false)"), "", bare},
      {"optional texts null",
       divergence_map(R"(,"was_accepted":false,"target_label":null,"expected_text":null,"actual_text":null)"), "",
       bare},
      {"adoptable null", divergence_map(R"(,"was_accepted":false,"adoptable":null)"),
       "invalid type: null, expected a boolean", nullptr, true},
      {"was_accepted null", divergence_map(R"(,"was_accepted":null)"), "invalid type: null, expected a boolean"},
      {"was_accepted missing", divergence_map(""), "missing field `was_accepted`", nullptr, true},
      {"repeated was_accepted keeps the later", divergence_map(R"(,"was_accepted":false,"was_accepted":true)"), "",
       [](const DeleteAndProviderEvent& e) { EXPECT_TRUE(as_divergence(e).was_accepted); }},
      {"without context and target path",
       divergence(R"({"provider":"codex","relative_path":"p","deployed_relative_path":"d","artifact_id":)" + kSkill +
                  R"(,"target_id":"t1","was_accepted":true})"),
       "missing field `context`", nullptr, true},
      {"without provider", divergence(R"({"context":"ops"})"), "missing field `provider`", nullptr, true},
      {"without provider, target path a number", divergence(R"({"context":"ops","target_path":5})"),
       "invalid type: integer `5`, expected a string", nullptr, true},
      {"provider 1 and actual text 2, the earlier key first", divergence(R"({"provider":1,"actual_text":2})"),
       "invalid type: integer `2`, expected a string", nullptr, true},
      {"unknown provider", divergence_map(R"(,"was_accepted":true,"provider":"antigravity2")"), "",
       [](const DeleteAndProviderEvent& e) { EXPECT_EQ(as_divergence(e).provider, "antigravity2"); }},
      {"divergence null", divergence("null"), "invalid type: null, expected struct ProviderDivergenceDto", nullptr,
       true},
      {"event of unknown keys", R"({"kind":"provider_divergence","divergences":{}})", "missing field `divergence`"},
      {"empty event", R"({"kind":"provider_divergence"})", "missing field `divergence`", nullptr, true},
      {"record keys naming no field are skipped",
       divergence_map(R"(,"was_accepted":false,"Provider":1,"adopted":{"x":null},"kind":"memory")"), "", bare},
      // By position: 11 or 12 elements, the optional texts present.
      {"eleven elements", divergence_seq(""), "", bare},
      {"twelve elements", divergence_seq(",true"), "",
       [](const DeleteAndProviderEvent& e) { EXPECT_TRUE(as_divergence(e).adoptable); }},
      {"ten elements", divergence(R"(["codex","ops","p","d",)" + kSkill + R"(,"t1",null,"/r",null,null])"),
       "invalid length 10, expected struct ProviderDivergenceDto with 12 elements", nullptr, true},
      {"six elements", divergence(R"(["codex","ops","p","d",)" + kSkill + R"(,"t1"])"),
       "invalid length 6, expected struct ProviderDivergenceDto with 12 elements"},
      {"thirteen elements", divergence_seq(",false,1"), "invalid length 13, expected 12 elements in sequence", nullptr,
       true},
  };
  testing::expect_read_rows(rows);
}

TEST(ProviderDivergenceReading, KeyedAndPositionalFormsReadAlike) {
  const ProviderDivergenceDto expected{
      "codex",
      "ops",
      "memories/api/AGENTS.md",
      "src/Api/AGENTS.md",
      ArtifactIdDto{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"ops"}}, "foo"}},
      "t1",
      std::nullopt,
      "/home/u/repo",
      std::nullopt,
      std::nullopt,
      false,
      false};
  const std::string positional = R"(["codex","ops","memories/api/AGENTS.md","src/Api/AGENTS.md",)" + kSkill +
                                 R"(,"t1",null,"/home/u/repo",null,null,false])";
  for (const std::string& text : {divergence_map(R"(,"was_accepted":false)"), divergence(positional),
                                  R"(["provider_divergence",)" + positional + "]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(
        testing::reads_back_as(parsed(text), DeleteAndProviderEvent{sync_events::ProviderDivergence{expected}}));
  }
  const auto two =
      record::decode_buffered<DeleteAndProviderEvent>(parsed(R"(["provider_divergence",)" + positional + ",1]"));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "invalid length 2, expected 1 element in sequence");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
