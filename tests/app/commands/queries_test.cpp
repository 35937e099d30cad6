// The workspace queries, the XML body commands and the render previews through the
// command table, over a small real data folder.
#include "app/commands/queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/data_folder/boot.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "app/data_folder_fixture.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Answer;

// Gives the JSON form in which a plain-text error arrives in an answer, so the refusals below can
// be compared whole.
std::string text_value(std::string_view text) { return ipc::error_value_from_text(text); }

// The entries lean on each other: q refers to p, p refers to c twice, and f binds team but also
// uses the key `aim`, which team does not declare. The agent file ends in the single byte 0xE9,
// which opens a longer UTF-8 sequence that never comes, so it is the one file that is not valid
// text. The search index test counts on there being exactly one.
const std::map<std::string, std::string> kFiles{
    {"contents/c.md", "---\nslug: c\ntitle: C\ndescription: D\n---\nGuide\n"},
    {"contents/x.md", "---\nslug: x\ntitle: X\ndescription: D\ntype: xml\n---\n<a><b>1</b></a>\n"},
    {"prompts/p.md",
     "---\nslug: p\ntitle: P\ndescription: D\n---\n\n<!-- block: content_ref slug=c -->\n\n"
     "<!-- block: content_ref slug=c -->\n"},
    {"prompts/q.md", "---\nslug: q\ntitle: Q\ndescription: D\n---\n\n<!-- block: prompt_ref slug=p -->\n"},
    {"flows/f.yaml",
     "slug: f\ntitle: Flow F\ndescription: D\ncontext_ref: team\ninputs: []\nbody:\n- type: rich_text\n"
     "  content: 'Tone {{context.tone}}, {{context.aim}}'\n"},
    {"contexts/team/values.yaml",
     "slug: team\ntitle: T\ndescription: D\nvalues:\n- key: tone\n  type: scalar\n  value: calm\n"},
    {"contexts/empty/values.yaml", "slug: empty\ntitle: E\ndescription: D\nvalues: []\n"},
    {"contexts/x/agents/a.md", "caf\xe9"},
};

class Queries : public testing::DataFolderTest {
 protected:
  // The files have to be on disk before load(), which builds the workspace that the queries ask.
  Queries() {
    files(kFiles);
    load();
  }
};

// Two references from one prompt stay two entries, told apart by their block index, while the
// closure names each artifact once however many paths lead to it.
TEST_F(Queries, ReferrersOnePerSiteAndTheClosureAsASet) {
  EXPECT_EQ(send("referrers", R"({"id":{"kind":"content","slug":"c"}})"),
            (Answer{true, R"([{"artifact":{"kind":"prompt","slug":"p"},"ref_kind":"content_ref",)"
                          R"("site":{"kind":"block","index":0}},{"artifact":{"kind":"prompt","slug":"p"},)"
                          R"("ref_kind":"content_ref","site":{"kind":"block","index":1}}])"}));
  // An artifact that nothing refers to gives an empty list, not an error.
  EXPECT_EQ(send("referrers", R"({"id":{"kind":"flow","slug":"f"}})"), (Answer{true, "[]"}));

  // From q the walk goes q to p to c. The second reference from p to c adds nothing, and q itself
  // is not part of the answer.
  Answer closure = send("dependency_closure", R"({"id":{"kind":"prompt","slug":"q"}})");
  ASSERT_TRUE(closure.ok) << closure.json;
  auto value = veltrix::json::parse(closure.json);
  ASSERT_TRUE(value && value->is_array());
  std::vector<std::string> reached;
  for (const auto& each : value->as_array()) reached.push_back(veltrix::json::write_compact(each));
  // The closure is a set with no promised order, so its entries are written as text and sorted
  // before the comparison.
  std::ranges::sort(reached);
  EXPECT_EQ(reached, (std::vector<std::string>{R"({"kind":"content","slug":"c"})", R"({"kind":"prompt","slug":"p"})"}));
}

TEST_F(Queries, SearchIndexLeavesOutFilesThatAreNotUtf8) {
  Answer answer = send("search_index");
  ASSERT_TRUE(answer.ok) << answer.json;
  auto value = veltrix::json::parse(answer.json);
  ASSERT_TRUE(value && value->is_array());
  // Eight files with one unreadable give seven entries. An added file that is not an artifact, or
  // not UTF-8, would break this count.
  EXPECT_EQ(value->as_array().size(), kFiles.size() - 1);
  // The only agent is the unreadable file, so its kind must not occur at all.
  EXPECT_EQ(answer.json.find(R"("kind":"agent")"), std::string::npos);
  // The indexed text starts with the frontmatter, so it is the file and not just the body. In this
  // raw string `\n` is a backslash and an n, as JSON escapes a line break.
  EXPECT_NE(answer.json.find(R"({"id":{"kind":"content","slug":"c"},"text":"---\nslug: c\n)"), std::string::npos);
}

TEST_F(Queries, ContextKeyUsage) {
  // Keys come from what flows use as well as from what the context declares: `aim` is listed
  // though team has only `tone`. The entries are in key order, not in the order of use in f, where
  // `tone` comes first.
  EXPECT_EQ(send("context_key_usage", R"({"id":{"kind":"context","slug":"team"}})"),
            (Answer{true, R"([{"key":"aim","flow_count":1,"flows":[{"id":{"kind":"flow","slug":"f"},"title":"Flow F"}]},)"
                          R"({"key":"tone","flow_count":1,"flows":[{"id":{"kind":"flow","slug":"f"},"title":"Flow F"}]}])"}));
  EXPECT_EQ(send("context_key_usage", R"({"id":{"kind":"context","slug":"empty"}})"), (Answer{true, "[]"}));
  EXPECT_EQ(send("context_key_usage", R"({"id":{"kind":"prompt","slug":"p"}})"),
            (Answer{false, text_value("context_key_usage expects a context id")}));
}

TEST_F(Queries, ConvertContextValueResolvesSlugsAgainstTheCorpus) {
  // The slug `c` belongs to a content in the folder and `nope` to nothing, so the conversion keeps
  // one of the two and reports the loss.
  Answer answer = send("convert_context_value",
                       R"({"value":{"type":"list","value":["c","nope"]},"target":"list-of-slug-ref"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Only the start of the answer is fixed here; the fields after `lossy` are left open.
  EXPECT_TRUE(answer.json.starts_with(R"({"converted":{"type":"list-of-slug-ref","value":["c"]},"lossy":true,)"))
      << answer.json;
}

TEST_F(Queries, BodyCommandsNeedNoGateAndNoWorkspace) {
  // Recovery closes the gate for workspace queries. The refused `referrers` call proves that it is
  // closed before the body commands are seen to work regardless.
  data_folder::boot::mark_boot_recovery(app());
  EXPECT_EQ(send("referrers", R"({"id":{"kind":"content","slug":"c"}})").json,
            R"({"kind":"repository_access","reason":"recovery"})");
  // The body is encoded as a JSON string, quotes included, so it can be joined into the arguments
  // below without its line breaks spoiling them.
  const std::string body = veltrix::record::to_json_text(std::string("Intro\n<a><b>1</b></a>\n"));
  // The three texts joined in order give the body back, down to the last line break, which becomes
  // a segment of its own.
  EXPECT_EQ(send("segment_content", R"({"body":)" + body + "}"),
            (Answer{true, R"([{"emitted":false,"text":"Intro\n"},{"emitted":true,"text":"<a><b>1</b></a>"},)"
                          R"({"emitted":false,"text":"\n"}])"}));
  // The tree holds element names only: the prose before `a` and the text inside `b` leave no
  // trace.
  EXPECT_EQ(send("segment_content_tree", R"({"body":)" + body + "}"),
            (Answer{true, R"([{"name":"a","children":[{"name":"b","children":[]}]}])"}));
  // Asking for `a.b` keeps the enclosing `a` and drops the prose outside it. A path that matches
  // nothing is listed under `missing` and does not fail the command.
  EXPECT_EQ(send("filter_content_xml", R"({"body":)" + body + R"(,"paths":["a.b","z"]})"),
            (Answer{true, R"({"text":"<a>\n<b>1</b>\n</a>","missing":["z"]})"}));
  EXPECT_FALSE(send("filter_content_xml", R"({"body":"x"})").ok);  // `paths` is required
}

TEST_F(Queries, RenderPreviews) {
  Answer prompt = send("render_prompt",
                       R"({"text":"---\nslug: p\ntitle: P\ndescription: D\n---\n\n<!-- block: rich_text -->\nHi\n<!-- /block -->\n"})");
  // The end line is exclusive: the single line `Hi` spans 0 to 1.
  EXPECT_EQ(prompt, (Answer{true, R"({"text":"Hi","spans":[{"blockIndex":0,"startLine":0,"endLine":1}],"diagnostics":[]})"}));
  EXPECT_EQ(send("render_prompt", R"({"text":"---\nslug: p\n"})"),
            (Answer{false, text_value("missing or unterminated `---` frontmatter fence")}));

  // The bound context fills one key; the other is reported, and an undeclared input
  // still fills its placeholder.
  const std::string flow = veltrix::record::to_json_text(std::string(
      "slug: g\ntitle: G\ndescription: D\ncontext_ref: team\ninputs: []\nbody:\n- type: rich_text\n"
      "  content: '{{context.tone}} {{context.aim}} {{input.who}}'\n"));
  Answer rendered = send("render_flow", R"({"text":)" + flow + R"(,"inputs":{"who":{"kind":"text","value":"Ann"}}})");
  ASSERT_TRUE(rendered.ok) << rendered.json;
  // `calm` comes from team's values on disk, though the flow itself is passed as text. The check
  // stops before the unresolved key, whose rendering is left open.
  EXPECT_TRUE(rendered.json.starts_with(R"({"text":"calm )")) << rendered.json;
  EXPECT_NE(rendered.json.find("Ann"), std::string::npos) << rendered.json;
  EXPECT_NE(rendered.json.find(R"("kind":"unresolved_context_key")"), std::string::npos) << rendered.json;
  // The prefix includes the opening quote because the error is a JSON string. What follows is the
  // parser's own wording and is not compared.
  EXPECT_TRUE(send("render_flow", R"({"text":"slug: [","inputs":{}})").json.starts_with(R"("YAML error: )"));
}

}  // namespace
}  // namespace veltrix_lib::commands
