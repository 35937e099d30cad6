/*
 * Checks how artifact identities, scopes and kinds are written to JSON, read back and shown as
 * debug text, down to the exact error messages. Reading has two entry points with different rules:
 * `decode` accepts the variant tag only by name, while `decode_buffered` also accepts its number.
 * A scope inside an identity is read by the second rule whichever way the identity came in. Most
 * tests are tables of JSON text and expected message, where an empty message means that decoding
 * succeeds. The last test feeds randomly altered identities to both entry points.
 */
#include "app/ipc/dto/artifacts.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/argument.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
namespace json = veltrix::json;

using Id = ArtifactIdDto;
using Scope = ContextScopeDto;

// Shared by many rows below, which compare against it or copy it into larger identities.
const Scope kGlobal{Scope::Global{}};
Scope named(std::string slug) { return Scope{Scope::Named{std::move(slug)}}; }

// A text that does not parse is reported as a failure and replaced by a default value, so the
// calling test goes on with its other rows.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The list is in declaration order, the same order that gives the numeric tags 0 to 7.
constexpr std::string_view kKinds =
    "one of `content`, `prompt`, `flow`, `context`, `skill`, `command`, `agent`, `memory`";

std::string unknown_kind(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(kKinds);
}

// What `message` holds is the bare decoding error. Tests that go through a command argument put
// the "invalid args" prefix in front of it before comparing.
struct ArgumentRow {
  std::string_view json;
  std::string message;  // empty: decodes
};

// Decodes `json` as the argument `key` of `command`, the way the command bridge does.
std::string argument_failure(std::string_view command, std::string_view key, std::string_view json) {
  // Wraps the value as the single member of an argument object: for the key `id` and the text 4,
  // the command receives {"id":4}.
  json::Object args;
  args.insert_or_assign(std::string(key), parsed(json));
  auto r = record::decode_argument<Id>(command, key, record::CommandArgs(json::Value(std::move(args))));
  // Gives only the error, empty on success, and drops the decoded identity. Values are therefore
  // checked separately, in `DecodedValues`.
  return r ? std::string() : r.error();
}

// Covers each of the eight kinds and adds a skill in a context with an empty name. An empty slug
// or subpath is written out as "", not left out.
TEST(ArtifactIdText, OneIdentityOfEachKind) {
  struct Case {
    Id id;
    std::string_view text;
  };
  for (const auto& [id, text] : {
           Case{Id{Id::Content{"faq"}}, R"({"kind":"content","slug":"faq"})"},
           Case{Id{Id::Prompt{"summarize"}}, R"({"kind":"prompt","slug":"summarize"})"},
           Case{Id{Id::Flow{"release-notes"}}, R"({"kind":"flow","slug":"release-notes"})"},
           Case{Id{Id::Context{"billing"}}, R"({"kind":"context","slug":"billing"})"},
           Case{Id{Id::Skill{named("billing"), "pdf-tools"}},
                R"({"kind":"skill","context":{"kind":"named","slug":"billing"},"slug":"pdf-tools"})"},
           Case{Id{Id::Command{kGlobal, "deploy"}}, R"({"kind":"command","context":{"kind":"global"},"slug":"deploy"})"},
           Case{Id{Id::Agent{named("billing"), "reviewer"}},
                R"({"kind":"agent","context":{"kind":"named","slug":"billing"},"slug":"reviewer"})"},
           Case{Id{Id::Memory{kGlobal, ""}}, R"({"kind":"memory","context":{"kind":"global"},"subpath":""})"},
           Case{Id{Id::Skill{named(""), "x"}}, R"({"kind":"skill","context":{"kind":"named","slug":""},"slug":"x"})"},
       }) {
    SCOPED_TRACE(text);
    // In the text form `kind` comes first and the fields follow in declared order.
    EXPECT_EQ(record::to_json_text(id), text);
    // A copy has to write the same text as the identity it was made from.
    EXPECT_EQ(record::to_json_text(id), record::to_json_text(Id(id)));
    // Both forms read back to the same identity, from a value and as buffered content.
    EXPECT_EQ(record::decode<Id>(parsed(text)), id);
    // Goes through the value form, whose keys are in a different order from the text form. Reading
    // must not depend on that order.
    EXPECT_EQ(record::decode<Id>(record::to_value(id)), id);
    EXPECT_EQ(record::decode_buffered<Id>(record::to_value(id)), id);
  }
}

TEST(ArtifactIdText, SlugEscapes) {
  EXPECT_EQ(record::to_json_text(Id{Id::Content{"a\"b\\c\nd"}}), R"({"kind":"content","slug":"a\"b\\c\nd"})");
  EXPECT_EQ(record::to_json_text(Id{Id::Content{"caf\xc3\xa9\x1f"}}), "{\"kind\":\"content\",\"slug\":\"caf\xc3\xa9\\u001f\"}");
}

// The value form sorts its keys, so `context` comes before `kind` here, while `to_json_text` puts
// `kind` first. Code that compares stored text has to know which of the two forms it holds.
TEST(ArtifactIdValue, KeysInByteOrder) {
  Id skill{Id::Skill{named("billing"), "pdf-tools"}};
  EXPECT_EQ(json::write_compact(record::to_value(skill)),
            R"({"context":{"kind":"named","slug":"billing"},"kind":"skill","slug":"pdf-tools"})");
  EXPECT_EQ(json::write_compact(record::to_value(Id{Id::Memory{kGlobal, "notes"}})),
            R"({"context":{"kind":"global"},"kind":"memory","subpath":"notes"})");
}

// A kind is written as a JSON string in both forms, with no object around it.
TEST(ArtifactKindText, BareWireName) {
  EXPECT_EQ(record::to_json_text(ArtifactKindDto::Skill), R"("skill")");
  EXPECT_EQ(record::to_json_text(ArtifactKindDto::Content), R"("content")");
  EXPECT_EQ(json::write_compact(record::to_value(ArtifactKindDto::Memory)), R"("memory")");
}

// Debug text uses the declared variant names, such as `Skill`, not the lower-case names of the
// JSON. Strings are quoted and escaped, and a variant without fields is shown by its name alone,
// with no braces.
TEST(ArtifactIdDebug, DebugTextForms) {
  EXPECT_EQ(record::debug_text(Id{Id::Content{"faq"}}), R"(Content { slug: "faq" })");
  EXPECT_EQ(record::debug_text(Id{Id::Skill{named("billing"), "pdf-tools"}}),
            R"(Skill { context: Named { slug: "billing" }, slug: "pdf-tools" })");
  EXPECT_EQ(record::debug_text(Id{Id::Memory{kGlobal, ""}}), R"(Memory { context: Global, subpath: "" })");
  EXPECT_EQ(record::debug_text(Id{Id::Flow{"a\"\\\n"}}), R"(Flow { slug: "a\"\\\n" })");
  EXPECT_EQ(record::debug_text(kGlobal), "Global");
}

// The rows also settle which of several errors wins. The tag is examined first; then the members
// present, in byte order of their keys; then absent fields. So {"kind":"skill","slug":5} complains
// about the 5 although `context` is absent too. With a context of {"kind":"named"} and a slug of
// 5, the message is "missing field `slug`", which comes from the scope, as `context` sorts before
// `slug`.
TEST(ArtifactIdDecode, CommandArgumentRows) {
  // In the array form the first element is the tag and the rest are the fields in declared order.
  // Lengths in the messages leave the tag out: ["memory",{"kind":"global"}] has length 1 where 2
  // elements are expected.
  for (const ArgumentRow& row : std::initializer_list<ArgumentRow>{
           // Decodes, members in any order, unlisted members dropped unexamined.
           {R"({"slug":"intro","kind":"content"})", ""},
           {R"({"kind":"content","slug":"intro","context":{"kind":5}})", ""},
           {R"({"kind":"context","slug":"writing"})", ""},
           {R"({"kind":"memory","context":{"kind":"global"},"subpath":"notes","slug":1})", ""},
           {R"({"kind":"content","slug":""})", ""},
           {R"({"kind":"content","slug":"x","Kind":1,"type":2})", ""},
           // Shape of the identity.
           {R"(null)", "invalid type: null, expected internally tagged enum ArtifactIdDto"},
           {R"("skill")", "invalid type: string \"skill\", expected internally tagged enum ArtifactIdDto"},
           {R"(4)", "invalid type: integer `4`, expected internally tagged enum ArtifactIdDto"},
           {R"(true)", "invalid type: boolean `true`, expected internally tagged enum ArtifactIdDto"},
           // The tag.
           {R"({"slug":"intro"})", "missing field `kind`"},
           {R"({"Kind":"content","slug":"intro"})", "missing field `kind`"},
           {R"([])", "missing field `kind`"},
           {R"({"kind":4,"slug":"x"})", "invalid type: integer `4`, expected variant identifier"},
           {R"({"kind":null})", "invalid type: null, expected variant identifier"},
           {R"({"kind":["skill"]})", "invalid type: sequence, expected variant identifier"},
           {R"({"kind":"widget"})", unknown_kind("widget")},
           {R"({"kind":"Skill"})", unknown_kind("Skill")},
           {R"({"kind":""})", unknown_kind("")},
           {R"({"kind":"skills"})", unknown_kind("skills")},
           {R"({"kind":"comand"})", unknown_kind("comand")},
           // A bad kind beats an earlier-sorting bad context.
           {R"({"context":{"kind":5},"kind":"widget"})", unknown_kind("widget")},
           // Fields: failures of present members first, in byte order, then missing ones in field order.
           {R"({"kind":"skill"})", "missing field `context`"},
           {R"({"kind":"skill","context":{"kind":"global"}})", "missing field `slug`"},
           {R"({"kind":"skill","slug":5})", "invalid type: integer `5`, expected a string"},
           {R"({"kind":"skill","slug":null,"context":{"kind":"global"}})", "invalid type: null, expected a string"},
           {R"({"kind":"skill","context":{"kind":"named"},"slug":5})", "missing field `slug`"},
           {R"({"kind":"skill","slug":"x","context":{"kind":"named"}})", "missing field `slug`"},
           {R"({"kind":"skill","context":"global","slug":"x"})",
            "invalid type: string \"global\", expected internally tagged enum ContextScopeDto"},
           {R"({"kind":"memory","context":{"kind":"global"},"slug":"x"})", "missing field `subpath`"},
           {R"({"kind":"memory","context":{"kind":"global"},"subpath":7})", "invalid type: integer `7`, expected a string"},
           {R"({"kind":"content","slug":1.5})", "invalid type: floating point `1.5`, expected a string"},
           {R"({"kind":"content","slug":{}})", "invalid type: map, expected a string"},
           // Array forms.
           {R"(["content","intro"])", ""},
           {R"(["skill",{"kind":"global"},"outline"])", ""},
           {R"(["content"])", "invalid length 0, expected struct variant ArtifactIdDto::Content with 1 element"},
           {R"(["content","a","b"])", "invalid length 2, expected 1 element in sequence"},
           {R"(["memory",{"kind":"global"}])", "invalid length 1, expected struct variant ArtifactIdDto::Memory with 2 elements"},
           {R"(["skill"])", "invalid length 0, expected struct variant ArtifactIdDto::Skill with 2 elements"},
           {R"(["agent",{"kind":"global"},"a","b"])", "invalid length 3, expected 2 elements in sequence"},
           {R"(["command",{"kind":"global"},5,"b"])", "invalid type: integer `5`, expected a string"},
           {R"(["prompt",1])", "invalid type: integer `1`, expected a string"},
           {R"([4,"x"])", "invalid type: integer `4`, expected variant identifier"},
           {R"(["Prompt","x"])", unknown_kind("Prompt")},
       }) {
    SCOPED_TRACE(row.json);
    // The prefix names the argument and the command, so a caller can tell which input was refused.
    // A row that decodes must give an entirely empty text.
    const std::string expected = row.message.empty() ? "" : "invalid args `id` for command `load`: " + row.message;
    EXPECT_EQ(argument_failure("load", "id", row.json), expected);
  }
}

// Shows what the accepting rows above turn into. Members that the variant does not have, such as
// `slug` for a memory, leave no mark on the result.
TEST(ArtifactIdDecode, DecodedValues) {
  EXPECT_EQ(record::decode<Id>(parsed(R"({"slug":"intro","kind":"content","context":[1]})")), (Id{Id::Content{"intro"}}));
  EXPECT_EQ(record::decode<Id>(parsed(R"({"kind":"context","slug":"writing"})")), (Id{Id::Context{"writing"}}));
  EXPECT_EQ(record::decode<Id>(parsed(R"({"kind":"memory","context":{"kind":"global"},"subpath":"notes","slug":"s"})")),
            (Id{Id::Memory{kGlobal, "notes"}}));
  EXPECT_EQ(record::decode<Id>(parsed(R"(["skill",{"kind":"global"},"outline"])")), (Id{Id::Skill{kGlobal, "outline"}}));
  // The array form may be nested: the scope inside the array is itself given as an array of tag
  // and slug.
  EXPECT_EQ(record::decode<Id>(parsed(R"(["agent",["named","team"],"r"])")), (Id{Id::Agent{named("team"), "r"}}));
}

// The same identity type read by `decode_buffered`, where the tag may be a number. A whole number
// that is too large, such as 8, is an invalid value, and so is the largest unsigned 64-bit
// integer. A negative number or 4.0 is an invalid type, because neither counts as an index at all.
TEST(ArtifactIdDecode, StoredRecordTakesNumericTags) {
  for (const ArgumentRow& row : std::initializer_list<ArgumentRow>{
           {R"({"kind":4,"context":{"kind":"global"},"slug":"x"})", ""},
           {R"({"kind":7,"context":{"kind":"global"},"subpath":""})", ""},
           {R"({"kind":0,"slug":"x"})", ""},
           {R"([1,"x"])", ""},
           {R"({"kind":8})", "invalid value: integer `8`, expected variant index 0 <= i < 8"},
           {R"({"kind":18446744073709551615})",
            "invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 8"},
           {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
           {R"({"kind":4.0})", "invalid type: floating point `4.0`, expected variant identifier"},
           {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
           {R"({"kind":{}})", "invalid type: map, expected variant identifier"},
           {R"({"kind":"widget"})", unknown_kind("widget")},
           {R"(null)", "invalid type: null, expected internally tagged enum ArtifactIdDto"},
       }) {
    SCOPED_TRACE(row.json);
    auto r = record::decode_buffered<Id>(parsed(row.json));
    EXPECT_EQ(r ? std::string() : r.error(), row.message);
  }
  // The index 4 selects `Skill`, the fifth variant counted from 0.
  EXPECT_EQ(record::decode_buffered<Id>(parsed(R"({"kind":4,"context":{"kind":"global"},"slug":"x"})")),
            (Id{Id::Skill{kGlobal, "x"}}));
  // Both levels use numbers here: 7 selects `Memory`, and 1 inside the context selects `Named`.
  EXPECT_EQ(record::decode_buffered<Id>(parsed(R"({"kind":7,"context":{"kind":1,"slug":"t"},"subpath":""})")),
            (Id{Id::Memory{named("t"), ""}}));
}

// A scope is always read from buffered content: here inside a skill identity given as
// a command argument, where its own tag may be a number.
TEST(ContextScopeDecode, FailureRows) {
  // Each row is tested twice, inside an identity and alone. A numeric tag such as
  // {"kind":1,"slug":"team"} decodes in both places, although the identity's own tag must be a
  // name when it is a command argument. `global` takes no fields: an extra member of an object is
  // ignored, but an extra array element is an error.
  for (const ArgumentRow& row : std::initializer_list<ArgumentRow>{
           {R"({"kind":"global"})", ""},
           {R"({"kind":"global","slug":5})", ""},
           {R"({"kind":"named","slug":""})", ""},
           {R"({"kind":"named","slug":"team","extra":[1]})", ""},
           {R"({"kind":1,"slug":"team"})", ""},
           {R"({"kind":0})", ""},
           {R"(["named","team"])", ""},
           {R"(["global"])", ""},
           {R"([1,"team"])", ""},
           {R"({})", "missing field `kind`"},
           {R"({"slug":"x"})", "missing field `kind`"},
           {R"([])", "missing field `kind`"},
           {R"({"kind":"Named"})", "unknown variant `Named`, expected `global` or `named`"},
           {R"({"kind":"Global"})", "unknown variant `Global`, expected `global` or `named`"},
           {R"({"kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
           {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
           {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
           {R"({"kind":0.5})", "invalid type: floating point `0.5`, expected variant identifier"},
           {R"(null)", "invalid type: null, expected internally tagged enum ContextScopeDto"},
           {R"("global")", "invalid type: string \"global\", expected internally tagged enum ContextScopeDto"},
           {R"(3)", "invalid type: integer `3`, expected internally tagged enum ContextScopeDto"},
           {R"({"kind":"named"})", "missing field `slug`"},
           {R"({"kind":"named","slug":5})", "invalid type: integer `5`, expected a string"},
           {R"({"kind":"named","slug":null})", "invalid type: null, expected a string"},
           {R"(["named"])", "invalid length 0, expected struct variant ContextScopeDto::Named with 1 element"},
           {R"(["named","a","b"])", "invalid length 2, expected 1 element in sequence"},
           {R"(["named",5,"b"])", "invalid type: integer `5`, expected a string"},
           {R"(["global","team"])", "invalid length 1, expected 0 elements in sequence"},
           {R"(["global","a","b"])", "invalid length 2, expected 0 elements in sequence"},
       }) {
    SCOPED_TRACE(row.json);
    // The rest of the identity is valid, so a failure can come only from the context. The row
    // {"kind":2} becomes {"kind":"skill","slug":"x","context":{"kind":2}}.
    const std::string identity = R"({"kind":"skill","slug":"x","context":)" + std::string(row.json) + "}";
    const std::string expected = row.message.empty() ? "" : "invalid args `id` for command `load`: " + row.message;
    EXPECT_EQ(argument_failure("load", "id", identity), expected);
    // Reading the scope directly has to give the same message without the prefix, so the identity
    // around it adds nothing to the error.
    auto direct = record::decode_buffered<Scope>(parsed(row.json));
    EXPECT_EQ(direct ? std::string() : direct.error(), row.message);
  }
  // The loop looks only at errors, so these lines confirm which scope the unusual accepted forms
  // stand for.
  EXPECT_EQ(record::decode_buffered<Scope>(parsed(R"({"kind":"named","slug":"team","extra":[1]})")), named("team"));
  EXPECT_EQ(record::decode_buffered<Scope>(parsed(R"({"kind":1,"slug":"team"})")), named("team"));
  EXPECT_EQ(record::decode_buffered<Scope>(parsed(R"({"kind":"global","slug":5})")), kGlobal);
}

// A kind may be a plain string or an object with one key whose value is null. An unknown name is
// reported before its payload is looked at, as {"bogus":1} shows. An empty object and one with two
// keys give the same message, and numbers are refused, unlike the tag of a stored identity.
TEST(ArtifactKindDecode, FromAJsonValue) {
  for (const ArgumentRow& row : std::initializer_list<ArgumentRow>{
           {R"("memory")", ""},
           {R"({"memory":null})", ""},
           {R"({"memory":{}})", "invalid type: map, expected unit"},
           {R"({"memory":true})", "invalid type: boolean `true`, expected unit"},
           {R"({})", "invalid value: map, expected map with a single key"},
           {R"({"prompt":null,"flow":null})", "invalid value: map, expected map with a single key"},
           {R"("Prompt")", unknown_kind("Prompt")},
           {R"("Skills")", unknown_kind("Skills")},
           {R"({"bogus":1})", unknown_kind("bogus")},
           {R"("contexts")", unknown_kind("contexts")},
           {R"("")", unknown_kind("")},
           {R"(7)", "invalid type: integer `7`, expected string or map"},
           {R"(3)", "invalid type: integer `3`, expected string or map"},
           {R"(null)", "invalid type: null, expected string or map"},
           {R"(["skill"])", "invalid type: sequence, expected string or map"},
       }) {
    SCOPED_TRACE(row.json);
    auto r = record::decode<ArtifactKindDto>(parsed(row.json));
    EXPECT_EQ(r ? std::string() : r.error(), row.message);
  }
  struct Name {
    std::string_view text;
    ArtifactKindDto kind;
  };
  // Lists all eight names with their values, so that two swapped names would be noticed; the rows
  // above check only whether decoding succeeds.
  for (auto [text, kind] : {Name{"content", ArtifactKindDto::Content}, Name{"prompt", ArtifactKindDto::Prompt},
                            Name{"flow", ArtifactKindDto::Flow}, Name{"context", ArtifactKindDto::Context},
                            Name{"skill", ArtifactKindDto::Skill}, Name{"command", ArtifactKindDto::Command},
                            Name{"agent", ArtifactKindDto::Agent}, Name{"memory", ArtifactKindDto::Memory}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(record::decode<ArtifactKindDto>(json::Value(text)), kind);
  }
}

// Covers failures around the value as well as in it: the key is absent, the key is present with
// null, or the call carries raw bytes.
TEST(ArtifactIdArgument, TheAccessorTexts) {
  const record::CommandArgs no_id(parsed(R"({"other":1})"));
  auto missing = record::decode_argument<Id>("load", "id", no_id);
  // Fatal, since the next line reads the error, which exists only when decoding failed.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `id` for command `load`: command load missing required key id");
  // A null counts as a value of the wrong type, not as an absent key, so its message differs from
  // the one above.
  EXPECT_EQ(argument_failure("load", "id", "null"),
            "invalid args `id` for command `load`: invalid type: null, expected internally tagged enum ArtifactIdDto");
  // The key and the command name go into the message exactly as given, including the capital
  // letter in `artifactId`.
  EXPECT_EQ(argument_failure("skill_pr_files", "artifactId", R"({"slug":"x"})"),
            "invalid args `artifactId` for command `skill_pr_files`: missing field `kind`");
  // A bytes payload has no keys, so the message speaks of the payload instead of calling the key
  // absent.
  auto bytes = record::decode_argument<Id>("load", "id", record::CommandArgs(record::BytesPayload{"\x01"}));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `id` for command `load`: command load expected a value for key id but the IPC call used a "
            "bytes payload");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto

namespace veltrix_lib::ipc::dto {
namespace {

// Whatever value arrives, decoding gives an identity that writes back to an
// equivalent value, or one non-empty message.
TEST(ArtifactIdDecode, RandomValuesNeverCrash) {
  // The seed is constant and the standard defines the sequence of this generator, so a failing
  // round comes up again on every run.
  std::mt19937 rng(7);
  // A valid skill identity with a named context. Small changes to it reach the tag, the nested
  // scope and the fields alike.
  const std::string seed = R"({"kind":"skill","context":{"kind":"named","slug":"b"},"slug":"p"})";
  // JSON punctuation, digits and letters from the names in use, so that an altered text can stay
  // close to valid JSON.
  const std::string alphabet = "{}[]:,\"01478-.e kindsluglobameory";
  for (int round = 0; round < 2000; ++round) {
    std::string text = seed;
    // Makes one, two or three replacements in turn: round 0 makes one, round 1 two, round 2 three,
    // round 3 one again. Two of them may fall on the same position.
    for (int e = 0; e < 1 + round % 3; ++e) {
      // Characters are replaced, never added or removed, so the length stays that of the seed and
      // the remainder is a valid position.
      const std::size_t at = rng() % text.size();
      text[at] = alphabet[rng() % alphabet.size()];
    }
    auto value = json::parse(text);
    // Texts that are no longer JSON are skipped: the test is about decoding values, not about
    // parsing.
    if (!value) continue;
    // Both readers give the same result type, which is what allows them to share one list.
    for (auto r : {record::decode<Id>(*value), record::decode_buffered<Id>(*value)}) {
      if (r) {
        // The plain reader is enough for the way back, even for an identity that the buffered one
        // accepted: tags are written as names, whatever form they were read from.
        ASSERT_EQ(record::decode<Id>(record::to_value(*r)), *r) << text;
      } else {
        // A refusal has to say something, because an empty text is what the tables above take for
        // success.
        ASSERT_FALSE(r.error().empty()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
