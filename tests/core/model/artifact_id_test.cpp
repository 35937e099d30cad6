/*
 * Checks how an artifact identity becomes a relative path, a debug text, a kind, a sort position
 * and a hash, mostly through tables that pair an identity with the exact text expected. Two path
 * functions are held to different rules: relative_path inserts the texts as they are and cannot
 * fail, while checked_disk_path joins the same layout to a root and refuses texts that would not
 * stay single components. A refusal quotes the relative path, so the two must keep agreeing. The
 * rule for one component is tested alone at the end.
 */
#include "core/model/artifact_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace veltrix::model {
namespace {

using Scope = context_scope::Context;
using Id = ArtifactId;

// The refusal message up to the path. Content "a/b" must give this text followed by
// contents/a/b.md, without the root folder in it.
constexpr std::string_view kEscape = "artifact path escapes the data folder: ";

// The global scope and a scope named "global" land in the same folder, so a path does not identify
// an artifact uniquely. A memory with an empty subpath drops that segment instead of leaving a
// double slash, and a subpath such as "a/b" becomes nested folders.
TEST(ArtifactIdPath, LayoutPerKind) {
  struct Case {
    ArtifactId id;
    std::string_view path;
  };
  const Case cases[] = {
      {{Id::Content{"intro"}}, "contents/intro.md"},
      {{Id::Prompt{"review"}}, "prompts/review.md"},
      {{Id::Flow{"onboard"}}, "flows/onboard.yaml"},
      {{Id::Context{"team-a"}}, "contexts/team-a/values.yaml"},
      {{Id::Context{"global"}}, "contexts/global/values.yaml"},
      {{Id::Skill{Scope::global(), "review"}}, "contexts/global/skills/review/SKILL.md"},
      {{Id::Skill{Scope::named("team-a"), "review"}}, "contexts/team-a/skills/review/SKILL.md"},
      {{Id::Skill{Scope::named("global"), "review"}}, "contexts/global/skills/review/SKILL.md"},
      {{Id::Command{Scope::global(), "ship"}}, "contexts/global/commands/ship.md"},
      {{Id::Command{Scope::named("team-a"), "ship"}}, "contexts/team-a/commands/ship.md"},
      {{Id::Agent{Scope::named("team-a"), "critic"}}, "contexts/team-a/agents/critic.md"},
      {{Id::Memory{Scope::named("team-a"), ""}}, "contexts/team-a/memories/AGENTS.md"},
      {{Id::Memory{Scope::named("team-a"), "a/b"}}, "contexts/team-a/memories/a/b/AGENTS.md"},
      {{Id::Memory{Scope::global(), "x"}}, "contexts/global/memories/x/AGENTS.md"},
      {{Id::Content{"README"}}, "contents/README.md"},
  };
  for (const auto& [id, path] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(id.relative_path(), path);
  }
}

// Empty texts keep their separators here, which gives contexts//skills//SKILL.md. A result of
// relative_path may thus hold empty or dot segments, and must pass through checked_disk_path
// before it is used on disk.
TEST(ArtifactIdPath, InsertsTextsUncheckedAndNeverFails) {
  EXPECT_EQ(Id{Id::Content{"../x"}}.relative_path(), "contents/../x.md");
  // The extra parentheses keep the comma inside the braces from being taken as a macro argument
  // separator.
  EXPECT_EQ((Id{Id::Skill{Scope::named(""), ""}}.relative_path()), "contexts//skills//SKILL.md");
  EXPECT_EQ(Id{Id::Context{"."}}.relative_path(), "contexts/./values.yaml");
}

// Quotes, backslashes and line breaks come out escaped. The expected texts are raw strings, so the
// \n in the flow row is a backslash and a letter, while the identity holds a real line break.
TEST(ArtifactIdDebug, ShapePerKind) {
  struct Case {
    ArtifactId id;
    std::string_view text;
  };
  const Case cases[] = {
      {{Id::Content{"a\"b"}}, R"(Content("a\"b"))"},
      {{Id::Prompt{"x"}}, R"(Prompt("x"))"},
      {{Id::Flow{"on\nboard"}}, R"(Flow("on\nboard"))"},
      {{Id::Context{"global"}}, R"(Context("global"))"},
      {{Id::Skill{Scope::named("t"), "s"}}, R"(Skill { context: Named("t"), slug: "s" })"},
      {{Id::Command{Scope::global(), "ship"}}, R"(Command { context: Global, slug: "ship" })"},
      {{Id::Agent{Scope::named("global"), "c\\d"}}, R"(Agent { context: Named("global"), slug: "c\\d" })"},
      {{Id::Memory{Scope::global(), ""}}, R"(Memory { context: Global, subpath: "" })"},
      {{Id::Memory{Scope::named("t"), "a/b"}}, R"(Memory { context: Named("t"), subpath: "a/b" })"},
  };
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(debug_text(id), text);
  }
  EXPECT_EQ(debug_text(Scope::global()), "Global");
  EXPECT_EQ(debug_text(Scope::named("\t\"")), R"(Named("\t\""))");
}

// Kind decides the order before the texts do: the memory has an empty text, which would sort
// before "s", yet it must come last.
TEST(ArtifactIdKind, FixedOrder) {
  const ArtifactId ids[] = {
      {Id::Content{"s"}},
      {Id::Prompt{"s"}},
      {Id::Flow{"s"}},
      {Id::Context{"s"}},
      {Id::Skill{Scope::global(), "s"}},
      {Id::Command{Scope::global(), "s"}},
      {Id::Agent{Scope::global(), "s"}},
      {Id::Memory{Scope::global(), ""}},
  };
  const ArtifactKind kinds[] = {ArtifactKind::Content, ArtifactKind::Prompt, ArtifactKind::Flow,
                                ArtifactKind::Context, ArtifactKind::Skill,  ArtifactKind::Command,
                                ArtifactKind::Agent,   ArtifactKind::Memory};
  // The two arrays run in parallel and the bound comes from ids, so a new kind needs an entry in
  // both at the same position.
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(ids[i].kind(), kinds[i]);
    if (i > 0) {
      EXPECT_LT(ids[i - 1], ids[i]);
    }
  }
}

// Equality follows the identity and not the folder, so global and named "global" differ even
// though their paths match.
TEST(ArtifactIdEquality, KindScopeAndTextsByteForByte) {
  EXPECT_EQ((Id{Id::Content{"a"}}), (Id{Id::Content{"a"}}));
  EXPECT_NE((Id{Id::Content{"a"}}), (Id{Id::Prompt{"a"}}));
  EXPECT_NE((Id{Id::Content{"a"}}), (Id{Id::Content{"A"}}));
  // Same folder on disk, yet different identities.
  EXPECT_NE((Id{Id::Skill{Scope::global(), "r"}}), (Id{Id::Skill{Scope::named("global"), "r"}}));
  EXPECT_NE((Id{Id::Memory{Scope::global(), ""}}), (Id{Id::Memory{Scope::global(), "a"}}));

  std::unordered_set<ArtifactId> set;
  set.insert({Id::Skill{Scope::global(), "r"}});
  set.insert({Id::Skill{Scope::named("global"), "r"}});
  set.insert({Id::Command{Scope::global(), "r"}});
  set.insert({Id::Skill{Scope::global(), "r"}});
  // Four inserts leave three entries, because the last one repeats the first.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains({Id::Skill{Scope::named("global"), "r"}}));
  EXPECT_FALSE(set.contains({Id::Agent{Scope::global(), "r"}}));
  // Equal identities built separately must hash alike, or the set could hold duplicates and miss
  // lookups.
  EXPECT_EQ(std::hash<ArtifactId>{}({Id::Flow{"f"}}), std::hash<ArtifactId>{}({Id::Flow{"f"}}));
}

// Covers both places a text can enter the path, the scope name and the slug or subpath. A memory
// subpath may hold slashes, but each piece between them must pass alone, so "a//b", "/a" and "a/"
// fail on an empty piece and "a/../b" on its middle one.
TEST(ArtifactIdCheckedPath, RefusesAnythingButSingleComponents) {
  // The length is given because a string built from the pointer alone would end at the NUL and
  // hold just "a", which is accepted.
  const std::string nul("a\0b", 3);
  const ArtifactId refused[] = {
      {Id::Context{"."}},
      {Id::Context{".."}},
      {Id::Content{"a\\b"}},
      {Id::Content{""}},
      {Id::Content{"/etc/passwd"}},
      {Id::Content{"a/b"}},
      {Id::Content{"../../x"}},
      {Id::Prompt{nul}},
      {Id::Skill{Scope::named(".."), "s"}},
      {Id::Skill{Scope::named(""), "s"}},
      {Id::Skill{Scope::named("a/b"), "s"}},
      {Id::Command{Scope::global(), "."}},
      {Id::Agent{Scope::named("c\\d"), "a"}},
      {Id::Memory{Scope::global(), "a/../b"}},
      {Id::Memory{Scope::global(), "."}},
      {Id::Memory{Scope::global(), "a//b"}},
      {Id::Memory{Scope::global(), "/a"}},
      {Id::Memory{Scope::global(), "a/"}},
      {Id::Memory{Scope::global(), "a\\b"}},
      {Id::Memory{Scope::named(".."), ""}},
  };
  for (const ArtifactId& id : refused) {
    SCOPED_TRACE(id.relative_path());
    auto path = id.checked_disk_path("/data");
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), std::string(kEscape) + id.relative_path());
  }
}

// Dots are refused only when they make up the whole component, so "..a" and "b.c" pass. An empty
// memory subpath passes too, as it means the top memories folder, unlike an empty slug.
TEST(ArtifactIdCheckedPath, JoinsPlainIdentitiesToTheRoot) {
  struct Case {
    ArtifactId id;
    std::string_view path;
  };
  const Case cases[] = {
      {{Id::Skill{Scope::named("global"), "review"}}, "/data/contexts/global/skills/review/SKILL.md"},
      {{Id::Memory{Scope::named("team"), ""}}, "/data/contexts/team/memories/AGENTS.md"},
      {{Id::Memory{Scope::global(), "a/b.c/d"}}, "/data/contexts/global/memories/a/b.c/d/AGENTS.md"},
      {{Id::Content{"..a"}}, "/data/contents/..a.md"},
      {{Id::Context{"global"}}, "/data/contexts/global/values.yaml"},
      {{Id::Flow{"f"}}, "/data/flows/f.yaml"},
  };
  for (const auto& [id, path] : cases) {
    SCOPED_TRACE(path);
    auto built = id.checked_disk_path("/data");
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->string(), path);
  }
}

TEST(PathComponents, SingleComponentRule) {
  // The text is an owned string and not a view, because the NUL row comes from a temporary that is
  // gone once the table is built.
  struct Case {
    std::string text;
    bool single;
  };
  // Three dots and a lone blank are ordinary names. The backslash is refused without any platform
  // condition, like the slash.
  const Case cases[] = {{"a", true},     {"a.b", true},   {"...", true},  {" ", true},
                        {"", false},     {".", false},    {"..", false},  {"a/b", false},
                        {"a\\b", false}, {"/", false},    {std::string("\0", 1), false}};
  for (const auto& [text, single] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_single_path_component(text), single);
  }
}

}  // namespace
}  // namespace veltrix::model
