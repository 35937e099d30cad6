// The categories registry document: reading, the lookups by kind, the validation
// messages and the canonical text with its fixed header.
#include "core/categories.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/unicode.hpp"

namespace veltrix::categories {
namespace {

using Messages = std::vector<std::string>;

// Reads text that has to be valid. A function that returns a value can't use ASSERT, so a failure
// is recorded with the parser's message and the test goes on with an empty registry.
CategoriesRegistry parse_ok(std::string_view text) {
  auto registry = parse_categories_registry(text);
  EXPECT_TRUE(registry.has_value()) << registry.error().message();
  return registry.value_or(CategoriesRegistry{});
}

// Counterpart of parse_ok for writing: a refused registry marks the test as failed and gives an
// empty string, which can't match a canonical text because that starts with the header.
std::string write_ok(const CategoriesRegistry& registry) {
  auto text = write_categories_registry(registry);
  EXPECT_TRUE(text.has_value()) << text.error().message();
  return text.value_or("");
}

// Builds an entry with draft false and no extra keys, the same state that reading gives to an
// entry without those keys. The default label and description pass validation, so a case only
// spells out what it is about.
CategoryEntry entry(std::string key, std::string label = "Label", std::string description = "") {
  return {std::move(key), std::move(label), std::move(description), false, {}};
}

// A key starts with a lowercase ASCII letter or digit in the valid samples here, and dashes may
// follow. A trailing dash is accepted (x-) but a leading one isn't, so -rf is no key. Both length
// bounds are inclusive: ab and 50 letters pass, a and 51 letters fail.
TEST(CategoryKey, KebabCaseFromTwoToFiftyCharacters) {
  struct Case {
    std::string key;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {"a", false},
      {"ab", true},
      {"docs-2", true},
      {"x-", true},
      {"-x-", false},
      {"-rf", false},
      {std::string(50, 'z'), true},
      {std::string(51, 'z'), false},
      {"Docs", false},
      {"snake_case", false},
      {"two words", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& [key, valid] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(is_valid_category_key(key), valid);
  }
}

TEST(CategoriesRegistry, HeaderAndKinds) {
  EXPECT_EQ(kFileName, "categories.yaml");
  // Two line feeds with the text ending in one means two full lines, so the YAML body can be
  // appended directly after the header.
  EXPECT_EQ(std::ranges::count(kHeader, '\n'), 2);
  // The literal is split after \xAD because a hex escape takes in every hex digit that follows,
  // and the next letter, a, is one.
  EXPECT_TRUE(kHeader.starts_with("# Categor\xC3\xAD" "as de Veltrix \xE2\x80\x94 secciones del dashboard"));
  EXPECT_TRUE(kHeader.ends_with("(selector de categor\xC3\xAD" "a y \xC2\xABGestionar categor\xC3\xAD" "as\xC2\xBB).\n"));
  // The order matters as well as the names: validation messages and the written text both put
  // content before memory, as this array does.
  EXPECT_EQ(kCategoryKinds, (std::array<std::string_view, 8>{"content", "prompt", "flow", "context", "skill",
                                                             "command", "agent", "memory"}));
}

TEST(CategoriesRegistry, KindLookupsAreExact) {
  CategoriesRegistry registry;
  registry.skill.push_back(entry("pdf"));
  for (std::string_view kind : kCategoryKinds) {
    SCOPED_TRACE(kind);
    ASSERT_NE(registry.kind_entries(kind), nullptr);
    // Compares addresses, so both lookups must hand out the registry's own vector and not a copy.
    // An edit made through the mutable one is then seen by the other.
    EXPECT_EQ(registry.kind_entries_mut(kind), registry.kind_entries(kind));
  }
  EXPECT_EQ(registry.kind_entries("skill"), &registry.skill);
  EXPECT_EQ(registry.kind_entries_mut("memory"), &registry.memory);
  // Names aren't trimmed, case-folded or matched by plural. The registry's member extra isn't a
  // kind either, so its name gives null as well.
  for (std::string_view other : {"Skill", "skills", "", " skill", "extra"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(registry.kind_entries(other), nullptr);
    EXPECT_EQ(registry.kind_entries_mut(other), nullptr);
  }
}

// No content, blanks, comments, either spelling of null and an empty map all read as the default
// registry. A kind set to null or to an empty list equals a kind that is left out.
TEST(CategoriesRegistry, EmptyDocuments) {
  for (std::string_view text : {"", " \n\t\n", "# comments only\n", "~\n", "null\n", "{}\n", "skill:\n",
                                "skill: ~\nmemory: []\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), CategoriesRegistry{});
  }
  // This is also what the writer produces for an empty registry, so such a file reads back as
  // empty.
  EXPECT_EQ(parse_ok(std::string(kHeader) + "{}\n"), CategoriesRegistry{});
}

// Reading checks structure only. Bad Key with its empty label is accepted here and kept in
// document order; key and label rules belong to validate_registry.
TEST(CategoriesRegistry, ReadsEntriesWithDefaultsAndExtra) {
  // The entry under skills has no label, which would be an error under skill. It passes because an
  // unknown top-level key is kept in extra without being read as a list of categories.
  auto registry = parse_ok(
      "memory:\n- key: m1\n  label: M\n"
      "skills:\n- key: typo\n"
      "content:\n- key: ops\n  label: Ops\n  description: Operations\n  draft: true\n  color: red\n"
      "- key: Bad Key\n  label: ''\n");
  ASSERT_EQ(registry.content.size(), 2u);
  CategoryEntry ops = entry("ops", "Ops", "Operations");
  ops.draft = true;
  // Unknown keys of an entry are kept with that entry, so a later write can put them back.
  ops.extra.append("color", "red");
  EXPECT_EQ(registry.content[0], ops);
  EXPECT_EQ(registry.content[1], entry("Bad Key", ""));
  EXPECT_EQ(registry.memory, (std::vector<CategoryEntry>{entry("m1", "M")}));
  ASSERT_EQ(registry.extra.size(), 1u);
  EXPECT_NE(registry.extra.find("skills"), nullptr);
  EXPECT_TRUE(registry.skill.empty());
}

// Compares whole messages. Type errors give the position of the offending value: in the third line
// of the 2024 case, two blanks and the seven characters of the key, colon and blank put the number
// at column 10. Missing fields and duplicate keys are reported without a position.
TEST(CategoriesRegistry, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"- a\n", "YAML error: invalid type: sequence, expected struct CategoriesRegistry at line 1 column 1"},
      {"skill: a\n", "YAML error: invalid type: string \"a\", expected a sequence at line 1 column 8"},
      {"skill:\n- a\n", "YAML error: invalid type: string \"a\", expected struct CategoryEntry at line 2 column 3"},
      {"skill:\n- label: L\n", "YAML error: missing field `key`"},
      {"skill:\n- key: k\n", "YAML error: missing field `label`"},
      {"skill:\n- key: k\n  label: 2024\n",
       "YAML error: invalid type: integer `2024`, expected a string at line 3 column 10"},
      {"skill:\n- key: k\n  label: L\n  draft: 'yes'\n",
       "YAML error: invalid type: string \"yes\", expected a boolean at line 4 column 10"},
      {"skill:\n- key: k\n  key: j\n  label: L\n", "YAML error: duplicate entry with key \"key\""},
      {"skill: []\nskill: []\n", "YAML error: duplicate entry with key \"skill\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto registry = parse_categories_registry(text);
    ASSERT_FALSE(registry.has_value());
    EXPECT_EQ(registry.error().message(), message);
  }
  // Leftover merge conflict markers must make reading fail instead of yielding one of the two
  // sides. Only the prefix is compared, as the rest depends on where the parser gives up.
  auto markers = parse_categories_registry("skill:\n<<<<<<< HEAD\n- key: a\n=======\n- key: b\n>>>>>>> x\n");
  ASSERT_FALSE(markers.has_value());
  EXPECT_TRUE(markers.error().message().starts_with("YAML error: ")) << markers.error().message();
}

// The lambdas below spell out the expected messages, each starting with the kind, and the table
// pairs registries with the full ordered list they must produce. An empty list means a valid
// registry.
TEST(CategoriesRegistry, ValidationMessages) {
  // Wrong characters take precedence over wrong length: the empty key and the single capital A get
  // this message alone, with nothing about being under 2 characters.
  const auto kebab = [](std::string_view kind, std::string_view key) {
    return std::string(kind) + ": category key \"" + std::string(key) +
           "\" must be kebab-case (lowercase, digits, dashes)";
  };
  // Used for a key whose characters are fine but which is too short, such as a with a count of 1.
  const auto shorter = [](std::string_view kind, std::string_view key, std::size_t n) {
    return std::string(kind) + ": category key \"" + std::string(key) + "\" must be at least 2 characters (found " +
           std::to_string(n) + ")";
  };
  const auto longer = [](std::string_view kind, std::string_view key, std::size_t n) {
    return std::string(kind) + ": category key \"" + std::string(key) + "\" exceeds 50 characters (found " +
           std::to_string(n) + ")";
  };
  // Reported once for each occurrence after the first, so k1 used three times gives two messages.
  // It comes in addition to the key's other message: two empty keys give two kebab-case messages
  // and then one repeat.
  const auto repeat = [](std::string_view kind, std::string_view key) {
    return std::string(kind) + ": category key \"" + std::string(key) + "\" is used more than once";
  };
  // A label made of blanks counts as empty, and the no-break space U+00A0 is a blank here. The
  // sample also holds a tab, yet gets this message alone and not the one about control characters.
  const auto blank = [](std::string_view kind, std::string_view key) {
    return std::string(kind) + ": category \"" + std::string(key) + "\" has an empty label";
  };
  // Independent of the blank check: 41 spaces are reported both as an empty label and as one of 41
  // characters, in that order.
  const auto label = [](std::string_view kind, std::string_view key, std::size_t n) {
    return std::string(kind) + ": label of category \"" + std::string(key) + "\" exceeds 40 characters (found " +
           std::to_string(n) + ")";
  };
  // Covers line breaks, which could otherwise start a new line wherever a label is printed, the
  // escape character, and the C1 range, here U+009B written as two bytes. A label with both CR and
  // LF still gives one message.
  const auto control = [](std::string_view kind, std::string_view key) {
    return std::string(kind) + ": label of category \"" + std::string(key) + "\" holds a control character";
  };
  const auto description = [](std::string_view kind, std::string_view key, std::size_t n) {
    return std::string(kind) + ": description of category \"" + std::string(key) +
           "\" exceeds 140 characters (found " + std::to_string(n) + ")";
  };
  // Forty characters but 80 bytes, so the label limit must count characters. A byte count would
  // refuse this label.
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
  // The longest valid key. One more k makes the 51-character case.
  const std::string fifty(50, 'k');
  struct Case {
    std::string_view name;
    CategoriesRegistry registry;
    Messages messages;
  };
  auto in_skill = [](std::vector<CategoryEntry> entries) {
    CategoriesRegistry registry;
    registry.skill = std::move(entries);
    return registry;
  };
  // Keys need to be unique within a kind only, so the same key under content and prompt gives no
  // message.
  CategoriesRegistry two_kinds;
  two_kinds.content = {entry("same")};
  two_kinds.prompt = {entry("same")};
  // Memory is filled first to show that messages follow the order of the kinds. Within content, x
  // comes before C as in the vector, and for x the key's message precedes the label's.
  CategoriesRegistry grouped;
  grouped.memory = {entry("M")};
  grouped.content = {entry("x", ""), entry("C")};
  const Case cases[] = {
      {"nothing", {}, {}},
      {"bounds are valid", in_skill({entry("ab"), entry(fifty), entry("ok", accented, std::string(140, 'd'))}), {}},
      {"empty key", in_skill({entry("")}), {kebab("skill", "")}},
      {"capital", in_skill({entry("A")}), {kebab("skill", "A")}},
      {"underscore", in_skill({entry("a_b")}), {kebab("skill", "a_b")}},
      {"one letter", in_skill({entry("a")}), {shorter("skill", "a", 1)}},
      {"51 letters", in_skill({entry(fifty + "k")}), {longer("skill", fifty + "k", 51)}},
      {"three times", in_skill({entry("k1"), entry("k1"), entry("k1")}), {repeat("skill", "k1"), repeat("skill", "k1")}},
      {"two empty keys", in_skill({entry(""), entry("")}), {kebab("skill", ""), kebab("skill", ""), repeat("skill", "")}},
      {"same key in two kinds", two_kinds, {}},
      {"blank label", in_skill({entry("ok", " \t\xC2\xA0")}), {blank("skill", "ok")}},
      {"forged log line", in_skill({entry("ok", "idea\r\nFORGED")}), {control("skill", "ok")}},
      {"escape", in_skill({entry("ok", "\x1b[31mred")}), {control("skill", "ok")}},
      {"C1 control", in_skill({entry("ok", "a\xC2\x9B")}), {control("skill", "ok")}},
      {"41 blanks", in_skill({entry("ok", std::string(41, ' '))}), {blank("skill", "ok"), label("skill", "ok", 41)}},
      {"141-character description",
       in_skill({entry("ok", "L", std::string(141, 'd'))}),
       {description("skill", "ok", 141)}},
      {"grouped by kind, then entry, then rule",
       grouped,
       {shorter("content", "x", 1), blank("content", "x"), kebab("content", "C"), kebab("memory", "M")}},
  };
  for (const auto& [name, registry, messages] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(validate_registry(registry), messages);
  }
}

// Each body is compared together with the header. Entries are sorted by key, known kinds come in
// their fixed order, and unknown keys follow the known ones at both levels.
TEST(CategoriesRegistry, CanonicalText) {
  const std::string header(kHeader);
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string body;
  };
  // The sort must be stable: for k, j, k the result is j, then the k labelled first, then the one
  // labelled second. Draft is written only when true and description only when not empty, though a
  // single blank counts as text and stays. Strings such as 2024 and true are quoted, since a bare
  // 2024 would be read back as an integer and refused as a label.
  const Case cases[] = {
      {"empty", "", "{}\n"},
      {"sorted within a kind, kinds in their order",
       "memory:\n- {key: zz, label: Z}\n"
       "content:\n- {key: b, label: B}\n- {key: a-b, label: AB, description: ' '}\n- {key: a, label: A, draft: true}\n",
       "content:\n- key: a\n  label: A\n  draft: true\n- key: a-b\n  label: AB\n  description: ' '\n"
       "- key: b\n  label: B\nmemory:\n- key: zz\n  label: Z\n"},
      {"stable for equal keys",
       "skill:\n- {key: k, label: first}\n- {key: j, label: J}\n- {key: k, label: second}\n",
       "skill:\n- key: j\n  label: J\n- key: k\n  label: first\n- key: k\n  label: second\n"},
      {"only memory", "memory:\n- {key: m, label: M}\n", "memory:\n- key: m\n  label: M\n"},
      {"extra after the kinds, entry extra after its keys",
       "skills: {x: 1}\nagent:\n- {color: red, draft: false, label: A, key: a, description: ''}\n",
       "agent:\n- key: a\n  label: A\n  color: red\nskills:\n  x: 1\n"},
      {"texts that read as other types",
       "flow:\n- {key: '2024', label: '2024', description: 'true'}\n",
       "flow:\n- key: '2024'\n  label: '2024'\n  description: 'true'\n"},
      {"accents and a two-line description",
       "prompt:\n- {key: es, label: Señal «sí», description: \"a\\nb\"}\n",
       "prompt:\n- key: es\n  label: Señal «sí»\n  description: |-\n    a\n    b\n"},
  };
  for (const auto& [name, text, body] : cases) {
    SCOPED_TRACE(name);
    const std::string written = write_ok(parse_ok(text));
    EXPECT_EQ(written, header + body);
    // The canonical text is a fixed point: reading it and writing it again changes no byte, so
    // saving without an edit leaves the file as it was.
    EXPECT_EQ(write_ok(parse_ok(written)), written);
  }
}

// The written text has a before b while the caller's vector keeps b before a, so sorting must not
// reach the registry passed in.
TEST(CategoriesRegistry, WritingLeavesTheCallersRegistryAlone) {
  CategoriesRegistry registry;
  registry.context = {entry("b"), entry("a")};
  const CategoriesRegistry before = registry;
  EXPECT_EQ(write_ok(registry),
            std::string(kHeader) + "context:\n- key: a\n  label: Label\n- key: b\n  label: Label\n");
  EXPECT_EQ(registry, before);
  // The byte 0xFF can't occur in UTF-8. Such a label makes the whole write fail with the Yaml
  // kind, and no partial text is returned.
  registry.context[0].label = "bad \xff";
  auto refused = write_categories_registry(registry);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, parser::FrontmatterError::Kind::Yaml);
}

}  // namespace
}  // namespace veltrix::categories
