/*
 * Pins the exact JSON text written for artifact summaries, last-modified entries and PR file
 * states, by comparing record::to_json_text output with literal strings. Whole strings are
 * compared, so member order, the spelling of each key, defaults and the nulls for empty optionals
 * are all part of what is checked. One sample summary is shared between the single-record and list
 * tests, while the other values are built in place.
 */
#include "app/ipc/dto/summaries.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using Id = ArtifactIdDto;
const ContextScopeDto kGlobal{ContextScopeDto::Global{}};

// Sets just the id, kind and slug, so its expected row shows the default of every other member:
// empty strings, an empty tag list, zero counts, `deletable` true and nulls for the optionals.
ArtifactSummary memory_summary() {
  ArtifactSummary s;
  s.id = Id{Id::Memory{kGlobal, "notes/today"}};
  s.kind = ArtifactKindDto::Memory;
  s.slug = "notes/today";
  return s;
}

TEST(ArtifactSummaryText, SampleRows) {
  struct Case {
    ArtifactSummary summary;
    std::string text;
  };
  ArtifactSummary prompt;
  prompt.id = Id{Id::Prompt{"summarize"}};
  prompt.kind = ArtifactKindDto::Prompt;
  prompt.slug = "summarize";
  prompt.title = "Summarize";
  // The inner quotes must be escaped in the output; the expected text is a raw string, so its
  // backslashes are literal JSON escapes.
  prompt.description = "Short \"summary\"";
  prompt.context_tag = "billing";
  prompt.tags = {"writing", "review"};
  prompt.featured = true;
  prompt.draft = true;
  prompt.category = "daily";
  prompt.warnings = 2;
  prompt.pr_state = pr::PrFileStateDto{42, "ab12", false};

  ArtifactSummary broken;
  broken.id = Id{Id::Flow{"release-notes"}};
  broken.kind = ArtifactKindDto::Flow;
  broken.slug = "release-notes";
  broken.errors = 1;
  broken.parse_error = "front matter does not close";
  // An object with both optionals empty is still written in full, unlike an unset `pr_state`,
  // which becomes null.
  broken.pr_state = pr::PrFileStateDto{std::nullopt, std::nullopt, true};

  ArtifactSummary global;
  global.id = Id{Id::Context{"global"}};
  global.kind = ArtifactKindDto::Context;
  global.slug = "global";
  global.title = "Global";
  global.deletable = false;
  global.value_count = 3;
  // The largest unsigned 32-bit value must come out as plain digits; a signed 32-bit conversion
  // would print -1.
  global.target_count = 4294967295u;

  const std::vector<Case> cases = {
      {memory_summary(),
       R"({"id":{"kind":"memory","context":{"kind":"global"},"subpath":"notes/today"},"kind":"memory","slug":"notes/today","title":"","description":"","context_tag":null,"tags":[],"featured":false,"draft":false,"category":null,"deletable":true,"value_count":0,"target_count":0,"errors":0,"warnings":0,"parse_error":null,"pr_state":null})"},
      {prompt,
       R"({"id":{"kind":"prompt","slug":"summarize"},"kind":"prompt","slug":"summarize","title":"Summarize","description":"Short \"summary\"","context_tag":"billing","tags":["writing","review"],"featured":true,"draft":true,"category":"daily","deletable":true,"value_count":0,"target_count":0,"errors":0,"warnings":2,"parse_error":null,"pr_state":{"pending_pr":42,"last_pushed_sha":"ab12","conflict":false}})"},
      {broken,
       R"({"id":{"kind":"flow","slug":"release-notes"},"kind":"flow","slug":"release-notes","title":"","description":"","context_tag":null,"tags":[],"featured":false,"draft":false,"category":null,"deletable":true,"value_count":0,"target_count":0,"errors":1,"warnings":0,"parse_error":"front matter does not close","pr_state":{"pending_pr":null,"last_pushed_sha":null,"conflict":true}})"},
      {global,
       R"({"id":{"kind":"context","slug":"global"},"kind":"context","slug":"global","title":"Global","description":"","context_tag":null,"tags":[],"featured":false,"draft":false,"category":null,"deletable":false,"value_count":3,"target_count":4294967295,"errors":0,"warnings":0,"parse_error":null,"pr_state":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record::to_json_text(c.summary), c.text);
  }
}

TEST(ArtifactSummaryText, ListAnswers) {
  EXPECT_EQ(record::to_json_text(std::vector<ArtifactSummary>{}), "[]");
  EXPECT_EQ(record::to_json_text(std::vector<ArtifactLastModifiedDto>{}), "[]");
  // The list is built from the text of one record, so this checks just the brackets and the comma
  // without spaces.
  const std::string one = record::to_json_text(memory_summary());
  EXPECT_EQ(record::to_json_text(std::vector<ArtifactSummary>{memory_summary(), memory_summary()}),
            "[" + one + "," + one + "]");
}

// This record writes `lastModifiedIso` in camel case, unlike the snake case keys of the summaries.
// The time is free text: the +02:00 offset is kept and "not a date" passes through unchanged.
TEST(ArtifactLastModifiedText, CamelCaseKey) {
  EXPECT_EQ(record::to_json_text(ArtifactLastModifiedDto{Id{Id::Content{"faq"}}, std::nullopt}),
            R"({"id":{"kind":"content","slug":"faq"},"lastModifiedIso":null})");
  EXPECT_EQ(record::to_json_text(std::vector<ArtifactLastModifiedDto>{
                {Id{Id::Skill{kGlobal, "pdf"}}, "2024-05-01T10:00:00+02:00"}, {Id{Id::Content{"faq"}}, "not a date"}}),
            R"([{"id":{"kind":"skill","context":{"kind":"global"},"slug":"pdf"},"lastModifiedIso":"2024-05-01T10:00:00+02:00"},)"
            R"({"id":{"kind":"content","slug":"faq"},"lastModifiedIso":"not a date"}])");
}

TEST(PrFileStateText, EveryMemberWritten) {
  EXPECT_EQ(record::to_json_text(pr::PrFileStateDto{}), R"({"pending_pr":null,"last_pushed_sha":null,"conflict":false})");
  // An empty SHA that is present is written as "", not as null.
  EXPECT_EQ(record::to_json_text(pr::PrFileStateDto{4294967295u, "", true}),
            R"({"pending_pr":4294967295,"last_pushed_sha":"","conflict":true})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
