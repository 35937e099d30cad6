// The memory metadata document: reading, the lookup of one memory's entry, the
// validation messages and the canonical text with its fixed header.
#include "core/memory_meta.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrix::memory_meta {
namespace {

using Messages = std::vector<std::string>;

// The error is read only when the check fails, since the streamed part is not evaluated otherwise.
// The test then goes on with an empty document.
MemoryMeta parse_ok(std::string_view text) {
  auto document = parse_memory_meta(text);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return document.value_or(MemoryMeta{});
}

// Same pattern for writing: a refusal marks the test failed and hands back empty text.
std::string to_yaml_ok(const MemoryMeta& document) {
  auto text = to_yaml(document);
  EXPECT_TRUE(text.has_value()) << text.error().message();
  return text.value_or("");
}

// Entry as the parser leaves it when just these keys are present: both flags false and no extra
// keys. An absent category is nullopt, which is distinct from an empty text.
MemoryMetaEntry entry(std::string context, std::string subpath = "",
                      std::optional<std::string> category = std::nullopt) {
  return {std::move(context), std::move(subpath), std::move(category), false, false, {}};
}

TEST(MemoryMeta, HeaderIsTwoCommentLines) {
  EXPECT_EQ(kFileName, "memory-meta.yaml");
  // Counts bytes, not characters: the dash takes three and accented letters two.
  EXPECT_EQ(kHeader.size(), 145u);
  EXPECT_EQ(std::ranges::count(kHeader, '\n'), 2);
  // The literal is split after \xAD because the following a is a hex digit and would be taken into
  // the escape.
  EXPECT_TRUE(kHeader.starts_with("# Metadatos de memorias de Veltrix \xE2\x80\x94 categor\xC3\xAD" "a y destacado"));
  EXPECT_TRUE(kHeader.ends_with("(modal \xC2\xAB" "Metadata\xC2\xBB del canvas de memoria).\n"));
}

TEST(MemoryMeta, EmptyDocuments) {
  // Blank text, a lone comment, null, an absent or null list and an empty one all read as the same
  // default document.
  for (std::string_view text : {"", " \n\t\n", "# comments only\n", "~\n", "null\n", "memories:\n", "memories: ~\n",
                                "memories: []\n", "{}\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_ok(text), MemoryMeta{});
  }
}

TEST(MemoryMeta, ReadsEntriesWithDefaultsAndExtra) {
  auto document = parse_ok(
      "owner: ops\n"
      "memories:\n"
      "- context: global\n"
      "- context: team-a\n"
      "  subpath: api/v2\n"
      "  category: docs\n"
      "  featured: true\n"
      "  draft: false\n"
      "  pinned_by: ana\n"
      "- context: team-a\n"
      "  category: ~\n"
      "  category_hint: ''\n");
  ASSERT_EQ(document.memories.size(), 3u);
  EXPECT_EQ(document.memories[0], entry("global"));
  // draft: false in the text equals the default, and pinned_by is not a known key, so it lands in
  // the entry's extra instead of being refused or dropped.
  MemoryMetaEntry second = entry("team-a", "api/v2", "docs");
  second.featured = true;
  second.extra.append("pinned_by", "ana");
  EXPECT_EQ(document.memories[1], second);
  // A null category counts as absent, whereas a null subpath is an error in the failure table.
  EXPECT_EQ(document.memories[2].category, std::nullopt);
  // Keys are matched whole: category_hint is no category, and its empty text is kept.
  EXPECT_EQ(*document.memories[2].extra.find("category_hint"), yaml::Value(""));
  ASSERT_EQ(document.extra.size(), 1u);
  // Unknown keys beside the list go to the document's own extra, separate from those of an entry.
  EXPECT_EQ(*document.extra.find("owner"), yaml::Value("ops"));
}

TEST(MemoryMeta, FailureTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Type errors point at the offending value: in "- context: 2024" the number starts at column 12,
  // and for an empty subpath the position is just past the colon, column 11. A missing field or a
  // repeated key is reported without a position.
  const Case cases[] = {
      {"- context: a\n", "YAML error: invalid type: sequence, expected struct MemoryMeta at line 1 column 1"},
      {"memories: a\n", "YAML error: invalid type: string \"a\", expected a sequence at line 1 column 11"},
      {"memories:\n- a\n", "YAML error: invalid type: string \"a\", expected struct MemoryMetaEntry at line 2 column 3"},
      {"memories:\n- subpath: x\n", "YAML error: missing field `context`"},
      {"memories:\n- context: 2024\n", "YAML error: invalid type: integer `2024`, expected a string at line 2 column 12"},
      {"memories:\n- context: a\n  subpath:\n", "YAML error: invalid type: null, expected a string at line 3 column 11"},
      {"memories:\n- context: a\n  category: 7\n",
       "YAML error: invalid type: integer `7`, expected a string at line 3 column 13"},
      {"memories:\n- context: a\n  draft: 'true'\n",
       "YAML error: invalid type: string \"true\", expected a boolean at line 3 column 10"},
      {"memories:\n- context: a\n  context: b\n", "YAML error: duplicate entry with key \"context\""},
      {"memories: []\nmemories: []\n", "YAML error: duplicate entry with key \"memories\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto document = parse_memory_meta(text);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message(), message);
  }
}

TEST(MemoryMeta, FindEntryMatchesBothTextsExactly) {
  // The cases hold addresses of elements in this vector, so the document must not change or move
  // while they are in use.
  MemoryMeta document{{entry("team-a", "", "first"), entry("team-a", "api"), entry("team-a", "", "second"),
                       entry("global")},
                      {}};
  struct Case {
    std::string_view context;
    std::string_view subpath;
    const MemoryMetaEntry* found;
  };
  // No normalising takes place: a trailing slash or another letter case names a different memory.
  const Case cases[] = {
      {"team-a", "", &document.memories[0]},  // the first of two entries for one memory
      {"team-a", "api", &document.memories[1]},
      {"global", "", &document.memories[3]},
      {"team-a", "api/", nullptr},
      {"team-a", "API", nullptr},
      {"team-b", "", nullptr},
      {"team-a", "docs", nullptr},
  };
  for (const auto& [context, subpath, found] : cases) {
    SCOPED_TRACE(std::string(context) + " / " + std::string(subpath));
    // Compares addresses, not contents, so the result must be the entry inside the caller's
    // document, and the first one where two match.
    EXPECT_EQ(find_entry(document, context, subpath), found);
  }
}

TEST(MemoryMeta, ValidationMessages) {
  const auto context_message = [](std::string_view context) {
    return "memory metadata: context \"" + std::string(context) + "\" must be \"global\" or a kebab-case context slug";
  };
  // Takes the sub-path first and the context second, the reverse of repeat_message.
  const auto subpath_message = [](std::string_view subpath, std::string_view context) {
    return "memory metadata: sub-path \"" + std::string(subpath) + "\" of context \"" + std::string(context) +
           "\" is not a valid relative path";
  };
  const auto global_message = [](std::string_view subpath) {
    return "memory metadata: the global context has only its root memory, but an entry carries the sub-path \"" +
           std::string(subpath) + "\"";
  };
  const auto category_message = [](std::string_view category, std::string_view context) {
    return "memory metadata: category key \"" + std::string(category) + "\" (context \"" + std::string(context) +
           "\") must be kebab-case within the length bounds";
  };
  // The root memory has an empty sub-path, which the message shows as (root); callers here pass
  // that word themselves.
  const auto repeat_message = [](std::string_view context, std::string_view subpath) {
    return "memory metadata: the memory \"" + std::string(context) + "\" / \"" + std::string(subpath) +
           "\" appears more than once";
  };
  const auto leading = [](std::string_view subpath) {
    return "memory metadata: sub-path \"" + std::string(subpath) + "\" has a component beginning with \"-\", \".\" or \"~\"";
  };
  // The longest category accepted: 50 characters pass, 51 do not.
  const std::string fifty(50, 'c');
  struct Case {
    std::string name;
    std::vector<MemoryMetaEntry> memories;
    Messages messages;
  };
  // An entry's messages come in the order context, sub-path, category, repeat, and entries are
  // checked in list order. One sub-path problem gives one message: a/./b gets the
  // leading-character text, and a/../b under global the malformed-path text, not the one about
  // global. Repeats are reported once for each entry after the first, so three equal ones give two
  // messages, and invalid entries count as well. A context of 129 characters is over the limit and
  // is quoted by its first 64.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"valid", {entry("global"), entry("team-a", "a/b c", fifty), entry("a-very-long-context-slug-9", "x")}, {}},
      {"option-like context", {entry("-rf")}, {"memory metadata: context \"-rf\" must not begin with \"-\""}},
      {"overlong context",
       {entry(std::string(129, 'c'))},
       {"memory metadata: context \"" + std::string(64, 'c') + "\"\u2026 is longer than 128 characters"}},
      {"dot component", {entry("t", "a/./b")}, {leading("a/./b")}},
      {"into .git", {entry("t", ".git/config")}, {leading(".git/config")}},
      {"home", {entry("t", "~/x")}, {leading("~/x")}},
      {"option-like sub-path", {entry("t", "a/-rf")}, {leading("a/-rf")}},
      {"control character", {entry("t", "x\ny")}, {"memory metadata: sub-path \"x\\ny\" holds a control character"}},
      {"global sub-path", {entry("global", "notes")}, {global_message("notes")}},
      {"malformed under global", {entry("global", "a/../b")}, {subpath_message("a/../b", "global")}},
      {"capital context is named", {entry("Team", "notes")}, {context_message("Team")}},
      {"Global is named", {entry("Global", "notes")}, {context_message("Global")}},
      {"empty context", {entry("")}, {context_message("")}},
      {"underscore context", {entry("team_a")}, {context_message("team_a")}},
      {"leading slash", {entry("t", "/a")}, {subpath_message("/a", "t")}},
      {"trailing slash", {entry("t", "a/")}, {subpath_message("a/", "t")}},
      {"doubled slash", {entry("t", "a//b")}, {subpath_message("a//b", "t")}},
      {"dot dot", {entry("t", "..")}, {subpath_message("..", "t")}},
      {"one-letter category", {entry("t", "", "c")}, {category_message("c", "t")}},
      {"capital category", {entry("t", "", "Docs")}, {category_message("Docs", "t")}},
      {"empty category", {entry("t", "", "")}, {category_message("", "t")}},
      {"long category", {entry("t", "", fifty + "c")}, {category_message(fifty + "c", "t")}},
      {"two roots", {entry("t"), entry("t")}, {repeat_message("t", "(root)")}},
      {"three of a sub-path",
       {entry("t", "a"), entry("t", "a"), entry("t", "a")},
       {repeat_message("t", "a"), repeat_message("t", "a")}},
      {"same sub-path, other context", {entry("t", "a"), entry("u", "a")}, {}},
      {"every rule, in order",
       {entry("Bad", "/x", "X"), entry("Bad", "/x")},
       {context_message("Bad"), subpath_message("/x", "Bad"), category_message("X", "Bad"), context_message("Bad"),
        subpath_message("/x", "Bad"), repeat_message("Bad", "/x")}},
  };
  for (const auto& [name, memories, messages] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(validate(MemoryMeta{memories, {}}), messages);
  }
}

TEST(MemoryMeta, CanonicalText) {
  const std::string header(kHeader);
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string body;
  };
  // Entries are sorted by context and then sub-path, so the empty sub-path of a root memory comes
  // first. False flags are not written, and an entry with no category, true flag or extra key is
  // dropped; with nothing left the body is {}. An empty category still counts as content. Entries
  // with equal keys keep their order, so second stays before third. Texts such as 007 or null are
  // quoted, or they would read back as another type.
  const Case cases[] = {
      {"empty", "", "{}\n"},
      {"only entries that carry nothing",
       "memories:\n- context: a\n  subpath: x\n- context: global\n  featured: false\n  draft: false\n", "{}\n"},
      {"sorted by context, root first",
       "memories:\n"
       "- {context: team-b, featured: true}\n"
       "- {context: global, draft: true}\n"
       "- {context: team-a, subpath: z, category: docs}\n"
       "- {context: team-a, subpath: a/b, featured: true, draft: true}\n"
       "- {context: team-a, featured: true}\n"
       "- {context: a, category: docs}\n",
       "memories:\n"
       "- context: a\n  category: docs\n"
       "- context: global\n  draft: true\n"
       "- context: team-a\n  featured: true\n"
       "- context: team-a\n  subpath: a/b\n  featured: true\n  draft: true\n"
       "- context: team-a\n  subpath: z\n  category: docs\n"
       "- context: team-b\n  featured: true\n"},
      {"sort is stable",
       "memories:\n- {context: t, category: second}\n- {context: s, featured: true}\n- {context: t, category: third}\n",
       "memories:\n- context: s\n  featured: true\n- context: t\n  category: second\n- context: t\n  category: third\n"},
      {"extra alone is kept, after the known keys",
       "memories:\n- {note: hi, subpath: x, context: a}\nowner: {team: ops}\n",
       "memories:\n- context: a\n  subpath: x\n  note: hi\nowner:\n  team: ops\n"},
      {"extra with nothing to list", "owner: ops\nmemories: []\n", "owner: ops\n"},
      {"empty category", "memories:\n- {context: a, category: ''}\n", "memories:\n- context: a\n  category: ''\n"},
      {"texts that read as other types",
       "memories:\n- {context: 'true', subpath: '007', category: 'null'}\n",
       "memories:\n- context: 'true'\n  subpath: '007'\n  category: 'null'\n"},
  };
  for (const auto& [name, text, body] : cases) {
    SCOPED_TRACE(name);
    std::string written = to_yaml_ok(parse_ok(text));
    // The input texts in the table have no header, so its presence shows that writing adds it.
    EXPECT_EQ(written, header + body);
    // The written text reads back as its own canonical form.
    EXPECT_EQ(to_yaml_ok(parse_ok(written)), written);
  }
}

TEST(MemoryMeta, ReadsBackWhatItWrites) {
  EXPECT_EQ(parse_ok(std::string(kHeader) + "{}\n"), MemoryMeta{});
  // If the empty category were left out, the entry would carry nothing and be dropped, and the
  // list would come back empty.
  auto empty_category = parse_ok(to_yaml_ok(MemoryMeta{{entry("a", "", "")}, {}}));
  ASSERT_EQ(empty_category.memories.size(), 1u);
  EXPECT_EQ(empty_category.memories[0].category, std::optional<std::string>(""));
}

TEST(MemoryMeta, WritingLeavesTheCallersDocumentAlone) {
  // Out of order and with one bare entry, so writing has to sort and drop; both must happen
  // without touching this document.
  MemoryMeta document{{entry("b", "", "docs"), entry("a"), entry("a", "", "x")}, {}};
  const MemoryMeta before = document;
  EXPECT_EQ(to_yaml_ok(document),
            std::string(kHeader) + "memories:\n- context: a\n  category: x\n- context: b\n  category: docs\n");
  EXPECT_EQ(document, before);
  // Byte 0xff cannot occur in UTF-8, and to_yaml returns an error for such text instead of writing
  // it.
  document.memories[0].category = "bad \xff";
  auto refused = to_yaml(document);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, parser::FrontmatterError::Kind::Yaml);
}

}  // namespace
}  // namespace veltrix::memory_meta
