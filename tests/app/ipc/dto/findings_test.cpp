/*
 * Pins down the finding records at three points: the JSON text they are written as, their debug
 * text, and their conversion from the validator's own findings. The `finding` helper and the
 * `Site` alias build the records for the text tests and the expected side of the conversion tests.
 * The conversion tests compare whole records, so the spelling of severities, site kinds and keys
 * is held by the text tests. The last test walks the validator's codes by number and therefore
 * leans on the numbering of that enumeration.
 */
#include "app/ipc/dto/findings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "core/record/enum_name.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
namespace validate = veltrix::validate;
using Site = FindingSiteDto;

// The escapes are the UTF-8 bytes of a right and a left arrow. The space after each arrow matters:
// a hex escape takes in as many hex digits as follow it, so a letter such as `b` directly behind
// it would become part of the escape. The expected texts splice this string in unchanged, which
// requires both writers to pass non-ASCII bytes through without escaping them.
const std::string kCycleMessage = "embedding cycle: a \xe2\x86\x92 b \xe2\x86\x90 cycle closes here.";

// Without a `cycle` argument the path is absent, which the JSON text shows as null and the debug
// text as `None`; passing an empty vector gives a path that is present.
FindingDto finding(std::string code, SeverityDto severity, Site site, std::string message = "sample message",
                   std::optional<std::vector<std::string>> cycle = std::nullopt) {
  return FindingDto{std::move(code), severity, std::move(site), std::move(message), std::move(cycle)};
}

TEST(FindingText, OneFindingOfEachSite) {
  struct Case {
    FindingDto finding;
    std::string text;
  };
  // The expected texts also fix the key order: code, severity, site, message, cycle_path. The site
  // is an object whose `kind` comes first, followed by the members of that kind, so an artifact
  // site has nothing but `kind`. An absent path is still written, as null, rather than left out.
  const std::vector<Case> cases = {
      {finding("MissingRequiredField", SeverityDto::Hard, Site{Site::Field{"title"}}),
       R"({"code":"MissingRequiredField","severity":"hard","site":{"kind":"field","name":"title"},"message":"sample message","cycle_path":null})"},
      {finding("BrokenPromptRef", SeverityDto::Hard, Site{Site::Block{2}}),
       R"({"code":"BrokenPromptRef","severity":"hard","site":{"kind":"block","index":2},"message":"sample message","cycle_path":null})"},
      {finding("BrokenContextValueRef", SeverityDto::Soft, Site{Site::ContextValue{"region"}}),
       R"({"code":"BrokenContextValueRef","severity":"soft","site":{"kind":"context_value","key":"region"},"message":"sample message","cycle_path":null})"},
      {finding("InputNameDuplicate", SeverityDto::Hard, Site{Site::Input{"topic", 1}}),
       R"({"code":"InputNameDuplicate","severity":"hard","site":{"kind":"input","name":"topic","index":1},"message":"sample message","cycle_path":null})"},
      {finding("EmbeddingCycle", SeverityDto::Hard, Site{Site::Artifact{}}, kCycleMessage,
               std::vector<std::string>{"a", "b"}),
       "{\"code\":\"EmbeddingCycle\",\"severity\":\"hard\",\"site\":{\"kind\":\"artifact\"},\"message\":\"" +
           kCycleMessage + "\",\"cycle_path\":[\"a\",\"b\"]}"},
      // A present but empty path is not null.
      {finding("EmbeddingCycle", SeverityDto::Hard, Site{Site::Artifact{}}, "", std::vector<std::string>{}),
       R"({"code":"EmbeddingCycle","severity":"hard","site":{"kind":"artifact"},"message":"","cycle_path":[]})"},
      {finding("", SeverityDto::Soft, Site{Site::Field{""}}, "say \"hi\""),
       R"({"code":"","severity":"soft","site":{"kind":"field","name":""},"message":"say \"hi\"","cycle_path":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record::to_json_text(c.finding), c.text);
  }
}

TEST(FindingText, SiteIndexes) {
  EXPECT_EQ(record::to_json_text(Site{Site::Block{0}}), R"({"kind":"block","index":0})");
  // 4294967295 is the largest 32-bit unsigned value; a writer going through a signed 32-bit type
  // would print it as a negative number.
  EXPECT_EQ(record::to_json_text(Site{Site::Block{4294967295u}}), R"({"kind":"block","index":4294967295})");
  EXPECT_EQ(record::to_json_text(Site{Site::Input{"topic", 0}}), R"({"kind":"input","name":"topic","index":0})");
  EXPECT_EQ(record::to_json_text(Site{Site::Artifact{}}), R"({"kind":"artifact"})");
}

// Debug text uses the type and member names as spelled in the code, so a severity reads `Hard`
// here but `hard` in JSON, and a site shows its variant name instead of a `kind` key. A variant
// without members has no braces.
TEST(FindingDebug, DebugTextForms) {
  EXPECT_EQ(record::debug_text(SeverityDto::Hard), "Hard");
  EXPECT_EQ(record::debug_text(SeverityDto::Soft), "Soft");
  EXPECT_EQ(record::debug_text(Site{Site::Field{"title"}}), R"(Field { name: "title" })");
  EXPECT_EQ(record::debug_text(Site{Site::Block{2}}), "Block { index: 2 }");
  EXPECT_EQ(record::debug_text(Site{Site::ContextValue{"region"}}), R"(ContextValue { key: "region" })");
  EXPECT_EQ(record::debug_text(Site{Site::Input{"topic", 1}}), R"(Input { name: "topic", index: 1 })");
  EXPECT_EQ(record::debug_text(Site{Site::Artifact{}}), "Artifact");
  EXPECT_EQ(record::debug_text(finding("EmbeddingCycle", SeverityDto::Hard, Site{Site::Artifact{}}, kCycleMessage,
                                       std::vector<std::string>{"a", "b"})),
            "FindingDto { code: \"EmbeddingCycle\", severity: Hard, site: Artifact, message: \"" + kCycleMessage +
                "\", cycle_path: Some([\"a\", \"b\"]) }");
  EXPECT_EQ(record::debug_text(finding("EmbeddingCycle", SeverityDto::Soft, Site{Site::Artifact{}}, "m",
                                       std::vector<std::string>{})),
            R"(FindingDto { code: "EmbeddingCycle", severity: Soft, site: Artifact, message: "m", cycle_path: Some([]) })");
  // The message is the four characters a, quote, b, backslash. The expected text is a raw string,
  // so its backslashes are literal: the quote and the backslash must each come out with one
  // backslash in front.
  EXPECT_EQ(record::debug_text(finding("TagTooLong", SeverityDto::Hard, Site{Site::Field{"tags"}}, "a\"b\\")),
            R"(FindingDto { code: "TagTooLong", severity: Hard, site: Field { name: "tags" }, message: "a\"b\\", cycle_path: None })");
}

TEST(FindingFromValidator, MemberForMember) {
  struct Case {
    validate::Finding from;
    FindingDto to;
  };
  // The rows cover the five site kinds, both severities and the three states of the path: absent,
  // empty and filled. The path a, b, a must keep its repeated last step. In the last row the
  // 64-bit index 18446744073709551615 has to arrive as 4294967295, because the record's index is
  // no wider than 32 bits.
  const std::vector<Case> cases = {
      {validate::Finding{validate::FindingCode::MissingRequiredField, validate::Severity::hard,
                         validate::FieldSite{"title"}, "m", std::nullopt},
       finding("MissingRequiredField", SeverityDto::Hard, Site{Site::Field{"title"}}, "m")},
      {validate::Finding{validate::FindingCode::EmbeddingCycle, validate::Severity::hard, validate::ArtifactSite{},
                         kCycleMessage, std::vector<std::string>{"a", "b", "a"}},
       finding("EmbeddingCycle", SeverityDto::Hard, Site{Site::Artifact{}}, kCycleMessage,
               std::vector<std::string>{"a", "b", "a"})},
      {validate::Finding{validate::FindingCode::BrokenPromptRef, validate::Severity::soft, validate::BlockSite{3},
                         "", std::vector<std::string>{}},
       finding("BrokenPromptRef", SeverityDto::Soft, Site{Site::Block{3}}, "", std::vector<std::string>{})},
      {validate::Finding{validate::FindingCode::BrokenContextValueRef, validate::Severity::soft,
                         validate::ContextValueSite{"region"}, "m", std::nullopt},
       finding("BrokenContextValueRef", SeverityDto::Soft, Site{Site::ContextValue{"region"}}, "m")},
      {validate::Finding{validate::FindingCode::InputNameDuplicate, validate::Severity::hard,
                         validate::InputSite{"topic", 1}, "m", std::nullopt},
       finding("InputNameDuplicate", SeverityDto::Hard, Site{Site::Input{"topic", 1}}, "m")},
      {validate::Finding{validate::FindingCode::MemoryImportsItself, validate::Severity::hard,
                         validate::BlockSite{std::numeric_limits<std::uint64_t>::max()}, "m", std::nullopt},
       finding("MemoryImportsItself", SeverityDto::Hard, Site{Site::Block{4294967295u}}, "m")},
  };
  validate::Findings all;
  std::vector<FindingDto> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.code);
    EXPECT_EQ(to_finding_dto(c.from), c.to);
    all.push_back(c.from);
    expected.push_back(c.to);
  }
  // The list conversion must give the same records as the single one, in the same order and with
  // none dropped or merged.
  EXPECT_EQ(to_finding_dtos(all), expected);
}

// Every rule of the validator travels under a name of its own.
TEST(FindingFromValidator, EveryRuleHasItsName) {
  std::set<std::string> names;
  // The bound is the enumerator `MemoryImportsItself`, included in the walk. The loop reaches a
  // code only if it is numbered from 0 up to that one, so a code appended behind it calls for a
  // new bound.
  for (int i = 0; i <= static_cast<int>(validate::FindingCode::MemoryImportsItself); ++i) {
    const auto code = static_cast<validate::FindingCode>(i);
    const std::string name = to_finding_dto(validate::Finding{code, validate::Severity::hard,
                                                              validate::ArtifactSite{}, "", std::nullopt})
                                 .code;
    EXPECT_FALSE(name.empty()) << i;
    EXPECT_EQ(name, record::enum_name(code));
    names.insert(name);
  }
  // The set swallows duplicates, so two codes sharing a name would lower the count below 38.
  // Adding a code inside the walked range changes this number too.
  EXPECT_EQ(names.size(), 38u);
  EXPECT_EQ(record::enum_name(validate::FindingCode::EmbeddingCycle), "EmbeddingCycle");
  // Fixes the numeric position as well as the name: a code inserted ahead of `EmbeddingCycle`
  // would move it from 4 to 5 and fail here.
  EXPECT_EQ(record::enum_name(static_cast<validate::FindingCode>(4)), "EmbeddingCycle");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
