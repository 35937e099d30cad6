/*
 * Pins the exact findings, with their text and order, that the field-level checks append for
 * slugs, required fields, tags, categories, agent colors, artifact names, contexts and bodies. A
 * check takes a Findings list and adds to it, so the tests start from an empty list, run the check
 * and compare what lines() renders with the expected strings. Small wrappers do this for slugs,
 * tags and categories, and tables of cases feed them under a trace that names the failing row.
 * Because whole lists are compared, an extra, missing or reordered finding fails just like a
 * changed message.
 */
#include "core/validate/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/content.hpp"
#include "finding_lines.hpp"

namespace veltrix::validate {
namespace {

using testing::Lines;
using testing::lines;

// The list is created inside the call, so findings of one table row cannot leak into the next.
Lines slug_findings(std::string_view slug) {
  Findings findings;
  check_slug(findings, slug);
  return lines(findings);
}

// The rule looks at characters and not at their arrangement: a leading digit and leading, trailing
// or doubled dashes all pass. A blank slug is reported as a missing field and gets no InvalidSlug
// on top.
TEST(CheckSlug, CharacterSetOnly) {
  struct Case {
    std::string_view slug;
    Lines expected;
  };
  // Blankness is decided on the trimmed text, but a slug that is not blank is judged as written,
  // so " a" fails because of its space. The bytes C2 A0 are a no-break space in UTF-8, which shows
  // that blank means Unicode white space and not just ASCII.
  const Case cases[] = {
      {"my-prompt", {}},
      {"-a--b-", {}},
      {"9lives", {}},
      {"My-Prompt",
       {"hard InvalidSlug @field slug: slug \"My-Prompt\" must be kebab-case (lowercase, digits, dashes)"}},
      {" a", {"hard InvalidSlug @field slug: slug \" a\" must be kebab-case (lowercase, digits, dashes)"}},
      {"a_b!", {"hard InvalidSlug @field slug: slug \"a_b!\" must be kebab-case (lowercase, digits, dashes)"}},
      {"", {"hard MissingRequiredField @field slug: the `slug` field is required"}},
      {"  ", {"hard MissingRequiredField @field slug: the `slug` field is required"}},
      {"\xC2\xA0\n", {"hard MissingRequiredField @field slug: the `slug` field is required"}},
  };
  for (const auto& [slug, expected] : cases) {
    SCOPED_TRACE(slug);
    EXPECT_EQ(slug_findings(slug), expected);
  }
}

// The three calls share one list to show that findings accumulate in call order. "T" adds nothing,
// so three calls leave two lines, and the field name passed in appears both in the site and in the
// message.
TEST(RequireField, BlankByWhiteSpace) {
  Findings findings;
  require_field(findings, "title", "T");
  require_field(findings, "title", " \t");
  require_field(findings, "description", "");
  EXPECT_EQ(lines(findings), (Lines{"hard MissingRequiredField @field title: the `title` field is required",
                                    "hard MissingRequiredField @field description: the `description` field is "
                                    "required"}));
}

// Taking the vector by value lets the tests pass a braced list of tags directly.
Lines tag_findings(std::vector<std::string> tags) {
  Findings findings;
  check_tags(findings, tags);
  return lines(findings);
}

// The limit on the number of tags is reported once and first (4 tags against 2), then the tags are
// walked in order. Both "ab" are too short, and the second one also gets DuplicateTag after its
// length finding. "x y" has exactly 3 characters, so only its space is reported. The last tag runs
// from a to u, which makes 21 letters, one over the limit.
TEST(CheckTags, EveryRuleInTagOrder) {
  EXPECT_EQ(tag_findings({"ab", "ab", "x y", "abcdefghijklmnopqrstu"}),
            (Lines{
                "hard TooManyTags @field tags: at most 2 tags are allowed (found 4)",
                "hard TagTooShort @field tags: tag \"ab\" must be at least 3 characters (found 2)",
                "hard TagTooShort @field tags: tag \"ab\" must be at least 3 characters (found 2)",
                "hard DuplicateTag @field tags: tag \"ab\" is used more than once",
                "hard InvalidTag @field tags: tag \"x y\" must be kebab-case (lowercase, digits, dashes)",
                "hard TagTooLong @field tags: tag \"abcdefghijklmnopqrstu\" exceeds 20 characters (found 21)",
            }));
}

// With a single tag neither the limit of two nor the duplicate rule can fire, so these rows
// isolate the character and length rules.
TEST(CheckTags, SingleTagCases) {
  struct Case {
    std::string tag;
    Lines expected;
  };
  // An empty tag yields InvalidTag alone, although 0 is below the minimum of 3. "AB" breaks both
  // rules and lists the character finding before the length finding. "abc" and the 20 letters sit
  // exactly on the two length bounds, which are inclusive.
  const Case cases[] = {
      {"", {"hard InvalidTag @field tags: tag \"\" must be kebab-case (lowercase, digits, dashes)"}},
      {"AB",
       {"hard InvalidTag @field tags: tag \"AB\" must be kebab-case (lowercase, digits, dashes)",
        "hard TagTooShort @field tags: tag \"AB\" must be at least 3 characters (found 2)"}},
      {"abc", {}},
      {std::string(20, 'a'), {}},
      // Lengths count characters: two letters with accents are two, not four.
      {"\xC3\xA9\xC3\xA9",
       {"hard InvalidTag @field tags: tag \"\xC3\xA9\xC3\xA9\" must be kebab-case (lowercase, digits, dashes)",
        "hard TagTooShort @field tags: tag \"\xC3\xA9\xC3\xA9\" must be at least 3 characters (found 2)"}},
  };
  for (const auto& [tag, expected] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(tag_findings({tag}), expected);
  }
}

// The first use of a tag is not a duplicate but each later one is, so three uses give two
// findings. "dup" has three characters, which keeps the length rule silent.
TEST(CheckTags, EveryRepetitionCounts) {
  EXPECT_EQ(tag_findings({"dup", "dup", "dup"}),
            (Lines{"hard TooManyTags @field tags: at most 2 tags are allowed (found 3)",
                   "hard DuplicateTag @field tags: tag \"dup\" is used more than once",
                   "hard DuplicateTag @field tags: tag \"dup\" is used more than once"}));
}

// Wraps the value in the kind of map that check_category reads, under the key "category". The
// value is a by-value parameter, so moving it into the map leaves the caller's table row
// untouched.
Lines category_findings(yaml::Value value) {
  model::Extra extra;
  // An unrelated entry goes in first, so a check that took the first entry instead of looking up
  // the key would judge "x" and fail these cases.
  extra.set(yaml::Value("other"), yaml::Value("x"));
  extra.set(yaml::Value("category"), std::move(value));
  Findings findings;
  check_category(findings, extra);
  return lines(findings);
}

// The category is optional: null and blank values give no finding. Other text is trimmed before it
// is judged, and the message quotes the trimmed form, so " Foo_Bar " is reported as "Foo_Bar" and
// " my-area " passes.
TEST(CheckCategory, TrimmedTextLengthsAndNonText) {
  struct Case {
    std::string_view name;
    yaml::Value value;
    Lines expected;
  };
  // Lengths from 2 to 50 are accepted. The long row uses 51 dashes because dashes are allowed
  // characters, which leaves the length as the only broken rule. A number or a list gets a
  // separate wording of InvalidCategory that quotes no value, even when the list holds valid text
  // such as "ab".
  const Case cases[] = {
      {"spaced invalid", yaml::Value(" Foo_Bar "),
       {"hard InvalidCategory @field category: category \"Foo_Bar\" must be kebab-case (lowercase, digits, "
        "dashes)"}},
      {"short", yaml::Value("a"),
       {"hard CategoryTooShort @field category: category \"a\" must be at least 2 characters (found 1)"}},
      {"long", yaml::Value(std::string(51, '-')),
       {"hard CategoryTooLong @field category: category \"" + std::string(51, '-') +
        "\" exceeds 50 characters (found 51)"}},
      {"invalid and short", yaml::Value("A"),
       {"hard InvalidCategory @field category: category \"A\" must be kebab-case (lowercase, digits, dashes)",
        "hard CategoryTooShort @field category: category \"A\" must be at least 2 characters (found 1)"}},
      {"number", yaml::Value(5),
       {"hard InvalidCategory @field category: category must be a kebab-case string (lowercase, digits, "
        "dashes)"}},
      {"list", yaml::Value(yaml::Sequence{yaml::Value("ab")}),
       {"hard InvalidCategory @field category: category must be a kebab-case string (lowercase, digits, "
        "dashes)"}},
      {"null", yaml::Value(yaml::Null{}), {}},
      {"blank", yaml::Value("   "), {}},
      {"fine", yaml::Value(" my-area "), {}},
  };
  for (const auto& [name, value, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(category_findings(value), expected);
  }
  // A map without the key behaves like one whose category is null.
  Findings absent;
  check_category(absent, model::Extra{});
  EXPECT_TRUE(absent.empty());
}

// An explicit !!null tag on an empty string has to count as null too. The content is parsed from
// YAML here, unlike the hand-built values above, so that the tag takes the real route through the
// parser.
TEST(CheckCategory, NullBehindATagIsNull) {
  const auto content = model::Content::from_yaml_str("slug: a\ntitle: t\ndescription: d\ncategory: !!null ''\n");
  // ASSERT rather than EXPECT, because content is dereferenced below and holds no value when
  // parsing fails.
  ASSERT_TRUE(content) << content.error();
  Findings findings;
  check_category(findings, content->extra);
  EXPECT_TRUE(findings.empty());
}

// Unlike the category, a color is not trimmed before it is matched: " red" fails because of its
// space and "Red" because of its case. An absent, empty or blank color counts as none and passes.
TEST(CheckAgentColor, ExactNamesOnly) {
  // The common tail of the message, kept in one place. It also pins the order in which the allowed
  // names are listed.
  const std::string invalid = " must be one of: red, blue, green, yellow, purple, orange, pink, cyan";
  struct Case {
    std::optional<std::string> color;
    Lines expected;
  };
  const Case cases[] = {
      {"red", {}},
      {"cyan", {}},
      {std::nullopt, {}},
      {"", {}},
      {"  ", {}},
      {"Red", {"hard InvalidAgentColor @field color: color \"Red\"" + invalid}},
      {" red", {"hard InvalidAgentColor @field color: color \" red\"" + invalid}},
  };
  for (const auto& [color, expected] : cases) {
    // The placeholder text keeps the nullopt row apart from the empty string in a failure trace.
    SCOPED_TRACE(color.value_or("<absent>"));
    Findings findings;
    check_agent_color(findings, color);
    EXPECT_EQ(lines(findings), expected);
  }
}

// The kind of id selects the rule. Skill, command and agent names are checked as slugs, so an
// empty one is a missing slug. A memory name is a sub-path in which the empty string means the
// root. Content and context ids are skipped here, which "Not Checked" proves because it would fail
// as a slug.
TEST(CheckIdName, DeployableNamesAndMemoryPaths) {
  using Id = model::ArtifactId;
  const auto global = model::context_scope::Context::global();
  struct Case {
    std::string_view name;
    Id id;
    Lines expected;
  };
  // A memory path is judged level by level: "a//b" has an empty level in the middle and "../x" has
  // a parent step. Both are reported under the code InvalidSlug but at the field "path", not
  // "slug".
  const Case cases[] = {
      {"skill", Id{Id::Skill{global, "Bad Name"}},
       {"hard InvalidSlug @field slug: slug \"Bad Name\" must be kebab-case (lowercase, digits, dashes)"}},
      {"command", Id{Id::Command{global, ""}}, {"hard MissingRequiredField @field slug: the `slug` field is required"}},
      {"agent", Id{Id::Agent{global, "ok-1"}}, {}},
      {"root memory", Id{Id::Memory{global, ""}}, {}},
      {"nested memory", Id{Id::Memory{global, "a/b"}}, {}},
      {"empty level", Id{Id::Memory{global, "a//b"}},
       {"hard InvalidSlug @field path: memory path \"a//b\" is not a valid sub-path"}},
      {"parent level", Id{Id::Memory{global, "../x"}},
       {"hard InvalidSlug @field path: memory path \"../x\" is not a valid sub-path"}},
      {"content", Id{Id::Content{"Not Checked"}}, {}},
      {"context", Id{Id::Context{"Not Checked"}}, {}},
  };
  for (const auto& [name, id, expected] : cases) {
    SCOPED_TRACE(name);
    Findings findings;
    check_id_name(findings, id);
    EXPECT_EQ(lines(findings), expected);
  }
}

// Findings come in the order slug, required fields, then keys in the order of the values. "global"
// is well-formed kebab-case and is refused only because the name is reserved.
TEST(CheckContextSlug, SlugReservedFieldsAndKeys) {
  model::Context context;
  context.slug = "global";
  context.title = "";
  context.description = "d";
  // Keys follow a different pattern from slugs: an underscore is allowed, as in "fine_key". The
  // empty key fails because the pattern demands a first letter, and its site is rendered as
  // "@value " with nothing behind it.
  context.values = {{"Key", model::ContextValue::Scalar{"v"}},
                    {"fine_key", model::ContextValue::Scalar{"v"}},
                    {"", model::ContextValue::List{}}};
  Findings findings;
  check_context_slug(findings, context);
  EXPECT_EQ(lines(findings), (Lines{
                                 "hard ReservedSlug @field slug: \"global\" is reserved: it is the built-in context",
                                 "hard MissingRequiredField @field title: the `title` field is required",
                                 "hard InvalidContextKey @value Key: context key \"Key\" must match ^[a-z][a-z0-9_]*$",
                                 "hard InvalidContextKey @value : context key \"\" must match ^[a-z][a-z0-9_]*$",
                             }));
}

// Sets just the type and the payload; other members keep their defaults.
model::FlowBlock block(model::BlockType type, std::string payload) {
  model::FlowBlock b;
  b.type = type;
  b.payload = std::move(payload);
  return b;
}

// Two checks share the code EmptyBody but differ in wording: one looks at raw body text, the other
// at a list of flow blocks. Both findings are soft.
TEST(BodyChecks, BlankTextAndContentlessBlocks) {
  using model::BlockType;
  using model::FlowBlock;
  const std::string empty = "soft EmptyBody @artifact: the body is empty";
  const std::string no_content = "soft EmptyBody @artifact: the body has no content";
  for (std::string_view body : {"", " \n\t"}) {
    Findings findings;
    check_body_not_empty(findings, body);
    EXPECT_EQ(lines(findings), Lines{empty});
  }
  Findings text;
  check_body_not_empty(text, "x");
  EXPECT_TRUE(text.empty());

  struct Case {
    std::string_view name;
    std::vector<FlowBlock> blocks;
    Lines expected;
  };
  // Rich text counts as content only when it is not blank, and several blank blocks together still
  // yield a single finding. A reference block counts by its type alone, so an input_ref with an
  // empty payload is enough.
  const Case cases[] = {
      {"no blocks", {}, {no_content}},
      {"blank rich text", {block(BlockType::RichText, " \n"), block(BlockType::RichText, "")}, {no_content}},
      {"rich text", {block(BlockType::RichText, "hi")}, {}},
      {"prompt ref only", {block(BlockType::PromptRef, "other")}, {}},
      {"empty input ref", {block(BlockType::RichText, ""), block(BlockType::InputRef, "")}, {}},
  };
  for (const auto& [name, blocks, expected] : cases) {
    SCOPED_TRACE(name);
    Findings findings;
    check_blocks_have_content(findings, blocks);
    EXPECT_EQ(lines(findings), expected);
  }
}

}  // namespace
}  // namespace veltrix::validate
