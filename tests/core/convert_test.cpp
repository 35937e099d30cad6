/*
 * Checks convert_context_value, which turns a context value into a target type and reports the
 * strings kept, the strings discarded with a reason, and whether anything was lost. Plain strings
 * that become slug references must name an existing content according to the caller's lookup.
 * Strings that are already references are carried over without asking it. value_items, tested
 * last, lists the strings a value holds.
 */
#include "core/convert.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltrix::convert {
namespace {

using model::ContextValue;
using model::ContextValueKind;
using T = ContextValueType;
using Why = DiscardReason::Kind;

// The lookup given to the table's conversions: a and intro exist and nothing else does. Matching
// is exact, which is why Intro ends up discarded.
bool existing_content(std::string_view slug) {
  // The transparent comparator lets contains take the string_view without building a string first.
  static const std::set<std::string, std::less<>> slugs{"a", "intro"};
  return slugs.contains(slug);
}

ContextValueKind scalar(std::string text) { return ContextValue::Scalar{std::move(text)}; }
ContextValueKind list(std::vector<std::string> items) { return ContextValue::List{std::move(items)}; }
ContextValueKind slug_ref(std::string slug) { return ContextValue::SlugRef{std::move(slug)}; }
ContextValueKind slug_list(std::vector<std::string> slugs) { return ContextValue::ListOfSlugRef{std::move(slugs)}; }

TEST(ContextValueConversion, Table) {
  struct Case {
    std::string_view name;
    ContextValueKind value;
    ContextValueType target;
    ContextValueKind converted;
    // In each row these are the strings of the converted value, where an empty scalar or slug
    // counts as none. The list with an empty string and a, turned into a scalar, therefore keeps
    // nothing and discards a; the empty string appears on neither side.
    std::vector<std::string> kept;
    // Follows the order of the source items. Only the first item can become a single value: for x
    // and a as a slug, x is unmatched and a is excess, although a names a content and could have
    // filled the place.
    std::vector<DiscardReason> discarded;
  };
  // Emptiness depends on the source. An empty scalar turns into an empty list or slug without
  // loss, while an empty string inside a plain list is an item that names no content, so on the
  // way to a slug list it is discarded as unmatched.
  const Case cases[] = {
      // Same type: unchanged, never lossy.
      {"scalar to scalar", scalar("x, y"), T::Scalar, scalar("x, y"), {"x, y"}, {}},
      {"empty scalar to scalar", scalar(""), T::Scalar, scalar(""), {}, {}},
      {"list to list", list({"a", "", "a"}), T::List, list({"a", "", "a"}), {"a", "", "a"}, {}},
      {"slug list to slug list", slug_list({"gone"}), T::ListOfSlugRef, slug_list({"gone"}), {"gone"}, {}},
      {"slug to slug", slug_ref("gone"), T::SlugRef, slug_ref("gone"), {"gone"}, {}},
      // To a list: everything kept.
      {"empty scalar to list", scalar(""), T::List, list({}), {}, {}},
      {"scalar with a comma to list", scalar("a, b"), T::List, list({"a, b"}), {"a, b"}, {}},
      {"slug list to list", slug_list({"a", "b"}), T::List, list({"a", "b"}), {"a", "b"}, {}},
      {"slug to list", slug_ref("gone"), T::List, list({"gone"}), {"gone"}, {}},
      // To a scalar: the first item only.
      {"list to scalar", list({"a", "b", "c"}), T::Scalar, scalar("a"), {"a"},
       {{Why::ExcessItem, "b"}, {Why::ExcessItem, "c"}}},
      {"list with an empty first item to scalar", list({"", "a"}), T::Scalar, scalar(""), {},
       {{Why::ExcessItem, "a"}}},
      {"empty list to scalar", list({}), T::Scalar, scalar(""), {}, {}},
      {"slug to scalar", slug_ref("gone"), T::Scalar, scalar("gone"), {"gone"}, {}},
      // To a slug reference: plain strings must name a content.
      {"empty scalar to slug", scalar(""), T::SlugRef, slug_ref(""), {}, {}},
      {"scalar naming a content to slug", scalar("intro"), T::SlugRef, slug_ref("intro"), {"intro"}, {}},
      {"scalar naming nothing to slug", scalar("Intro"), T::SlugRef, slug_ref(""), {},
       {{Why::UnmatchedSlug, "Intro"}}},
      {"list to slug, first unmatched", list({"x", "a"}), T::SlugRef, slug_ref(""), {},
       {{Why::UnmatchedSlug, "x"}, {Why::ExcessItem, "a"}}},
      {"list to slug, first matched", list({"a", "x"}), T::SlugRef, slug_ref("a"), {"a"}, {{Why::ExcessItem, "x"}}},
      {"slug list to slug, unchecked", slug_list({"gone", "a"}), T::SlugRef, slug_ref("gone"), {"gone"},
       {{Why::ExcessItem, "a"}}},
      {"empty slug list to slug", slug_list({}), T::SlugRef, slug_ref(""), {}, {}},
      // To a list of slug references.
      {"slug to slug list, unchecked", slug_ref("s"), T::ListOfSlugRef, slug_list({"s"}), {"s"}, {}},
      {"list with duplicates to slug list", list({"a", "a"}), T::ListOfSlugRef, slug_list({"a", "a"}), {"a", "a"}, {}},
      {"list with unmatched items to slug list", list({"x", "a", "", "intro"}), T::ListOfSlugRef,
       slug_list({"a", "intro"}), {"a", "intro"}, {{Why::UnmatchedSlug, "x"}, {Why::UnmatchedSlug, ""}}},
      {"list matching nothing to slug list", list({"x", "y"}), T::ListOfSlugRef, slug_list({}), {},
       {{Why::UnmatchedSlug, "x"}, {Why::UnmatchedSlug, "y"}}},
      {"scalar to slug list", scalar("intro"), T::ListOfSlugRef, slug_list({"intro"}), {"intro"}, {}},
      {"empty scalar to slug list", scalar(""), T::ListOfSlugRef, slug_list({}), {}, {}},
  };
  // Runs the conversion with the shared lookup and checks every part of the result, so a row that
  // gets the value right but misreports a loss still fails.
  for (const auto& [name, value, target, converted, kept, discarded] : cases) {
    SCOPED_TRACE(name);
    const ConversionResult result = convert_context_value(value, target, existing_content);
    EXPECT_EQ(type_of(result.converted), target);
    EXPECT_EQ(result.converted, converted);
    EXPECT_EQ(result.kept, kept);
    EXPECT_EQ(result.discarded, discarded);
    // Lossy is no separate judgement: it is true exactly when something was discarded.
    EXPECT_EQ(result.lossy, !discarded.empty());
  }
}

// Counts calls instead of looking at results. The lookup denies every slug, so it would drop
// references if it were consulted for them.
TEST(ContextValueConversion, SlugReferencesAreNeverLookedUp) {
  int lookups = 0;
  auto counting = [&](std::string_view) {
    ++lookups;
    return false;
  };
  // Three conversions that need no lookup: two start from references and one ends in a scalar,
  // which may hold any text.
  convert_context_value(slug_list({"a", "b"}), T::SlugRef, counting);
  convert_context_value(slug_ref("a"), T::ListOfSlugRef, counting);
  convert_context_value(list({"a", "b"}), T::Scalar, counting);
  EXPECT_EQ(lookups, 0);
  // The contrast case shows that the counter works: two plain items becoming references cost one
  // lookup each.
  convert_context_value(list({"a", "b"}), T::ListOfSlugRef, counting);
  EXPECT_EQ(lookups, 2);
}

// An empty scalar has no items, but a single blank is one, as nothing is trimmed. A list returns
// its strings as they are, empty ones included.
TEST(ContextValueItems, Strings) {
  EXPECT_EQ(value_items(scalar("")), std::vector<std::string>{});
  EXPECT_EQ(value_items(scalar(" ")), std::vector<std::string>{" "});
  EXPECT_EQ(value_items(slug_ref("s")), std::vector<std::string>{"s"});
  EXPECT_EQ(value_items(list({"", "a"})), (std::vector<std::string>{"", "a"}));
  EXPECT_EQ(value_items(slug_list({})), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrix::convert
