/*
 * Checks that edits to single YAML keys change the text of a file only where they must. Each test
 * hands patch_front_matter a kind of artifact, a text and a span of edits, then compares the whole
 * resulting text, so a stray change in any byte shows. The `rewrite` field tells the two outcomes
 * apart: empty when the lines were patched in place, a reason when the YAML was printed as a
 * whole. For the Command and Agent kinds the YAML stands between `---` lines above a body; for
 * Flow and Context the whole text is YAML.
 */
#include "core/parser/front_matter_patch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrix::parser {
namespace {

using model::ArtifactKind;

// The type of the second member decides what the edit does: a string is a plain text, a vector a
// list, and the wrappers in the builders below stand for typed YAML, a structured value or a
// removal.
FrontMatterEdit patch_text(std::string key, std::string text) { return {std::move(key), std::move(text)}; }
FrontMatterEdit patch_list(std::string key, std::vector<std::string> items) { return {std::move(key), std::move(items)}; }
// The text is taken as YAML when it reads as YAML: `true` is written bare and `[Read, Write,
// Grep]` becomes a list, while the unclosed `[Read` is written as a quoted text.
FrontMatterEdit patch_typed(std::string key, std::string yaml) { return {std::move(key), TypedYaml{std::move(yaml)}}; }
// std::monostate means that the key goes away. Removing a key that is not there is allowed and
// changes nothing.
FrontMatterEdit patch_removal(std::string key) { return {std::move(key), std::monostate{}}; }
// The value is JSON text, so a string needs its own double quotes inside the C++ literal. No base
// is given here, so the value can only be compared with what the file holds.
FrontMatterEdit patch_value(std::string key, std::string json) { return {std::move(key), StructuredValue{std::move(json)}}; }
// A structured value with the one the editor read before its change.
FrontMatterEdit patch_change(std::string key, std::string base, std::string json) {
  // The parameters run base then json, but the members of StructuredValue run json then base. Both
  // are strings, so a swap would still compile and turn the change around.
  return {std::move(key), StructuredValue{std::move(json), std::move(base)}};
}

// The views point to literals, which outlive the table. In the first test `yaml` and `written` are
// only the part between the `---` lines; in the second they are the whole file after its
// byte-order mark.
struct FrontMatterPatchCase {
  std::string_view name;
  std::string_view yaml;
  FrontMatterEdit edit;
  std::string_view written;
};

// Each shape with one key edited: the lines of every other key, the comments, the blank
// lines and the byte-order mark stay byte for byte.
TEST(FrontMatterPatch, AFieldEditChangesOnlyTheEditedKeysLines) {
  // Quotes follow the old value and the need: 'Old' keeps its single quotes with the apostrophe
  // doubled, `''` becomes a bare Typed because only the empty text needed them, and +13 gets
  // quotes so that it stays a text. List items that stay keep their form, so 2024 remains a
  // number, while `new, one` is quoted because its comma would split it. One case does touch
  // another key: `Use when: asked` is no valid plain YAML value, so it is written in quotes
  // although only category was edited.
  const FrontMatterPatchCase cases[] = {
      {"a folded description", "name: a\ndescription: >\n  folded long\n  text\n\n# tools\ntools: Read\n",
       patch_text("name", "b"), "name: b\ndescription: >\n  folded long\n  text\n\n# tools\ntools: Read\n"},
      {"a literal description edited", "name: a\ndescription: |\n  one\n  two\ntools: Read # why\n",
       patch_text("description", "one\nthree\n"), "name: a\ndescription: |\n  one\n  three\ntools: Read # why\n"},
      {"a folded description edited", "description: >\n  folded\n  long\nmodel: x\n",
       patch_text("description", "short\n"), "description: >\n  short\nmodel: x\n"},
      {"a continued description", "description: one\n  two\n   three\nmodel: x\n", patch_text("model", "y"),
       "description: one\n  two\n   three\nmodel: y\n"},
      {"comments and their spacing", "# head\n\nname: a    # spaced\n\n\n# before\nmodel: x\n# tail\n",
       patch_text("model", "y"), "# head\n\nname: a    # spaced\n\n\n# before\nmodel: y\n# tail\n"},
      {"a flow map value", "hooks: { pre: lint,  post: [a, b] }\nmodel: x\n", patch_text("model", "y"),
       "hooks: { pre: lint,  post: [a, b] }\nmodel: y\n"},
      {"a key removed from below a block list", "tools:\n    - Read\n    - Grep\nmodel: x\n", patch_removal("model"),
       "tools:\n    - Read\n    - Grep\n"},
      {"scalars as written", "n: +12\nh: 0x1F\ne: 1e3\nv: 1.10\nz: ~\nmodel: x\n", patch_text("model", "y"),
       "n: +12\nh: 0x1F\ne: 1e3\nv: 1.10\nz: ~\nmodel: y\n"},
      {"a one-line text over a block is written on one line", "name: >-\n  old\nmodel: |\n  x\n", patch_text("name", "new"),
       "name: new\nmodel: |\n  x\n"},
      {"a repaired value is written repaired", "description: Use when: asked\ncategory: old\n", patch_text("category", "new"),
       "description: \"Use when: asked\"\ncategory: new\n"},
      {"a new key after a trailing comment's key", "name: a\n# end\n", patch_typed("featured", "true"),
       "name: a\nfeatured: true\n# end\n"},
      {"quotes kept", "title: 'Old'\ndescription: \"D\"\n", patch_text("title", "It's new"),
       "title: 'It''s new'\ndescription: \"D\"\n"},
      {"a text that reads as a number is quoted", "title: T\n", patch_text("title", "+13"), "title: '+13'\n"},
      {"quotes the old text needed are not kept", "title: ''\nmodel: x\n", patch_text("title", "Typed"), "title: Typed\nmodel: x\n"},
      {"a flow list keeps its numbers", "tags: [ 2024, python ]\nmodel: x\n", patch_list("tags", {"2024", "python", "new, one"}),
       "tags: [2024, python, 'new, one']\nmodel: x\n"},
      {"a block list keeps its indentation", "tags:\n  - a\n  - b\nmodel: x\n", patch_list("tags", {"b", "c"}),
       "tags:\n  - b\n  - c\nmodel: x\n"},
      {"a new list in the file's block style", "tools:\n    - Read\nname: a\n", patch_list("tags", {"x"}),
       "tools:\n    - Read\nname: a\ntags:\n    - x\n"},
      {"a new list in flow style", "name: a\n", patch_list("tags", {"x", "y"}), "name: a\ntags: [x, y]\n"},
      {"a list typed in brackets stays a list", "name: a\nallowed-tools: Read\n", patch_typed("allowed-tools", "[Read, Write, Grep]"),
       "name: a\nallowed-tools: [Read, Write, Grep]\n"},
      {"typed YAML that does not read is a text", "name: a\n", patch_typed("tools", "[Read"), "name: a\ntools: '[Read'\n"},
      {"the same value keeps its bytes", "description: >\n  one\n  two\nmodel: x\n", patch_text("description", "one two\n"),
       "description: >\n  one\n  two\nmodel: x\n"},
  };
  for (const auto& [name, yaml, edit, written] : cases) {
    SCOPED_TRACE(name);
    // The byte-order mark, both `---` lines and the body are added here, so each case also shows
    // that the text around the YAML is left alone.
    const std::string text = "\xEF\xBB\xBF---\n" + std::string(yaml) + "---\n\nBody\n";
    // The span looks at the one edit in the table without copying it; the edit lives until the end
    // of the loop.
    auto patched = patch_front_matter(ArtifactKind::Command, text, std::span(&edit, 1));
    // The ASSERT has to come before the result is dereferenced, which is allowed only when it
    // holds a value.
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_EQ(patched->text, "\xEF\xBB\xBF---\n" + std::string(written) + "---\n\nBody\n");
    // No reason for a rewrite means that the text was patched line by line. Without this check, a
    // whole print that happened to give the same text would pass as well.
    EXPECT_EQ(patched->rewrite, std::nullopt);
  }
}

// A whole-YAML file (a flow, a context) given a structured value at one key: only that
// key's lines are printed anew, in block style; comments and other keys keep their bytes.
TEST(FrontMatterPatch, AStructuredValueIsPrintedInBlockStyleAtItsKeyAlone) {
  // A JSON string that would read as something else is quoted, so "12" becomes '12' while the
  // number 3 stays bare. Dashes keep the column they had under the key, or take the one used by
  // another list in the file; with neither they stand at the key's own column, as `- true` does
  // under `a:`. A comment on the line of a replaced value goes with it (`# why`), but comments on
  // lines of their own stay. A text with line breaks is written as a `|` block.
  const FrontMatterPatchCase cases[] = {
      {"a text keeps its quotes", "slug: f\ntitle: 'Old' # why\n", patch_value("title", R"("It's new")"),
       "slug: f\ntitle: 'It''s new'\n"},
      {"a number", "slug: f\nlimit: 2\n", patch_value("limit", "3"), "slug: f\nlimit: 3\n"},
      {"a list among comments keeps its dashes' column",
       "# head\nslug: f\n\n# the inputs\ninputs:\n  - name: old\n    type: text\n# after the inputs\nbody: []\n",
       patch_value("inputs", R"([{"name": "a", "type": "text", "required": true}, {"name": "b", "type": "select"}])"),
       "# head\nslug: f\n\n# the inputs\ninputs:\n  - name: a\n    type: text\n    required: true\n  - name: b\n    type: select\n"
       "# after the inputs\nbody: []\n"},
      {"a map keeps its keys' order", "slug: f\nmeta: {}\n", patch_value("meta", R"({"b": 1, "a": [true, "x"]})"),
       "slug: f\nmeta:\n  b: 1\n  a:\n  - true\n  - x\n"},
      {"a new key in the file's list style", "slug: f\ntags:\n    - a\n",
       patch_value("body", R"([{"kind": "rich_text", "text": "one\ntwo\n"}])"),
       "slug: f\ntags:\n    - a\nbody:\n    - kind: rich_text\n      text: |\n        one\n        two\n"},
      {"a flow-style value goes to block style", "inputs: [{name: a, type: text}]   # typed\nbody: []\n",
       patch_value("inputs", R"([{"name": "b", "type": "text"}])"), "inputs:\n- name: b\n  type: text\nbody: []\n"},
      {"texts that read as others are quoted", "values: []\n", patch_value("values", R"([{"key": "n", "value": "12"}, {"key": "null"}])"),
       "values:\n- key: n\n  value: '12'\n- key: 'null'\n"},
      {"an emptied list", "values:\n- key: a\n# end\n", patch_value("values", "[]"), "values: []\n# end\n"},
      {"the same value keeps its bytes", "inputs: [ {name: a,  type: text} ]\n", patch_value("inputs", R"([{"name": "a", "type": "text"}])"),
       "inputs: [ {name: a,  type: text} ]\n"},
  };
  for (const auto& [name, yaml, edit, written] : cases) {
    SCOPED_TRACE(name);
    // A flow has no `---` lines, so only the byte-order mark goes in front of the YAML.
    auto patched = patch_front_matter(ArtifactKind::Flow, "\xEF\xBB\xBF" + std::string(yaml), std::span(&edit, 1));
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_EQ(patched->text, "\xEF\xBB\xBF" + std::string(written));
    EXPECT_EQ(patched->rewrite, std::nullopt);
  }

  // All three \r\n become \n, also the one on the comment line, which the edit does not touch.
  const FrontMatterEdit values = patch_value("values", R"([{"key": "a", "type": "scalar", "value": "x"}])");
  auto crlf = patch_front_matter(ArtifactKind::Context, "slug: c\r\n# kept\r\nvalues: []\r\n", std::span(&values, 1));
  ASSERT_TRUE(crlf) << crlf.error();
  EXPECT_EQ(crlf->text, "slug: c\n# kept\nvalues:\n- key: a\n  type: scalar\n  value: x\n");

  // The JSON breaks off after the key. The whole call is refused and no text comes back; the
  // message names the edited key, and only its beginning is compared.
  const FrontMatterEdit broken = patch_value("values", "[{\"key\": ");
  auto refused = patch_front_matter(ArtifactKind::Context, "slug: c\n", std::span(&broken, 1));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the value of `values` is no JSON")) << refused.error();
}

// A flow's inputs with what an editor's form does not hold: a comment between entries, a
// blank line, a `{…}` entry, a quoted name, a key of its own, and no `required` where the
// form always has one.
constexpr std::string_view kPatchedFlow =
    "slug: f\n"
    "# the inputs\n"
    "inputs:\n"
    "  - name: topic   # the subject\n"
    "    type: text\n"
    "  # the audience comes next\n"
    "\n"
    "  - {name: audience, type: select, options: [a, b]}\n"
    "  - name: 'tone'\n"
    "    type: text\n"
    "    label: kept\n"
    "body:\n"
    "  - type: rich_text\n"
    "    content: |\n"
    "      Line one\n"
    "      Line two\n"
    "  # closing\n"
    "  - type: rich_text\n"
    "    content: \"end\"\n";

// The form adds `"required": false`, which the YAML does not have. As the base says the same, that
// is no change and no `required` line may appear in the file.
constexpr std::string_view kPatchTopic = R"({"name": "topic", "type": "text", "required": false})";
constexpr std::string_view kPatchAudience = R"({"name": "audience", "type": "select", "options": ["a", "b"], "required": false})";
// The `label` of this entry in the YAML is missing here, as in an editor that never read it. An
// edit must leave it in place and not take it for a removed key.
constexpr std::string_view kPatchTone = R"({"name": "tone", "type": "text", "required": false})";

std::string patch_entries_json(std::initializer_list<std::string_view> entries) {
  std::string out = "[";
  // The string starts with the bracket alone, so a size above one means that an entry is already
  // there and a comma is needed. No entries give `[]`.
  for (auto entry : entries) out += (out.size() > 1 ? ", " : "") + std::string(entry);
  return out + "]";
}

// Replaces the first occurrence only, so the old lines must be long enough to be unique: `type:
// text` alone would hit topic, and the `label` line after it picks tone.
std::string patch_replaced(std::string_view text, std::string_view old_lines, std::string_view new_lines) {
  std::string out(text);
  auto at = out.find(old_lines);
  // Lines that are not found give a text no patch produces, so a mistake in the expectation fails
  // with the missing lines in the output instead of comparing with an unchanged fixture.
  if (at == std::string::npos) return "<" + std::string(old_lines) + " not in the fixture>";
  return out.replace(at, old_lines.size(), new_lines);
}

// An entry of a block list changed, added, removed or moved: only that entry's lines
// differ, each other entry keeps its quoting, style, comments and keys the editor never
// read; a changed entry keeps its own form where the change leaves it.
TEST(FrontMatterPatch, AnEntryEditWritesOnlyThatEntrysLines) {
  // What the editor read, in the order of the file. An edit is the difference between this and the
  // new list, not between the YAML and the new list.
  const std::string base = patch_entries_json({kPatchTopic, kPatchAudience, kPatchTone});
  // The comment and blank line after topic are left out on purpose: they stand above audience and
  // belong to it, so they stay when topic is removed or tone moves to the front.
  const std::string_view topic_lines = "  - name: topic   # the subject\n    type: text\n";
  const std::string_view tone_lines = "  - name: 'tone'\n    type: text\n    label: kept\n";
  // In the raw string `\n` stays a JSON escape, so the content equals what the `|` block of the
  // fixture reads as, its last line break included.
  const std::string body_base = R"([{"type": "rich_text", "content": "Line one\nLine two\n"}, {"type": "rich_text", "content": "end"}])";
  const std::string flow(kPatchedFlow);
  // Here `yaml` and `written` are owned strings, because patch_replaced builds many of them at run
  // time and a view would point to a temporary that is gone.
  struct EntryPatchCase {
    std::string_view name;
    std::string yaml;
    FrontMatterEdit edit;
    std::string written;
  };
  // A changed entry keeps its style: audience stays in braces and only gains `c`, and 'Hi there'
  // becomes 'Hello' in the same single quotes. A new entry takes the two-space dash of its
  // neighbours. In the last case the file has `type` before `key` and the JSON the other way
  // round, so that entry is printed anew and loses `# first`, while `# between` and the entry for
  // b stay as they are.
  const EntryPatchCase cases[] = {
      {"a field of one entry changed", flow,
       patch_change("inputs", base, patch_entries_json({kPatchTopic, kPatchAudience, R"({"name": "tone", "type": "long_text", "required": false})"})),
       patch_replaced(flow, "    type: text\n    label", "    type: long_text\n    label")},
      {"a one-line entry stays on one line", flow,
       patch_change("inputs", base,
                    patch_entries_json({kPatchTopic, R"({"name": "audience", "type": "select", "options": ["a", "b", "c"], "required": false})", kPatchTone})),
       patch_replaced(flow, "options: [a, b]}", "options: [a, b, c]}")},
      {"an entry added in the list's style", flow,
       patch_change("inputs", base, patch_entries_json({kPatchTopic, kPatchAudience, kPatchTone, R"({"name": "extra", "type": "boolean", "default": true, "required": true})"})),
       patch_replaced(flow, tone_lines, std::string(tone_lines) + "  - name: extra\n    type: boolean\n    default: true\n    required: true\n")},
      {"an entry removed takes its own lines", flow, patch_change("inputs", base, patch_entries_json({kPatchAudience, kPatchTone})),
       patch_replaced(flow, topic_lines, "")},
      {"a moved entry takes its comments with it", flow, patch_change("inputs", base, patch_entries_json({kPatchTone, kPatchTopic, kPatchAudience})),
       patch_replaced(patch_replaced(flow, tone_lines, ""), topic_lines, std::string(tone_lines) + std::string(topic_lines))},
      {"a literal text re-indented at its own column", flow,
       patch_change("body", body_base, R"([{"type": "rich_text", "content": "Line one\nLine 3\n"}, {"type": "rich_text", "content": "end"}])"),
       patch_replaced(flow, "      Line two\n", "      Line 3\n")},
      {"a quoted text keeps its quotes", flow,
       patch_change("body", body_base, R"([{"type": "rich_text", "content": "Line one\nLine two\n"}, {"type": "rich_text", "content": "fin"}])"),
       patch_replaced(flow, "\"end\"", "\"fin\"")},
      {"an unchanged value keeps every byte", flow, patch_change("inputs", base, base), flow},
      {"a context's value among comments",
       "slug: c\nvalues:\n  # the greeting\n  - key: hello\n    type: scalar\n    value: 'Hi there'\n    description: shown first\n\n"
       "  - key: names\n    type: list\n    value: [ann, bob]\n",
       patch_change("values", R"([{"key": "hello", "type": "scalar", "value": "Hi there"}, {"key": "names", "type": "list", "value": ["ann", "bob"]}])",
                    R"([{"key": "hello", "type": "scalar", "value": "Hello"}, {"key": "names", "type": "list", "value": ["ann", "bob", "cy"]}])"),
       "slug: c\nvalues:\n  # the greeting\n  - key: hello\n    type: scalar\n    value: 'Hello'\n    description: shown first\n\n"
       "  - key: names\n    type: list\n    value: [ann, bob, cy]\n"},
      {"an entry whose keys come in another order is printed anew alone",
       "values:\n- type: scalar\n  key: a # first\n  value: x\n# between\n- key: b\n  value: y\n",
       patch_value("values", R"([{"key": "a", "type": "scalar", "value": "z"}, {"key": "b", "value": "y"}])"),
       "values:\n- key: a\n  type: scalar\n  value: z\n# between\n- key: b\n  value: y\n"},
  };
  for (const auto& [name, yaml, edit, written] : cases) {
    SCOPED_TRACE(name);
    // Every row goes in as a Flow, also the one shaped like a context: both kinds are YAML from
    // the first byte to the last.
    auto patched = patch_front_matter(ArtifactKind::Flow, yaml, std::span(&edit, 1));
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_EQ(patched->text, written);
    EXPECT_EQ(patched->rewrite, std::nullopt);
  }
}

TEST(FrontMatterPatch, LineBreaksAreWrittenAsLineFeedsAndATextGetsOneFrontMatter) {
  const FrontMatterEdit hint = patch_text("argument-hint", "<path>");
  // The \r\n of the `---` lines, of the key that is not edited and of the body all come out as \n.
  auto crlf = patch_front_matter(ArtifactKind::Command, "---\r\ndescription: D\r\nargument-hint: <file>\r\n---\r\nBody\r\n",
                                 std::span(&hint, 1));
  ASSERT_TRUE(crlf) << crlf.error();
  EXPECT_EQ(crlf->text, "---\ndescription: D\nargument-hint: <path>\n---\nBody\n");

  const FrontMatterEdit description = patch_text("description", "Typed");
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the F
  // of First would become part of \xBF. The text has no front matter, so one is made, and it goes
  // after the byte-order mark and before the body.
  auto bare = patch_front_matter(ArtifactKind::Command, "\xEF\xBB\xBF" "First line\n", std::span(&description, 1));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->text, "\xEF\xBB\xBF---\ndescription: Typed\n---\nFirst line\n");

  // A flow's whole text is its YAML.
  auto flow = patch_front_matter(ArtifactKind::Flow, "\xEF\xBB\xBFslug: f\n# note\ndescription: D\nbody: []\n",
                                 std::span(&description, 1));
  ASSERT_TRUE(flow) << flow.error();
  // The same edit as above, but no `---` lines are added: the key is changed where it stands and
  // the note above it stays.
  EXPECT_EQ(flow->text, "\xEF\xBB\xBFslug: f\n# note\ndescription: Typed\nbody: []\n");
}

TEST(FrontMatterPatch, WhatNoPatchCanWriteIsPrintedWholeWithItsReason) {
  const FrontMatterEdit hint = patch_text("argument-hint", "<path>");
  // With the whole front matter in one pair of braces no key has lines of its own, so the map is
  // printed again as a whole. This shows in the two spaces after `D,`, which become one.
  auto one_map = patch_front_matter(ArtifactKind::Command, "---\n{description: D,  argument-hint: <file>}\n---\nBody\n",
                                    std::span(&hint, 1));
  ASSERT_TRUE(one_map) << one_map.error();
  EXPECT_EQ(one_map->text, "---\n{description: D, argument-hint: <path>}\n---\nBody\n");
  EXPECT_EQ(one_map->rewrite, "flowMap");

  // b takes its value from the anchor on a. Changing a in place would remove the anchor or change
  // b too, so everything is printed without sharing: a gets the new text and b keeps `one` as its
  // own value.
  const FrontMatterEdit shared = patch_text("a", "changed");
  auto alias = patch_front_matter(ArtifactKind::Command, "---\na: &x one\nb: *x\n---\n", std::span(&shared, 1));
  ASSERT_TRUE(alias) << alias.error();
  EXPECT_EQ(alias->text, "---\na: changed\nb: one\n---\n");
  EXPECT_EQ(alias->rewrite, "alias");

  // An unclosed list, a key given twice and a list where a map is needed: none of them is a map of
  // keys to edit, so the call fails with a YAML error and gives no text.
  for (std::string_view broken : {"---\ndescription: [unclosed\n---\n", "---\na: 1\na: 2\n---\n", "---\n- a\n---\n"}) {
    SCOPED_TRACE(broken);
    auto refused = patch_front_matter(ArtifactKind::Command, broken, std::span(&hint, 1));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("YAML error: ")) << refused.error();
  }
}

TEST(FrontMatterPatch, EditsApplyInOrderAndANoOpLeavesTheTextAsItWas) {
  // Later edits see the result of earlier ones: model is first added as `a`, then set to `b`, and
  // stands in the file once. The new keys follow name in the order of their edits.
  const std::vector<FrontMatterEdit> edits = {patch_text("model", "a"), patch_removal("color"), patch_text("model", "b"),
                                              patch_list("tags", {"t"})};
  auto patched = patch_front_matter(ArtifactKind::Agent, "---\nname: n\ncolor: red\n---\n", edits);
  ASSERT_TRUE(patched) << patched.error();
  EXPECT_EQ(patched->text, "---\nname: n\nmodel: b\ntags: [t]\n---\n");

  // Neither edit changes anything: the first key is absent and the second already has this value.
  // The text must come back byte for byte.
  const std::vector<FrontMatterEdit> none = {patch_removal("absent"), patch_text("name", "n")};
  const std::string_view text = "Body only\r\n";
  auto untouched = patch_front_matter(ArtifactKind::Agent, "---\nname: n\n---\n", none);
  ASSERT_TRUE(untouched) << untouched.error();
  EXPECT_EQ(untouched->text, "---\nname: n\n---\n");
  // Removing a key from a text without front matter must not create an empty one. The line break
  // still becomes \n, so even an edit without effect can change a text that has \r\n.
  const std::vector<FrontMatterEdit> removal_only = {patch_removal("absent")};
  auto bare = patch_front_matter(ArtifactKind::Agent, text, removal_only);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->text, "Body only\n");
}

}  // namespace
}  // namespace veltrix::parser
