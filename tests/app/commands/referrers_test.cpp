/*
 * Turns hand-built referrers into JSON and compares the text whole, so a changed field name, field
 * order or null shows up at once. Each row of one table takes the same two steps, referrer_to_dto
 * and then to_json_text, without an app or a data folder. The rows cover the forms a site can take
 * here, with and without an item, and indexes too large for 32 bits.
 */
#include "app/commands/referrers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/resolve/refs.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::resolve::RefKind;
using veltrix::resolve::Referrer;
using Site = veltrix::resolve::RefSite;
using Scope = veltrix::model::context_scope::Context;

TEST(ReferrerToDto, KindAndSiteValueForValue) {
  struct Case {
    Referrer referrer;
    std::string_view text;
  };
  // The braces widen the limit to std::size_t before 5 is added, giving 4294967300; a 32-bit sum
  // would wrap to 4. The same 4 is what a plain narrowing cast would produce, so the expected
  // 4294967295 tells capping from truncation.
  const std::size_t huge = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 5;
  // An absent item is written as null and the first item as 0, and the two `src` rows keep them
  // apart. Sites that are a single field carry only their kind.
  for (const auto& [referrer, text] : {
           Case{{{ArtifactId::Prompt{"p"}}, RefKind::PromptRef, {Site::Block{2}}},
                R"({"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"prompt_ref","site":{"kind":"block","index":2}})"},
           Case{{{ArtifactId::Flow{"f"}}, RefKind::ContextRef, {Site::ContextRefField{}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"context_ref","site":{"kind":"context_ref_field"}})"},
           Case{{{ArtifactId::Content{"c"}}, RefKind::ContextSoftTag, {Site::ContextTagField{}}},
                R"({"artifact":{"kind":"content","slug":"c"},"ref_kind":"context_soft_tag","site":{"kind":"context_tag_field"}})"},
           Case{{{ArtifactId::Context{"eu"}}, RefKind::ContextValueRef, {Site::ContextValue{"doc", std::nullopt}}},
                R"({"artifact":{"kind":"context","slug":"eu"},"ref_kind":"context_value_ref","site":{"kind":"context_value","key":"doc","item":null}})"},
           Case{{{ArtifactId::Context{"eu"}}, RefKind::ContextValueRef, {Site::ContextValue{"docs", 1}}},
                R"({"artifact":{"kind":"context","slug":"eu"},"ref_kind":"context_value_ref","site":{"kind":"context_value","key":"docs","item":1}})"},
           Case{{{ArtifactId::Flow{"f"}}, RefKind::ContentRef, {Site::InputFrom{"src", std::nullopt}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"content_ref","site":{"kind":"input_from","input_name":"src","item":null}})"},
           Case{{{ArtifactId::Flow{"f"}}, RefKind::ContentRef, {Site::InputFrom{"src", 0}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"content_ref","site":{"kind":"input_from","input_name":"src","item":0}})"},
           // Positions past the 32-bit range are capped at its top.
           Case{{{ArtifactId::Skill{Scope::named("t"), "s"}}, RefKind::ContentRef, {Site::Block{huge}}},
                R"({"artifact":{"kind":"skill","context":{"kind":"named","slug":"t"},"slug":"s"},"ref_kind":"content_ref","site":{"kind":"block","index":4294967295}})"},
           Case{{{ArtifactId::Flow{"f"}}, RefKind::ContentRef, {Site::InputFrom{"src", huge}}},
                R"({"artifact":{"kind":"flow","slug":"f"},"ref_kind":"content_ref","site":{"kind":"input_from","input_name":"src","item":4294967295}})"},
       }) {
    // The expected text names the failing row.
    SCOPED_TRACE(text);
    EXPECT_EQ(veltrix::record::to_json_text(referrer_to_dto(referrer)), text);
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
