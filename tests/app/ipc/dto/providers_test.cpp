// The provider and origins records as written: the compact texts and the value forms
// the activity log stores of the divergence, the eclipsed copy and the diagnostic
// kind, and of the origins and provider event kinds that carry them.
#include "app/ipc/dto/providers.hpp"

#include <gtest/gtest.h>

#include "app/ipc/dto/sync_events.hpp"
#include "core/json/writer.hpp"
#include "dto_test_support.hpp"
#include "sync_event_fixture.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace providers;
using testing::DeleteAndProviderEvent;

// The skill id nests a Named scope, so its texts exercise an object inside an object. The
// divergence, copy-adopted and deploy-skipped expectations splice in the two constants below; a
// change to "ops" or "foo" here has to be made in both of them.
const ArtifactIdDto kSkill{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"ops"}}, "foo"}};
// Text form: members keep their declared order, with the tag "kind" in front at each level.
const std::string kSkillText = R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"foo"})";
// Value form of the same id: the keys come out sorted, so "context" precedes "kind" in the outer
// object, while the inner one reads the same in both forms.
const std::string kSkillValue = R"({"context":{"kind":"named","slug":"ops"},"kind":"skill","slug":"foo"})";

// Converts a record to a JSON value first and then prints that value compactly. This path yields
// sorted keys, while record::to_json_text writes members in record order, so each test needs two
// expected strings. The auto parameter lets one helper serve records, events and bare enums.
std::string value_text(const auto& v) { return veltrix::json::write_compact(record::to_value(v)); }

// Initialised by position. The six strings all differ, so two members swapped in the record or in
// its writer would change the expected text. The provider_eclipsed row further down embeds this
// same object, which ties both expectations to these values.
const EclipsedProviderCopyDto kEclipsed{
    "codex", "ops", "memories/api/AGENTS.md", "src/Api/AGENTS.md", "t1", "src/Api/AGENTS.override.md"};

// Pins the full member order of a divergence. It leaves target_label and actual_text empty to show
// that an absent optional is written as null and its key is kept.
TEST(ProviderDivergenceTexts, ProviderToAdoptableAndActualTextToWasAccepted) {
  // Positional again: after the skill id come target_id, target_label, target_path, expected_text,
  // actual_text, was_accepted and adoptable. The two flags hold opposite values, so exchanging
  // them would show.
  const ProviderDivergenceDto divergence{
      "codex", "ops",        "memories/api/AGENTS.md", "src/Api/AGENTS.md", kSkill,
      "t1",    std::nullopt, "/home/u/repo",           "# Api\nnew",        std::nullopt,
      true,    false};
  // The record holds a real line break after "# Api", while the raw string below holds a backslash
  // and an n, which is the JSON escape. Adjacent literals join before the + applies, so kSkillText
  // lands right after "artifact_id":.
  EXPECT_EQ(record::to_json_text(divergence),
            R"({"provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md",)"
            R"("deployed_relative_path":"src/Api/AGENTS.md","artifact_id":)" +
                kSkillText +
                R"(,"target_id":"t1","target_label":null,"target_path":"/home/u/repo","expected_text":"# Api\nnew",)"
                R"("actual_text":null,"was_accepted":true,"adoptable":false})");
  // Sorting moves actual_text to the front and was_accepted to the end, and the nested id has to
  // use its sorted form, kSkillValue, as well.
  EXPECT_EQ(value_text(divergence),
            R"({"actual_text":null,"adoptable":false,"artifact_id":)" + kSkillValue +
                R"(,"context":"ops","deployed_relative_path":"src/Api/AGENTS.md","expected_text":"# Api\nnew",)"
                R"("provider":"codex","relative_path":"memories/api/AGENTS.md","target_id":"t1",)"
                R"("target_label":null,"target_path":"/home/u/repo","was_accepted":true})");
  // The comparisons above cover writing only; this one takes the value form together with the
  // original record, so a member that is written but not read back equal makes it fail.
  EXPECT_TRUE(testing::reads_back_as(record::to_value(divergence), divergence));
}

// None of these members is optional or nested, so the two forms differ only in key order:
// override_relative_path is last in the text but third in the value.
TEST(EclipsedProviderCopyTexts, SixStringsInBothForms) {
  EXPECT_EQ(record::to_json_text(kEclipsed),
            R"({"provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md",)"
            R"("deployed_relative_path":"src/Api/AGENTS.md","target_id":"t1",)"
            R"("override_relative_path":"src/Api/AGENTS.override.md"})");
  EXPECT_EQ(value_text(kEclipsed), R"({"context":"ops","deployed_relative_path":"src/Api/AGENTS.md",)"
                                   R"("override_relative_path":"src/Api/AGENTS.override.md","provider":"codex",)"
                                   R"("relative_path":"memories/api/AGENTS.md","target_id":"t1"})");
  // The answer of sync_eclipsed_provider_copies when nothing is eclipsed.
  EXPECT_EQ(record::to_json_text(std::vector<EclipsedProviderCopyDto>{}), "[]");
}

// Covers the tagged events one row at a time. The divergence event has its own test below, because
// its expectation is built from the nested record.
TEST(OriginsAndProviderKindTexts, TagFirstInTextNullsWrittenInBothForms) {
  // One case: the event and its two expected outputs. The text is also used as the trace label, so
  // it should stay distinct between rows.
  struct Row {
    DeleteAndProviderEvent event;
    std::string text;
    std::string value;
  };
  // In the text the tag leads, but in the value it takes its alphabetical place: for
  // provider_eclipsed, "eclipsed" comes before "kind". Empty owning_context and
  // deployed_relative_path appear as null. The total_bytes of 4294967295 is the largest 32-bit
  // unsigned value, so a detour through a signed 32-bit integer would alter the digits.
  const std::vector<Row> rows = {
      {{sync_events::OriginsDiagnostic{OriginsDiagnosticKindDto::Broken, "ops", std::nullopt, "line 3: bad"}},
       R"({"kind":"origins_diagnostic","diagnostic":"broken","context":"ops","owning_context":null,)"
       R"("detail":"line 3: bad"})",
       R"({"context":"ops","detail":"line 3: bad","diagnostic":"broken","kind":"origins_diagnostic",)"
       R"("owning_context":null})"},
      {{sync_events::OriginsDiagnostic{OriginsDiagnosticKindDto::Collision, "web", "api",
                                       "https://github.com/o/r.git"}},
       R"({"kind":"origins_diagnostic","diagnostic":"collision","context":"web","owning_context":"api",)"
       R"("detail":"https://github.com/o/r.git"})",
       R"({"context":"web","detail":"https://github.com/o/r.git","diagnostic":"collision",)"
       R"("kind":"origins_diagnostic","owning_context":"api"})"},
      {{sync_events::ProviderEclipsed{kEclipsed}},
       R"({"kind":"provider_eclipsed","eclipsed":{"provider":"codex","context":"ops",)"
       R"("relative_path":"memories/api/AGENTS.md","deployed_relative_path":"src/Api/AGENTS.md","target_id":"t1",)"
       R"("override_relative_path":"src/Api/AGENTS.override.md"}})",
       R"({"eclipsed":{"context":"ops","deployed_relative_path":"src/Api/AGENTS.md",)"
       R"("override_relative_path":"src/Api/AGENTS.override.md","provider":"codex",)"
       R"("relative_path":"memories/api/AGENTS.md","target_id":"t1"},"kind":"provider_eclipsed"})"},
      {{sync_events::ProviderEclipsedResolved{"codex", "ops", "memories/api/AGENTS.md", std::nullopt, "t1"}},
       R"({"kind":"provider_eclipsed_resolved","provider":"codex","context":"ops",)"
       R"("relative_path":"memories/api/AGENTS.md","deployed_relative_path":null,"target_id":"t1"})",
       R"({"context":"ops","deployed_relative_path":null,"kind":"provider_eclipsed_resolved","provider":"codex",)"
       R"("relative_path":"memories/api/AGENTS.md","target_id":"t1"})"},
      {{sync_events::ProviderDivergenceResolved{"codex", "ops", "agents/foo.md", ".codex/agents/foo.toml", "t1"}},
       R"({"kind":"provider_divergence_resolved","provider":"codex","context":"ops","relative_path":"agents/foo.md",)"
       R"("deployed_relative_path":".codex/agents/foo.toml","target_id":"t1"})",
       R"({"context":"ops","deployed_relative_path":".codex/agents/foo.toml","kind":"provider_divergence_resolved",)"
       R"("provider":"codex","relative_path":"agents/foo.md","target_id":"t1"})"},
      {{sync_events::ProviderCopyAccepted{"codex", "ops", "agents/foo.md", "t1"}},
       R"({"kind":"provider_copy_accepted","provider":"codex","context":"ops","relative_path":"agents/foo.md",)"
       R"("target_id":"t1"})",
       R"({"context":"ops","kind":"provider_copy_accepted","provider":"codex","relative_path":"agents/foo.md",)"
       R"("target_id":"t1"})"},
      {{sync_events::ProviderCopyAdopted{"codex", "ops", "agents/foo.md", "t1", kSkill, false}},
       R"({"kind":"provider_copy_adopted","provider":"codex","context":"ops","relative_path":"agents/foo.md",)"
       R"("target_id":"t1","artifact_id":)" +
           kSkillText + R"(,"data_changed":false})",
       R"({"artifact_id":)" + kSkillValue +
           R"(,"context":"ops","data_changed":false,"kind":"provider_copy_adopted","provider":"codex",)"
           R"("relative_path":"agents/foo.md","target_id":"t1"})"},
      {{sync_events::ProviderDocChainLarge{"codex", "ops", "t1", 4294967295u, 32768}},
       R"({"kind":"provider_doc_chain_large","provider":"codex","context":"ops","target_id":"t1",)"
       R"("total_bytes":4294967295,"limit_bytes":32768})",
       R"({"context":"ops","kind":"provider_doc_chain_large","limit_bytes":32768,"provider":"codex",)"
       R"("target_id":"t1","total_bytes":4294967295})"},
      {{sync_events::ProviderDeploySkipped{"antigravity", "ops", "agents/foo.md", kSkill, "name collision"}},
       R"({"kind":"provider_deploy_skipped","provider":"antigravity","context":"ops","relative_path":"agents/foo.md",)"
       R"("artifact_id":)" +
           kSkillText + R"(,"reason":"name collision"})",
       R"({"artifact_id":)" + kSkillValue +
           R"(,"context":"ops","kind":"provider_deploy_skipped","provider":"antigravity",)"
           R"("reason":"name collision","relative_path":"agents/foo.md"})"},
  };
  // The EXPECT macros do not stop the loop, so one failing row still lets the later rows run; the
  // trace tells which row a failure belongs to.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(record::to_json_text(row.event), row.text);
    EXPECT_EQ(value_text(row.event), row.value);
    EXPECT_TRUE(testing::reads_back_as(record::to_value(row.event), row.event));
  }
  // Outside an event the diagnostic kind is a bare JSON string, quotes included, and both writers
  // use the same lower-case spelling as the "diagnostic" member above.
  EXPECT_EQ(record::to_json_text(OriginsDiagnosticKindDto::Collision), R"("collision")");
  EXPECT_EQ(value_text(OriginsDiagnosticKindDto::Broken), R"("broken")");
}

// The event adds one level around the record: the divergence sits under its own key instead of
// having its members spread beside the tag.
TEST(ProviderDivergenceKindTexts, TheRecordNestedUnderDivergence) {
  // Fills the optionals the other way round from the first divergence test: the label and the
  // actual text are set, the expected text is empty, and both flags are flipped.
  const ProviderDivergenceDto divergence{"codex", "ops", "p",          "d", kSkill, "t1",
                                         "Work",  "/r",  std::nullopt, "x", false,  true};
  const DeleteAndProviderEvent event{sync_events::ProviderDivergence{divergence}};
  // The inner part comes from the record's own writer, so this line proves only the wrapping; the
  // member layout is pinned by the literal texts of the first test.
  EXPECT_EQ(record::to_json_text(event),
            R"({"kind":"provider_divergence","divergence":)" + record::to_json_text(divergence) + "}");
  // Here "divergence" sorts ahead of "kind", so the tag comes last. The inner object must come
  // from value_text, since the text form has another member order.
  EXPECT_EQ(value_text(event), R"({"divergence":)" + value_text(divergence) + R"(,"kind":"provider_divergence"})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
