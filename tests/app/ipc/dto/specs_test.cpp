/*
 * Pins how the `spec` argument of `create_artifact` turns into one variant of NewArtifactSpec or
 * into one exact error text. The tables pair a JSON text with a message and go through
 * expect_rows, which adds the command prefix and compares the full reply. That shows only whether
 * a row decodes, so a separate test uses decoded to compare the resulting members. The last test
 * damages valid texts and demands either a value that survives a round trip or an error text. The
 * tests share nothing but constants and helpers, so their order is free.
 */
#include "app/ipc/dto/specs.hpp"

#include <gtest/gtest.h>

#include <random>

#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace testing;
using Spec = NewArtifactSpec;

// Expected scope for inputs whose context is `{"kind":"global"}`. With named below it covers both
// tags the scope accepts.
const ContextScopeDto kGlobal{ContextScopeDto::Global{}};
// The slug is taken by value and moved on, so a literal is turned into a string just once.
ContextScopeDto named(std::string slug) { return ContextScopeDto{ContextScopeDto::Named{std::move(slug)}}; }

// A row owns its message because some are put together at run time by unknown_kind; the input is a
// literal and needs only a view.
struct SpecRow {
  std::string_view json;
  std::string message;  // empty: decodes
};

// Kept out of the rows so that they state the decoder's own message. For a row with "missing field
// `slug`" the full reply is "invalid args `spec` for command `create_artifact`: missing field
// `slug`".
constexpr std::string_view kReply = "invalid args `spec` for command `create_artifact`: ";

// Every row goes through the argument accessor, so the whole reply is checked.
void expect_rows(std::initializer_list<SpecRow> rows) {
  for (const SpecRow& row : rows) {
    // All rows share one comparison, so without the trace a mismatch would not tell which input
    // caused it.
    SCOPED_TRACE(row.json);
    // Success is an empty reply without the prefix; adding the prefix unconditionally would make
    // each accepted row fail.
    const std::string expected = row.message.empty() ? "" : std::string(kReply) + row.message;
    EXPECT_EQ(argument_reply<Spec>("create_artifact", "spec", row.json), expected);
  }
}

// Decodes straight from the parsed value, without the command arguments around it, so an error
// here carries no command prefix.
Spec decoded(std::string_view json) {
  auto r = record::decode<Spec>(parsed(json));
  // EXPECT is needed here because ASSERT returns without a value, which does not compile in a
  // function that returns a Spec. The error is read only when decoding failed.
  EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error());
  // After a failure a default Spec goes back, so the caller's comparison can still run without
  // touching a missing value.
  return r ? *r : Spec{};
}

// Fixes the order of the first checks. The value must be an object or an array, then a tag must be
// found under the exact key `kind` or as the first array element, then the tag must be a string,
// and last it must match a variant name exactly, with case and spaces counting. An empty array
// therefore reports a missing `kind`, not a bad length. A number is refused as the outer tag even
// when it is 0, unlike the tag of a scope inside `context`.
TEST(NewArtifactSpecDecode, TagReading) {
  expect_rows({
      {R"(null)", "invalid type: null, expected internally tagged enum NewArtifactSpec"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum NewArtifactSpec"},
      {R"(3)", "invalid type: integer `3`, expected internally tagged enum NewArtifactSpec"},
      {R"(2.5)", "invalid type: floating point `2.5`, expected internally tagged enum NewArtifactSpec"},
      {R"("content")", "invalid type: string \"content\", expected internally tagged enum NewArtifactSpec"},
      {R"({})", "missing field `kind`"},
      {R"({"slug":"a","title":"b","description":"c"})", "missing field `kind`"},
      {R"({"Kind":"content","slug":"a","title":"b","description":"c"})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":4})", "invalid type: integer `4`, expected variant identifier"},
      {R"({"kind":0,"slug":"a","title":"b","description":"c"})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"([4,"a","b","c"])", "invalid type: integer `4`, expected variant identifier"},
      {R"({"kind":"Content"})", unknown_kind("Content")},
      {R"({"kind":"content "})", unknown_kind("content ")},
      {R"({"kind":""})", unknown_kind("")},
      {R"(["Memory",{"kind":"global"},""])", unknown_kind("Memory")},
      // The tag fails before any member is looked at.
      {R"({"kind":"widget","slug":5})", unknown_kind("widget")},
      // "kind" may stand anywhere; foreign members are dropped whatever they hold.
      {R"({"slug":"a","title":"b","description":"c","kind":"content"})", ""},
      {R"({"kind":"content","slug":"a","title":"b","description":"c","subpath":5,"argument_hint":[1]})", ""},
      {R"({"kind":"memory","context":{"kind":"global"},"subpath":"","slug":5,"tags":"x"})", ""},
      {R"({"kind":"context","slug":"a","title":"b","description":"c","featured":true})", ""},
      {R"(["context","a","b","c"])", ""},
  });
  // From here the argument itself is absent, so the failure arises before any decoding of a spec.
  // The reply still gets the same prefix.
  const record::CommandArgs no_spec(parsed(R"({"other":1})"));
  EXPECT_EQ(argument_reply<Spec>("create_artifact", "spec", no_spec),
            std::string(kReply) + "command create_artifact missing required key spec");
  // Arguments that are no object have no keys to search, and this gives the same message as an
  // object lacking `spec`.
  const record::CommandArgs not_an_object(parsed(R"([1])"));
  EXPECT_EQ(argument_reply<Spec>("create_artifact", "spec", not_an_object),
            std::string(kReply) + "command create_artifact missing required key spec");
  // A bytes payload is told apart from a missing key and has a message of its own.
  EXPECT_EQ(argument_reply<Spec>("create_artifact", "spec", record::CommandArgs(record::BytesPayload{"x"})),
            std::string(kReply) +
                "command create_artifact expected a value for key spec but the IPC call used a bytes payload");
}

// Covers the variants with a slug, title and description. In an object the present members are
// decoded first, in byte order of their names, and only then are absent ones reported in field
// order. So `{"kind":"content","description":"c","title":5}` complains about the type of `title`
// although `slug` is missing, and with both `tags` and `featured` wrong the message is about
// `featured`, as f sorts before t.
TEST(NewArtifactSpecDecode, ContentPromptFlowContext) {
  // Lengths in the array rows leave out the tag: `["flow","a","b","c"]` counts as 3. Content,
  // prompt and flow take slug, title, description, the context text, tags, featured, category and
  // draft. The context text may be absent from an object but not from an array, where null has to
  // hold its place; elements after it may be left off. Context has just four positions and its
  // last one, category, may be left off. Too few and too many elements give different wordings.
  expect_rows({
      // Required texts, tested in field order once every present member decoded well.
      {R"({"kind":"flow","slug":"a","title":"b","description":"c"})", ""},
      {R"({"kind":"content","slug":"","title":"","description":""})", ""},
      {R"({"kind":"flow","description":"c"})", "missing field `slug`"},
      {R"({"kind":"prompt","slug":"a","description":"c"})", "missing field `title`"},
      {R"({"kind":"context","slug":"a","title":"b"})", "missing field `description`"},
      {R"({"kind":"content","description":"c","title":5})", "invalid type: integer `5`, expected a string"},
      // The member sorting first fails first.
      {R"({"kind":"content","title":2,"slug":1,"description":"c"})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","tags":3,"featured":"x"})",
       "invalid type: string \"x\", expected a boolean"},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","tags":3,"draft":"x"})",
       "invalid type: string \"x\", expected a boolean"},
      {R"({"kind":"content","slug":null,"title":"b","description":"c"})", "invalid type: null, expected a string"},
      {R"({"kind":"prompt","slug":"a","title":["b"],"description":"c"})", "invalid type: sequence, expected a string"},
      {R"({"kind":"context","slug":"a","title":"b","description":{}})", "invalid type: map, expected a string"},
      // Optional texts: a string or null.
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","context_ref":null,"category":null})", ""},
      {R"({"kind":"content","slug":"a","title":"b","description":"c","context":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","context_ref":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"kind":"context","slug":"a","title":"b","description":"c","category":-2})",
       "invalid type: integer `-2`, expected a string"},
      // Defaulted members may be absent, but only category may be null.
      {R"({"kind":"content","slug":"a","title":"b","description":"c","tags":null})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"prompt","slug":"a","title":"b","description":"c","tags":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","tags":["a",2]})",
       "invalid type: integer `2`, expected a string"},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","tags":[]})", ""},
      {R"({"kind":"content","slug":"a","title":"b","description":"c","featured":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"content","slug":"a","title":"b","description":"c","featured":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"prompt","slug":"a","title":"b","description":"c","draft":null})",
       "invalid type: null, expected a boolean"},
      // Members of other variants and other spellings are unlisted, whatever they hold.
      {R"({"kind":"content","slug":"a","title":"b","description":"c","context_ref":5})", ""},
      {R"({"kind":"flow","slug":"a","title":"b","description":"c","context":5})", ""},
      {R"({"kind":"context","slug":"a","title":"b","description":"c","tags":5,"featured":5,"draft":5,"context":5})", ""},
      {R"({"kind":"content","slug":"a","title":"b","description":"c","Tags":5,"context-ref":5})", ""},
      // Array form: elements in field order; position 3 must be there, though it may be null.
      {R"(["flow","a","b","c"])", "invalid length 3, expected struct variant NewArtifactSpec::Flow with 8 elements"},
      {R"(["flow","a","b","c",null])", ""},
      {R"(["content"])", "invalid length 0, expected struct variant NewArtifactSpec::Content with 8 elements"},
      {R"(["prompt","a"])", "invalid length 1, expected struct variant NewArtifactSpec::Prompt with 8 elements"},
      {R"(["context","a","b"])", "invalid length 2, expected struct variant NewArtifactSpec::Context with 4 elements"},
      {R"(["context","a","b","c"])", ""},
      {R"(["context","a","b","c",null])", ""},
      {R"(["flow","a","b","c",null,["t"],true,"cat",false])", ""},
      {R"(["flow","a","b","c",null,[],false,null,false,{}])", "invalid length 9, expected 8 elements in sequence"},
      {R"(["context","a","b","c",null,1])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["flow","a","b","c",null,null])", "invalid type: null, expected a sequence"},
      {R"(["content","a","b","c",null,[],null])", "invalid type: null, expected a boolean"},
      // An element fails before the array is found short.
      {R"(["flow",1])", "invalid type: integer `1`, expected a string"},
  });
}

// Covers two variants whose `context` is a nested scope instead of a text. Both have eight
// positions but not the same ones: a skill has a name as its third, a command has an optional hint
// as its fourth. Absent members are reported in field order, so a skill with only its scope and
// slug names `name` before `description`.
TEST(NewArtifactSpecDecode, SkillAndCommand) {
  // Errors from the nested scope carry no path, so they can look like errors of the outer object:
  // with `"context":{}` the missing `kind` is the scope's, and with `{"kind":"named"}` the missing
  // `slug` is the scope's although the outer one is present. A scope's tag may also be a number: 0
  // is global, 1 is named, 2 is out of range, while -1 and 1.0 are refused as the wrong type. As
  // an array, `["global","x"]` has one element after the tag where none is allowed.
  expect_rows({
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c"})", ""},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","name":"n","description":"c"})", ""},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","description":"c"})", "missing field `name`"},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a"})", "missing field `name`"},
      {R"({"kind":"command"})", "missing field `context`"},
      {R"({"kind":"command","slug":"a","description":"c"})", "missing field `context`"},
      {R"({"kind":"command","context":{"kind":"global"},"description":"c"})", "missing field `slug`"},
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a"})", "missing field `description`"},
      // The scope is read in place, by its own tag reading.
      {R"({"kind":"command","context":null,"slug":"a","description":"c"})",
       "invalid type: null, expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"skill","context":"global","slug":"a","name":"n","description":"c"})",
       "invalid type: string \"global\", expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"skill","context":5,"slug":"a","name":"n","description":"c"})",
       "invalid type: integer `5`, expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"command","context":true,"slug":"a","description":"c"})",
       "invalid type: boolean `true`, expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"command","context":{},"slug":"a","description":"c"})", "missing field `kind`"},
      {R"({"kind":"command","context":{"kind":"Named","slug":"t"},"slug":"a","description":"c"})",
       "unknown variant `Named`, expected `global` or `named`"},
      {R"({"kind":"command","context":{"kind":"named"},"slug":"a","description":"c"})", "missing field `slug`"},
      {R"({"kind":"command","context":{"kind":"named","slug":5},"slug":"a","description":"c"})",
       "invalid type: integer `5`, expected a string"},
      // Inside `context` the scope's tag may be given as its position.
      {R"({"kind":"command","context":{"kind":1,"slug":"team"},"slug":"a","description":"c"})", ""},
      {R"({"kind":"command","context":{"kind":0},"slug":"a","description":"c"})", ""},
      {R"({"kind":"command","context":{"kind":2},"slug":"a","description":"c"})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":"command","context":{"kind":-1},"slug":"a","description":"c"})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":"command","context":{"kind":1.0},"slug":"a","description":"c"})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind":"command","context":["named","team"],"slug":"a","description":"c"})", ""},
      {R"({"kind":"command","context":["global","x"],"slug":"a","description":"c"})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"command","context":["named"],"slug":"a","description":"c"})",
       "invalid length 0, expected struct variant ContextScopeDto::Named with 1 element"},
      // Present members fail before absent ones; the first in byte order wins.
      {R"({"kind":"command","category":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"command","context":null,"slug":5,"description":"c"})",
       "invalid type: null, expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":1,"name":2,"description":"c"})",
       "invalid type: integer `2`, expected a string"},
      {R"({"kind":"command","argument_hint":5,"context":null})", "invalid type: integer `5`, expected a string"},
      // Optional and defaulted members.
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c","argument_hint":null})", ""},
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c","argumentHint":5})", ""},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","name":"n","description":"c","argument_hint":5})",
       ""},
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c","name":5,"title":5})", ""},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","name":"n","description":"c","tags":null})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c","tags":[null]})",
       "invalid type: null, expected a string"},
      {R"({"kind":"command","context":{"kind":"global"},"slug":"a","description":"c","featured":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","name":"n","description":"c","draft":"no"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"({"kind":"skill","context":{"kind":"global"},"slug":"a","name":"n","description":"c","category":null})", ""},
      // Array form: positions 0 to 3 must be there; the command's hint may be null.
      {R"(["command",{"kind":"global"},"a","b"])",
       "invalid length 3, expected struct variant NewArtifactSpec::Command with 8 elements"},
      {R"(["command",{"kind":"global"},"a","b",null])", ""},
      {R"(["skill",{"kind":"global"},"a","b","c"])", ""},
      {R"(["skill"])", "invalid length 0, expected struct variant NewArtifactSpec::Skill with 8 elements"},
      {R"(["command"])", "invalid length 0, expected struct variant NewArtifactSpec::Command with 8 elements"},
      {R"(["skill",{"kind":"global"},"a"])",
       "invalid length 2, expected struct variant NewArtifactSpec::Skill with 8 elements"},
      {R"(["skill",{"kind":"global"},"a","b","c",[],false,null,false,0])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"(["command",{"kind":"global"},"a","b",null,[],false,null,false,"x"])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"(["skill",null,"a","b","c"])", "invalid type: null, expected internally tagged enum ContextScopeDto"},
      {R"(["command",[1,"t"],"a","b",null])", ""},
  });
}

// Covers the longest and one of the shorter variants. An agent has nine positions: context, slug,
// name, description, color, tags, featured, category and draft. A memory has five: context,
// subpath, featured, category and draft. `subpath` may be empty but neither absent nor null.
TEST(NewArtifactSpecDecode, AgentAndMemory) {
  // As with the command's hint, an agent's colour may be absent from an object but needs a place
  // in an array: with four elements after the tag the row fails, and a null as the fifth makes it
  // pass. A memory array is complete after two elements. In
  // `["memory",{"kind":"global"},"s",null]` the null lands on featured, which takes only a
  // boolean; one place later, on category, null is allowed.
  expect_rows({
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c"})", ""},
      {R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":""})", ""},
      {R"({"kind":"memory","context":{"kind":"named","slug":"team"}})", "missing field `subpath`"},
      {R"({"kind":"memory","context":{"kind":"global"},"subpath":null})", "invalid type: null, expected a string"},
      {R"({"kind":"memory"})", "missing field `context`"},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a"})", "missing field `name`"},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n"})", "missing field `description`"},
      {R"({"kind":"agent","context":{"kind":"global"},"name":"n","description":"c"})", "missing field `slug`"},
      // Colour: optional text, any text accepted.
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c","color":null})", ""},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c","color":""})", ""},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c","color":"ultraviolet"})",
       ""},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c","color":[]})",
       "invalid type: sequence, expected a string"},
      // Foreign members are dropped unexamined.
      {R"({"kind":"memory","context":{"kind":"global"},"subpath":"x","slug":1,"name":2,"description":3,"tags":4,"color":5})",
       ""},
      {R"({"kind":"agent","context":{"kind":"global"},"slug":"a","name":"n","description":"c","subpath":5})", ""},
      // Byte order of the visit: category, color, context, ...
      {R"({"kind":"agent","color":5,"context":null})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"agent","category":5,"color":6})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"memory","featured":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"kind":"memory","context":{"kind":"global"},"draft":null,"subpath":""})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"memory","context":{"kind":"global"},"category":null,"subpath":""})", ""},
      // The scope.
      {R"({"kind":"agent","context":null,"slug":"a","name":"n","description":"c"})",
       "invalid type: null, expected internally tagged enum ContextScopeDto"},
      {R"({"kind":"memory","context":{"slug":"x"},"subpath":""})", "missing field `kind`"},
      {R"({"kind":"memory","context":{"kind":"Named"},"subpath":""})",
       "unknown variant `Named`, expected `global` or `named`"},
      {R"({"kind":"memory","context":{"kind":"named"},"subpath":""})", "missing field `slug`"},
      {R"({"kind":"memory","context":{"kind":1,"slug":"t"},"subpath":""})", ""},
      {R"({"kind":"memory","context":{"kind":7},"subpath":""})",
       "invalid value: integer `7`, expected variant index 0 <= i < 2"},
      // Array forms.
      {R"(["agent",{"kind":"global"},"a","n","c"])",
       "invalid length 4, expected struct variant NewArtifactSpec::Agent with 9 elements"},
      {R"(["agent",{"kind":"global"},"a","n","c",null])", ""},
      {R"(["agent"])", "invalid length 0, expected struct variant NewArtifactSpec::Agent with 9 elements"},
      {R"(["agent",{"kind":"global"},"a","n","c",null,[],false,null,false,1])",
       "invalid length 10, expected 9 elements in sequence"},
      {R"(["memory",{"kind":"global"}])",
       "invalid length 1, expected struct variant NewArtifactSpec::Memory with 5 elements"},
      {R"(["memory"])", "invalid length 0, expected struct variant NewArtifactSpec::Memory with 5 elements"},
      {R"(["memory",{"kind":"global"},""])", ""},
      {R"(["memory",{"kind":"global"},"s",true,null,false])", ""},
      {R"(["memory",{"kind":"global"},"s",true,null,false,0])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["memory",{"kind":"global"},"s",null])", "invalid type: null, expected a boolean"},
  });
}

// The tables above cannot tell a dropped member from a stored one, nor an empty text from an
// absent one, because both simply decode. Here the members are compared, for object and array
// forms alike.
TEST(NewArtifactSpecDecode, DecodedValues) {
  // Shows the defaults: absent optional texts become nullopt, absent tags an empty list, and
  // absent flags false.
  EXPECT_EQ(decoded(R"({"kind":"flow","slug":"a","title":"b","description":"c"})"),
            (Spec{Spec::Flow{"a", "b", "c", std::nullopt, {}, false, std::nullopt, false}}));
  // An empty text counts as given, so context and category hold "" here and not nullopt.
  EXPECT_EQ(decoded(R"({"kind":"content","slug":"","title":"","description":"","context":"","category":""})"),
            (Spec{Spec::Content{"", "", "", "", {}, false, "", false}}));
  // Texts are stored as they come, without trimming: the slug keeps the spaces around its letter.
  // The line break in the literal lies between members, where JSON allows white space.
  EXPECT_EQ(decoded(R"({"kind":"prompt","slug":" a ","title":"t","description":"d","context":"ctx","tags":["x","y"],
                        "featured":true,"category":"cat","draft":true})"),
            (Spec{Spec::Prompt{" a ", "t", "d", "ctx", {"x", "y"}, true, "cat", true}}));
  // `context_ref` belongs to a flow. In a content spec it is dropped and must not end up in the
  // similar `context` member, which stays nullopt.
  EXPECT_EQ(decoded(R"({"kind":"content","slug":"a","title":"b","description":"c","context_ref":"x"})"),
            (Spec{Spec::Content{"a", "b", "c", std::nullopt, {}, false, std::nullopt, false}}));
  // The four-member variant given by position; the object below, with a `featured` it does not
  // list, must lead to the same value.
  EXPECT_EQ(decoded(R"(["context","a","b","c"])"), (Spec{Spec::Context{"a", "b", "c", std::nullopt}}));
  EXPECT_EQ(decoded(R"({"kind":"context","slug":"a","title":"b","description":"c","featured":true})"),
            (Spec{Spec::Context{"a", "b", "c", std::nullopt}}));
  EXPECT_EQ(decoded(R"({"kind":"skill","context":{"kind":"global"},"slug":"s","name":"n","description":"d"})"),
            (Spec{Spec::Skill{kGlobal, "s", "n", "d", {}, false, std::nullopt, false}}));
  // The hint is given as an empty text and stays one; the next row spells the key `argumentHint`,
  // which is not listed, so there the hint is nullopt.
  EXPECT_EQ(decoded(R"({"kind":"command","context":{"kind":"named","slug":"team"},"slug":"s","description":"d",
                        "argument_hint":""})"),
            (Spec{Spec::Command{named("team"), "s", "d", "", {}, false, std::nullopt, false}}));
  EXPECT_EQ(decoded(R"({"kind":"command","context":{"kind":"global"},"slug":"s","description":"d","argumentHint":"x"})"),
            (Spec{Spec::Command{kGlobal, "s", "d", std::nullopt, {}, false, std::nullopt, false}}));
  // Inside the scope the number 1 selects the named variant, so this must equal the form tagged
  // with its name.
  EXPECT_EQ(decoded(R"(["command",{"kind":1,"slug":"t"},"s","d",null])"),
            (Spec{Spec::Command{named("t"), "s", "d", std::nullopt, {}, false, std::nullopt, false}}));
  // An empty colour is kept as a text and is not treated as no colour.
  EXPECT_EQ(decoded(R"({"kind":"agent","context":{"kind":"global"},"slug":"s","name":"n","description":"d","color":""})"),
            (Spec{Spec::Agent{kGlobal, "s", "n", "d", "", {}, false, std::nullopt, false}}));
  // The scope's slug and the empty subpath are separate values; the subpath is stored as given.
  EXPECT_EQ(decoded(R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":""})"),
            (Spec{Spec::Memory{named("team"), "", false, std::nullopt, false}}));
  // After the tag the positions are scope, subpath, featured, category and draft, so true is
  // featured and the final false is draft.
  EXPECT_EQ(decoded(R"(["memory",{"kind":"global"},"notes",true,null,false])"),
            (Spec{Spec::Memory{kGlobal, "notes", true, std::nullopt, false}}));
  // Here the scope is an array too, nested in the outer one. The outer array ends after category,
  // so draft falls back to false.
  EXPECT_EQ(decoded(R"(["memory",["named","team"],"n",false,"cat"])"),
            (Spec{Spec::Memory{named("team"), "n", false, "cat", false}}));
}

// Whatever value arrives, decoding gives a spec that reads back from its own value
// form unchanged, or one non-empty message.
TEST(NewArtifactSpecDecode, RandomValuesNeverCrash) {
  // A fixed seed makes each run repeat the same inputs. The raw output of mt19937 is set by the
  // standard, so taking it modulo a size, without a distribution, gives the same texts on each
  // platform.
  std::mt19937 rng(11);
  // The seeds are all valid before editing, so damaged texts stay close to the shapes the decoder
  // accepts: an object with a nested scope, an array with an array scope, and a flat array.
  const std::vector<std::string> seeds = {
      R"({"kind":"agent","context":{"kind":"named","slug":"b"},"slug":"p","name":"n","description":"d","color":null,"tags":["t"],"featured":true,"category":"c","draft":false})",
      R"(["memory",["global"],"sub",true,null,false])",
      R"(["flow","a","b","c",null,["x"],false,"k",true])",
  };
  // Mostly characters with a meaning in JSON or found in the keys, so that a fair share of the
  // edited texts still parses and reaches the decoder.
  const std::string alphabet = "{}[]:,\"01-.e nkidsltgumyfr";
  // With three seeds, round % 3 picks both the seed and the number of edits: the agent text gets
  // one, the memory text two and the flow text three, over 1000 rounds each. Adding a seed changes
  // this pairing.
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[static_cast<std::size_t>(round) % seeds.size()];
    for (int e = 0; e < 1 + round % 3; ++e) {
      // An edit replaces one character and leaves the length alone, so the text never becomes
      // empty and the modulo never divides by zero. Two edits may hit the same place.
      const std::size_t at = rng() % text.size();
      text[at] = alphabet[rng() % alphabet.size()];
    }
    auto value = veltrix::json::parse(text);
    // Broken JSON is the parser's concern; decoding starts from a parsed value, so such a round
    // has nothing to check.
    if (!value) continue;
    auto r = record::decode<Spec>(*value);
    if (r) {
      // The input itself is not compared, since it may hold dropped members or omit defaulted
      // ones. What must hold is that writing the decoded spec and reading it again changes
      // nothing. The edited text is printed on failure so that the case can be replayed.
      ASSERT_EQ(record::decode<Spec>(record::to_value(*r)), *r) << text;
    } else {
      // A failed decode must explain itself: an empty message would look like success to checks
      // such as expect_rows.
      ASSERT_FALSE(r.error().empty()) << text;
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
