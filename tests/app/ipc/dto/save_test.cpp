/*
 * Checks two renderings of a save result: the JSON text sent over the wire and the debug text.
 * Both tests build outcomes from the same two findings, kSoft and kHard, and compare whole
 * strings, so key order and number format count as much as the values. The two forms differ in
 * tags, enum spelling, empty optionals and the point where numbers switch to an exponent. The
 * loaded artifact's text is covered as well, with its own key spelling.
 */
#include "app/ipc/dto/save.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using Site = FindingSiteDto;

// The two findings differ in severity and in the kind of site, so between them they cover a site
// identified by `key` and one identified by `name`.
const FindingDto kSoft{"BrokenContextValueRef", SeverityDto::Soft, Site{Site::ContextValue{"region"}}, "m",
                       std::nullopt};
const FindingDto kHard{"MissingRequiredField", SeverityDto::Hard, Site{Site::Field{"title"}}, "m", std::nullopt};

// Must stay in step with kSoft member by member; the outcome rows splice it in where that finding
// is expected. The empty cycle path is written as null.
constexpr std::string_view kSoftText =
    R"({"code":"BrokenContextValueRef","severity":"soft","site":{"kind":"context_value","key":"region"},"message":"m","cycle_path":null})";
constexpr std::string_view kHardText =
    R"({"code":"MissingRequiredField","severity":"hard","site":{"kind":"field","name":"title"},"message":"m","cycle_path":null})";

// Covers the variants and the number forms of the modification time. Whole values keep a fraction,
// so 12 is written 12.0, while 1e16 becomes 1e+16 and 0.00001 stays in plain digits. Findings keep
// their order, and an empty list is written as [].
TEST(SaveOutcomeText, EachStatus) {
  struct Case {
    SaveOutcome outcome;
    std::string text;
  };
  // JSON has no spelling for NaN or infinity, so both must come out as null. Texts are compared,
  // not doubles, so NaN being unequal to itself does not matter.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {SaveOutcome{SaveOutcome::Saved{1700000000123.0, {}}},
       R"({"status":"saved","mtime_ms":1700000000123.0,"warnings":[]})"},
      {SaveOutcome{SaveOutcome::Saved{12.0, {kSoft}}},
       R"({"status":"saved","mtime_ms":12.0,"warnings":[)" + std::string(kSoftText) + "]}"},
      {SaveOutcome{SaveOutcome::Saved{12.5, {}}}, R"({"status":"saved","mtime_ms":12.5,"warnings":[]})"},
      {SaveOutcome{SaveOutcome::Saved{1e16, {}}}, R"({"status":"saved","mtime_ms":1e+16,"warnings":[]})"},
      {SaveOutcome{SaveOutcome::Saved{0.00001, {}}}, R"({"status":"saved","mtime_ms":0.00001,"warnings":[]})"},
      {SaveOutcome{SaveOutcome::Saved{nan, {}}}, R"({"status":"saved","mtime_ms":null,"warnings":[]})"},
      {SaveOutcome{SaveOutcome::ParseError{"bad fence"}}, R"({"status":"parse_error","message":"bad fence"})"},
      {SaveOutcome{SaveOutcome::ValidationFailed{{kHard, kSoft}}},
       R"({"status":"validation_failed","findings":[)" + std::string(kHardText) + "," + std::string(kSoftText) +
           "]}"},
      {SaveOutcome{SaveOutcome::ValidationFailed{{}}}, R"({"status":"validation_failed","findings":[]})"},
      {SaveOutcome{SaveOutcome::Conflict{12.0, "a\r\nb \"q\""}},
       R"({"status":"conflict","disk_mtime_ms":12.0,"disk_text":"a\r\nb \"q\""})"},
      {SaveOutcome{SaveOutcome::Conflict{-inf, ""}}, R"({"status":"conflict","disk_mtime_ms":null,"disk_text":""})"},
      {SaveOutcome{SaveOutcome::RepoMissing{"no data folder is bound"}},
       R"({"status":"repo_missing","message":"no data folder is bound"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record::to_json_text(c.outcome), c.text);
  }
}

// This record writes `mtimeMs`, whereas the save outcomes write `mtime_ms`; the two spellings must
// not be unified on one side only.
TEST(LoadedArtifactText, CamelCaseKeys) {
  EXPECT_EQ(record::to_json_text(LoadedArtifact{"# Title\n", 12.0}), R"({"text":"# Title\n","mtimeMs":12.0})");
  EXPECT_EQ(record::to_json_text(LoadedArtifact{"", 1700000000123.5}), R"({"text":"","mtimeMs":1700000000123.5})");
  EXPECT_EQ(record::to_json_text(LoadedArtifact{"x", std::numeric_limits<double>::infinity()}),
            R"({"text":"x","mtimeMs":null})");
}

// The debug form names the variant bare instead of writing a tag, spells severities as Soft or
// Hard, and shows an empty optional as None. Its number format differs from the JSON one: 1e16 has
// no plus sign, and 0.00001 turns into 1e-5 while 0.0001 stays plain. 9999999999999998.0 is the
// last double below 1e16, so these two rows fix the exact upper switch.
TEST(SaveOutcomeDebug, DebugTextForms) {
  struct Case {
    SaveOutcome outcome;
    std::string text;
  };
  const std::vector<Case> cases = {
      {SaveOutcome{SaveOutcome::Conflict{12.5, "ab"}}, R"(Conflict { disk_mtime_ms: 12.5, disk_text: "ab" })"},
      {SaveOutcome{SaveOutcome::Saved{12.0, {}}}, "Saved { mtime_ms: 12.0, warnings: [] }"},
      {SaveOutcome{SaveOutcome::Saved{1e16, {}}}, "Saved { mtime_ms: 1e16, warnings: [] }"},
      {SaveOutcome{SaveOutcome::Saved{9999999999999998.0, {}}}, "Saved { mtime_ms: 9999999999999998.0, warnings: [] }"},
      {SaveOutcome{SaveOutcome::Saved{0.00001, {}}}, "Saved { mtime_ms: 1e-5, warnings: [] }"},
      {SaveOutcome{SaveOutcome::Saved{0.0001, {}}}, "Saved { mtime_ms: 0.0001, warnings: [] }"},
      {SaveOutcome{SaveOutcome::Saved{0.0, {kSoft}}},
       R"(Saved { mtime_ms: 0.0, warnings: [FindingDto { code: "BrokenContextValueRef", severity: Soft, site: ContextValue { key: "region" }, message: "m", cycle_path: None }] })"},
      {SaveOutcome{SaveOutcome::ParseError{"line \"1\"\n"}}, R"(ParseError { message: "line \"1\"\n" })"},
      {SaveOutcome{SaveOutcome::ValidationFailed{{kHard, kHard}}},
       R"(ValidationFailed { findings: [FindingDto { code: "MissingRequiredField", severity: Hard, site: Field { name: "title" }, message: "m", cycle_path: None }, FindingDto { code: "MissingRequiredField", severity: Hard, site: Field { name: "title" }, message: "m", cycle_path: None }] })"},
      {SaveOutcome{SaveOutcome::ValidationFailed{{}}}, "ValidationFailed { findings: [] }"},
      {SaveOutcome{SaveOutcome::RepoMissing{"gone"}}, R"(RepoMissing { message: "gone" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record::debug_text(c.outcome), c.text);
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
