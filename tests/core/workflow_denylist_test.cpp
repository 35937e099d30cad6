// The workflow-type denylist document: reading, the validation messages and the
// canonical text with its fixed header.
#include "core/workflow_denylist.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/unicode.hpp"

namespace veltrix::workflow_denylist {
namespace {

using Slugs = std::vector<std::string>;

// On failure this returns an empty denylist, which would compare equal to the value EmptyDocuments
// expects; the recorded EXPECT_TRUE is what makes such a test fail.
WorkflowDenylist parse_ok(std::string_view text) {
  auto denylist = parse(text);
  EXPECT_TRUE(denylist.has_value()) << denylist.error().message();
  return denylist.value_or(WorkflowDenylist{});
}

std::string to_yaml_ok(const WorkflowDenylist& denylist) {
  auto text = to_yaml(denylist);
  EXPECT_TRUE(text.has_value()) << text.error().message();
  return text.value_or("");
}

// The 4 bytes between 208 and 204 come from characters that take more than one byte in UTF-8. The
// final newline matters because to_yaml puts the body straight after the header.
TEST(WorkflowDenylist, HeaderIsThreeCommentLinesOf208Bytes) {
  EXPECT_EQ(kHeader.size(), 208u);
  EXPECT_EQ(platform::count_scalars(kHeader), 204u);
  EXPECT_EQ(std::ranges::count(kHeader, '\n'), 3);
  EXPECT_TRUE(kHeader.ends_with("del agregado.\n"));
}

// No document, a null document, a null blocked key and an empty mapping all read as the same empty
// denylist. The header alone does too, so a file with nothing else in it is still valid input.
TEST(WorkflowDenylist, EmptyDocuments) {
  for (std::string_view text : {"", "  \n\n", "# only a comment\n", "~\n", "blocked:\n", "blocked: ~\n",
                                "# Contextos bloqueados\n{}\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), WorkflowDenylist{});
  }
  EXPECT_EQ(parse_ok(kHeader), WorkflowDenylist{});
}

// Reading changes nothing: order, case, the repeated beta and the blanks around spaced are kept.
// Sorting and removing repeats is left to to_yaml, and judging the slugs to validate_blocked. A
// key other than blocked lands in extra.
TEST(WorkflowDenylist, ReadsSlugsAsWritten) {
  auto denylist = parse_ok("blocked:\n- beta\n- Alpha\n- beta\n- ' spaced '\nowner: ops\n");
  EXPECT_EQ(denylist.blocked, (Slugs{"beta", "Alpha", "beta", " spaced "}));
  ASSERT_EQ(denylist.extra.size(), 1u);
  EXPECT_EQ(*denylist.extra.find("owner"), yaml::Value("ops"));
}

// The full texts are compared, positions included. The column is where the offending value starts,
// counted from 1: in "blocked: [alpha, 7]" the bracket is at 10, alpha at 11 and the 7 at 18. The
// duplicate key and the tagged value are reported without a position. The tag is refused even
// under note, a key the denylist does not use itself.
TEST(WorkflowDenylist, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"- alpha\n- beta\n", "YAML error: invalid type: sequence, expected struct WorkflowDenylist at line 1 column 1"},
      {"alpha\n", "YAML error: invalid type: string \"alpha\", expected struct WorkflowDenylist at line 1 column 1"},
      {"5\n", "YAML error: invalid type: integer `5`, expected struct WorkflowDenylist at line 1 column 1"},
      {"blocked: alpha\n", "YAML error: invalid type: string \"alpha\", expected a sequence at line 1 column 10"},
      {"blocked: [alpha, 7]\n", "YAML error: invalid type: integer `7`, expected a string at line 1 column 18"},
      {"blocked: [a]\nblocked: [b]\n", "YAML error: duplicate entry with key \"blocked\""},
      {"1: x\n", "YAML error: invalid type: integer `1`, expected field identifier at line 1 column 1"},
      {"blocked: [a]\nnote: !secret x\n", "YAML error: untagged and internally tagged enums do not support enum input"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto denylist = parse(text);
    // An ASSERT, since error() may be read just when there is no value; it also ends the remaining
    // rows.
    ASSERT_FALSE(denylist.has_value());
    EXPECT_EQ(denylist.error().message(), message);
  }
  // Merge conflict markers left in a file must be refused, not read as slugs. Just the prefix of
  // the message is fixed here.
  auto conflict = parse("blocked:\n<<<<<<< HEAD\n- a\n=======\n- b\n>>>>>>> main\n");
  ASSERT_FALSE(conflict.has_value());
  EXPECT_TRUE(conflict.error().message().starts_with("YAML error: "));
}

// Slugs are sorted and repeats dropped, an empty list is left out, and other keys follow in their
// own order; with nothing to write the body is "{}". The order is by byte, so digits come before
// capitals and capitals before small letters: 007, B, b, null, true. Slugs that would read back as
// a number, null or boolean are quoted, which the second round trip relies on.
TEST(WorkflowDenylist, CanonicalText) {
  const std::string header(kHeader);
  struct Case {
    std::string_view text;
    std::string body;
  };
  const Case cases[] = {
      {"", "{}\n"},
      {"blocked: [z-ctx, a-ctx]\n", "blocked:\n- a-ctx\n- z-ctx\n"},
      {"blocked: [beta, alpha, beta]\nowner: {team: ops, since: 2024}\n",
       "blocked:\n- alpha\n- beta\nowner:\n  team: ops\n  since: 2024\n"},
      {"notes: keep me\nblocked: []\n", "notes: keep me\n"},
      {"blocked: ['true', '007', 'null', 'b', B]\n", "blocked:\n- '007'\n- B\n- b\n- 'null'\n- 'true'\n"},
  };
  for (const auto& [text, body] : cases) {
    SCOPED_TRACE(text);
    std::string written = to_yaml_ok(parse_ok(text));
    EXPECT_EQ(written, header + body);
    // The written text reads back as its own canonical form.
    EXPECT_EQ(to_yaml_ok(parse_ok(written)), written);
  }
}

// Sorting must work on a copy, so the caller's b, a, b stays as it was.
TEST(WorkflowDenylist, WritingLeavesTheCallersDocumentAlone) {
  WorkflowDenylist denylist{{"b", "a", "b"}, {}};
  EXPECT_EQ(to_yaml_ok(denylist), std::string(kHeader) + "blocked:\n- a\n- b\n");
  EXPECT_EQ(denylist.blocked, (Slugs{"b", "a", "b"}));
  // The byte 0xff cannot occur in UTF-8, so the writer must return an error instead of text that
  // would not read back.
  denylist.blocked = {"ok", "bad \xff"};
  auto refused = to_yaml(denylist);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, parser::FrontmatterError::Kind::Yaml);
}

// Each entry gets at most one message for its form, in list order; after those comes one message
// per repeat. So Bad twice gives two form messages and one repeat, and x three times gives two
// repeats. The rule is looser than its text suggests: trail- and dou--ble pass. The built-in name
// is matched by exact case, so Global fails on form instead.
TEST(WorkflowDenylist, ValidationMessages) {
  const std::string kebab = " must be kebab-case (lowercase, digits, dashes)";
  const std::string global =
      "blocked: the built-in context \"global\" cannot host a workflow type and does not belong on the list";
  struct Case {
    Slugs blocked;
    Slugs messages;
  };
  const Case cases[] = {
      {{}, {}},
      {{"a-ctx", "trail-", "dou--ble", "x9"}, {}},
      // A leading "-" reads as an option, and a name has a length limit.
      {{"-rf", std::string(129, 'l')},
       {"blocked: slug \"-rf\" must not begin with \"-\"",
        "blocked: slug \"" + std::string(64, 'l') + "\"\u2026 is longer than 128 characters"}},
      {{"Global"}, {"blocked: slug \"Global\"" + kebab}},
      {{"global", "global"}, {global, global, "blocked: slug \"global\" is listed more than once"}},
      {{""}, {"blocked: slug \"\"" + kebab}},
      {{"Team", "snake_case", "dot.ted", "ñandú", "sp ace"},
       {"blocked: slug \"Team\"" + kebab, "blocked: slug \"snake_case\"" + kebab, "blocked: slug \"dot.ted\"" + kebab,
        "blocked: slug \"ñandú\"" + kebab, "blocked: slug \"sp ace\"" + kebab}},
      {{"b", "a", "b"}, {"blocked: slug \"b\" is listed more than once"}},
      {{"x", "x", "x"}, {"blocked: slug \"x\" is listed more than once", "blocked: slug \"x\" is listed more than once"}},
      {{"Bad", "Bad"}, {"blocked: slug \"Bad\"" + kebab, "blocked: slug \"Bad\"" + kebab,
                        "blocked: slug \"Bad\" is listed more than once"}},
  };
  for (const auto& [blocked, messages] : cases) {
    SCOPED_TRACE(::testing::PrintToString(blocked));
    EXPECT_EQ(validate_blocked(WorkflowDenylist{blocked, {}}), messages);
  }
}

}  // namespace
}  // namespace veltrix::workflow_denylist
