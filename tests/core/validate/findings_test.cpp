/*
 * Pins the shared vocabulary of the validator: the number, name and severity of each finding code,
 * the counting by severity and the quoting of text in messages. make_finding is given a code, a
 * site and a message but no severity, so the severity must follow from the code. The table test
 * therefore compares both severity_of and the finding that was made with the same row.
 */
#include "core/validate/findings.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltrix::validate {
namespace {

// The mixed list holds one hard code (InvalidSlug) between two soft ones (EmptyBody and
// UnusedInput), hence the counts 1 and 2.
TEST(Findings, CountsBySeverity) {
  const Findings mixed{make_finding(FindingCode::EmptyBody, ArtifactSite{}, "a"),
                       make_finding(FindingCode::InvalidSlug, FieldSite{"slug"}, "b"),
                       make_finding(FindingCode::UnusedInput, InputSite{"x", 0}, "c")};
  EXPECT_EQ(count_hard(mixed), 1u);
  EXPECT_EQ(count_soft(mixed), 2u);
  EXPECT_TRUE(has_hard_finding(mixed));

  const Findings none;
  EXPECT_EQ(count_hard(none), 0u);
  EXPECT_EQ(count_soft(none), 0u);
  EXPECT_FALSE(has_hard_finding(none));

  // A list that has findings but no hard one must answer false, which a mere test for emptiness
  // would get wrong.
  const Findings soft_only{make_finding(FindingCode::BrokenContextRef, FieldSite{"context_ref"}, "d")};
  EXPECT_FALSE(has_hard_finding(soft_only));
}

// Fixes the numbers behind the names, so swapping the enumerators fails here even though code that
// uses the names would still compile.
TEST(Findings, SeverityValuesAreTheContract) {
  EXPECT_EQ(static_cast<int>(Severity::hard), 0);
  EXPECT_EQ(static_cast<int>(Severity::soft), 1);
}

// A row's index is the expected numeric value of its code, so rows must stand in the order of the
// enum. A code inserted in the middle shifts those after it and needs its row at the same place.
TEST(Findings, CodesInOrderWithNamesAndSeverities) {
  struct Case {
    FindingCode code;
    std::string_view name;
    Severity severity;
  };
  constexpr Severity H = Severity::hard;
  constexpr Severity S = Severity::soft;
  using C = FindingCode;
  const Case cases[] = {
      {C::MissingRequiredField, "MissingRequiredField", H},
      {C::InvalidSlug, "InvalidSlug", H},
      {C::ReservedSlug, "ReservedSlug", H},
      {C::InvalidContextKey, "InvalidContextKey", H},
      {C::EmbeddingCycle, "EmbeddingCycle", H},
      {C::EmbeddingDepthExceeded, "EmbeddingDepthExceeded", H},
      {C::InputNameEmpty, "InputNameEmpty", H},
      {C::InputNameInvalid, "InputNameInvalid", H},
      {C::InputNameDuplicate, "InputNameDuplicate", H},
      {C::SelectNoOptions, "SelectNoOptions", H},
      {C::XmlFilterNoSource, "XmlFilterNoSource", H},
      {C::XmlFilterSourceBroken, "XmlFilterSourceBroken", H},
      {C::SimpleContentNoSource, "SimpleContentNoSource", H},
      {C::SimpleContentContextListBroken, "SimpleContentContextListBroken", H},
      {C::ContextRefRequired, "ContextRefRequired", H},
      {C::EmptyBody, "EmptyBody", S},
      {C::BrokenContentRef, "BrokenContentRef", H},
      {C::BrokenPromptRef, "BrokenPromptRef", H},
      {C::BrokenContextRef, "BrokenContextRef", S},
      {C::BrokenContextValueRef, "BrokenContextValueRef", H},
      {C::BrokenContextSoftTag, "BrokenContextSoftTag", S},
      {C::BrokenInputRef, "BrokenInputRef", H},
      {C::VisibleWhenInvalid, "VisibleWhenInvalid", H},
      {C::UndeclaredInputPlaceholder, "UndeclaredInputPlaceholder", H},
      {C::UnusedInput, "UnusedInput", S},
      {C::SelectContextListBroken, "SelectContextListBroken", S},
      {C::XmlFilterDefaultPartial, "XmlFilterDefaultPartial", S},
      {C::XmlFilterScopeInvalid, "XmlFilterScopeInvalid", S},
      {C::TooManyTags, "TooManyTags", H},
      {C::InvalidTag, "InvalidTag", H},
      {C::TagTooLong, "TagTooLong", H},
      {C::TagTooShort, "TagTooShort", H},
      {C::DuplicateTag, "DuplicateTag", H},
      {C::InvalidAgentColor, "InvalidAgentColor", H},
      {C::InvalidCategory, "InvalidCategory", H},
      {C::CategoryTooShort, "CategoryTooShort", H},
      {C::CategoryTooLong, "CategoryTooLong", H},
      {C::MemoryImportsItself, "MemoryImportsItself", H},
  };
  // Stops before the loop when the table and the declared number of codes differ, so a code
  // counted there cannot go without a row.
  ASSERT_EQ(std::size(cases), kFindingCodeCount);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<std::size_t>(c.code), i);
    EXPECT_EQ(finding_code_name(c.code), c.name);
    EXPECT_EQ(severity_of(c.code), c.severity);
    const Finding made = make_finding(c.code, ArtifactSite{}, "m");
    EXPECT_EQ(made.severity, c.severity);
    // A plain finding carries no cycle path, which keeps the bracketed list out of its rendered
    // line.
    EXPECT_FALSE(made.cycle_path);
  }
}

// Quotes are put around the text and inner quotes are not escaped, so say "hi" comes out with its
// own quotes intact.
TEST(Findings, QuotingKeepsTextVerbatim) {
  EXPECT_EQ(in_quotes("a b"), "\"a b\"");
  EXPECT_EQ(in_quotes(""), "\"\"");
  EXPECT_EQ(in_quotes("say \"hi\""), "\"say \"hi\"\"");
}

}  // namespace
}  // namespace veltrix::validate
