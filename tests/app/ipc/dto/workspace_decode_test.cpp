// The workspace records read from the interface: the `value` and `target` arguments
// of `convert_context_value` and the `inputs` argument of `render_flow`, each row
// through the argument accessor so the whole reply is checked.
#include "app/ipc/dto/workspace.hpp"

#include <gtest/gtest.h>

#include "core/resolve/input_value.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto::workspace {
namespace {

namespace record = veltrix::record;
using namespace dto::testing;

// One input and the reply it should give. The message holds just the part after the common prefix
// that `expect_rows` adds.
struct WorkspaceRow {
  std::string_view json;
  std::string message;  // empty: decodes
};

// Runs each row through the argument accessor for the given command and key. A row with a message
// expects the prefix in front of it, such as "invalid args `value` for command
// `convert_context_value`: missing field `type`". A row without one expects an empty reply. The
// checks are not fatal, so one wrong row does not hide the others, and the trace shows which JSON
// failed.
template <class T>
void expect_rows(std::string_view command, std::string_view key, std::initializer_list<WorkspaceRow> rows) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  for (const WorkspaceRow& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(argument_reply<T>(command, key, row.json), row.message.empty() ? "" : prefix + row.message);
  }
}

// Decodes without the argument accessor, for tests that look at the value and not at the reply. On
// failure it records the error and returns a default-built `T`, so the caller's comparison still
// has something to work on. `T` must therefore be default constructible.
template <class T>
T decoded(std::string_view json) {
  auto r = record::decode<T>(parsed(json));
  EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error());
  return r ? *r : T{};
}

// The order of the names is part of the expected text, so a new or reordered variant changes each
// unknown-variant message built from this list.
constexpr std::string_view kTypes = "one of `scalar`, `list`, `slug-ref`, `list-of-slug-ref`";
std::string unknown_type(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(kTypes);
}

void expect_value_rows(std::initializer_list<WorkspaceRow> rows) {
  expect_rows<ContextValueKindDto>("convert_context_value", "value", rows);
}

TEST(ContextValueDecode, TagReading) {
  // The common ending of the errors for JSON that is neither an object nor an array. Such input is
  // refused by its type, before a tag is looked for, so even the bare string `"scalar"` fails here
  // although it is a valid `target`.
  const std::string not_tagged = "expected internally tagged enum ContextValueKindDto";
  // The tag key and the tag names match exactly. `Type` does not count as `type`, and `slug_ref`
  // or `SLUG-REF` is unknown where `slug-ref` is accepted. A tag that is present but not a string
  // gives a type error instead of a missing field. In the last row `Value` is just another unknown
  // key, so its number does no harm.
  expect_value_rows({
      {R"(null)", "invalid type: null, " + not_tagged},
      {R"("scalar")", "invalid type: string \"scalar\", " + not_tagged},
      {R"(5)", "invalid type: integer `5`, " + not_tagged},
      {R"(true)", "invalid type: boolean `true`, " + not_tagged},
      {R"({})", "missing field `type`"},
      {R"({"value":"a"})", "missing field `type`"},
      {R"({"Type":"scalar","value":"a"})", "missing field `type`"},
      {R"({"type":5,"value":"a"})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"type":null,"value":"a"})", "invalid type: null, expected variant identifier"},
      {R"({"type":["scalar"],"value":"a"})", "invalid type: sequence, expected variant identifier"},
      {R"({"type":"text","value":"a"})", unknown_type("text")},
      {R"({"type":"Scalar","value":"a"})", unknown_type("Scalar")},
      {R"({"type":"slug_ref","value":"a"})", unknown_type("slug_ref")},
      {R"({"type":"SLUG-REF","value":"a"})", unknown_type("SLUG-REF")},
      // The tag is read first, wherever it stands; other entries are ignored.
      {R"({"value":"a","type":"scalar"})", ""},
      {R"({"key":"region","type":"scalar","value":"eu"})", ""},
      {R"({"type":"slug-ref","value":"faq","Value":5})", ""},
  });
  // A row always supplies a value for its key, so the case where the argument itself is absent
  // needs its own arguments object. The reply then names the command and the missing key after the
  // usual prefix.
  EXPECT_EQ(argument_reply<ContextValueKindDto>("convert_context_value", "value", record::CommandArgs(parsed("{}"))),
            "invalid args `value` for command `convert_context_value`: "
            "command convert_context_value missing required key value");
}

TEST(ContextValueDecode, TheValue) {
  // The tag decides which type `value` must have: a string for `scalar` and `slug-ref`, a sequence
  // of strings for the two list kinds. A null is not taken as absent, so it gives a type error and
  // not "missing field". List items are checked too, and `["a",1]` fails on its second item with a
  // message that gives no index. An empty string and an empty list are both accepted.
  expect_value_rows({
      {R"({"type":"scalar"})", "missing field `value`"},
      {R"({"type":"list-of-slug-ref","key":"k"})", "missing field `value`"},
      {R"({"type":"scalar","value":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"slug-ref","value":["faq"]})", "invalid type: sequence, expected a string"},
      {R"({"type":"scalar","value":null})", "invalid type: null, expected a string"},
      {R"({"type":"list","value":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"type":"list-of-slug-ref","value":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"list","value":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"list","value":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"list-of-slug-ref","value":[null]})", "invalid type: null, expected a string"},
      {R"({"type":"scalar","value":""})", ""},
      {R"({"type":"list","value":[]})", ""},
  });
}

TEST(ContextValueDecode, PositionalForm) {
  // An array is read as the tag followed by the variant's fields, and the lengths in the messages
  // leave the tag out. So `["scalar"]` has length 0 and `["scalar","a","b"]` has length 2, where 1
  // is needed. The too-short message names the declared variant, such as
  // `ContextValueKindDto::ListOfSlugRef`, while the too-long one names none. An empty array has no
  // tag and is reported as a missing `type`.
  expect_value_rows({
      {R"([])", "missing field `type`"},
      {R"([5,"a"])", "invalid type: integer `5`, expected variant identifier"},
      {R"(["Scalar","a"])", unknown_type("Scalar")},
      {R"(["scalar"])", "invalid length 0, expected struct variant ContextValueKindDto::Scalar with 1 element"},
      {R"(["list"])", "invalid length 0, expected struct variant ContextValueKindDto::List with 1 element"},
      {R"(["slug-ref"])", "invalid length 0, expected struct variant ContextValueKindDto::SlugRef with 1 element"},
      {R"(["list-of-slug-ref"])",
       "invalid length 0, expected struct variant ContextValueKindDto::ListOfSlugRef with 1 element"},
      {R"(["scalar","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["list",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["list","a"])", "invalid type: string \"a\", expected a sequence"},
      {R"(["list-of-slug-ref",["faq"]])", ""},
  });
}

TEST(ContextValueDecode, WhatDecodes) {
  using V = ContextValueKindDto;
  EXPECT_EQ(decoded<V>(R"({"value":"eu","type":"scalar"})"), (V{V::Scalar{"eu"}}));
  // The unknown `key` entry is dropped, but the empty string inside the list is kept as an item.
  EXPECT_EQ(decoded<V>(R"({"key":"k","type":"list","value":["a",""]})"), (V{V::List{{"a", ""}}}));
  EXPECT_EQ(decoded<V>(R"(["slug-ref","faq"])"), (V{V::SlugRef{"faq"}}));
  EXPECT_EQ(decoded<V>(R"({"type":"list-of-slug-ref","value":[]})"), (V{V::ListOfSlugRef{}}));
  // A key given twice keeps its last value, as the dispatcher reads arguments.
  EXPECT_EQ(decoded<V>(R"({"type":"list","type":"scalar","value":[1],"value":"x"})"), (V{V::Scalar{"x"}}));
}

TEST(ContextValueTypeDecode, Target) {
  // A variant without fields is accepted as its name or as an object with that name as its single
  // key and null as its value. No key and two keys give the same error, and a value other than
  // null, as in `{"slug-ref":{}}`, is refused because a unit is expected. Unlike the `value`
  // argument, the target has no array form.
  expect_rows<ContextValueTypeDto>(
      "convert_context_value", "target",
      {
          {R"("scalar")", ""},
          {R"("list-of-slug-ref")", ""},
          {R"({"slug-ref":null})", ""},
          {R"("Scalar")", unknown_type("Scalar")},
          {R"("text")", unknown_type("text")},
          {R"({"Scalar":null})", unknown_type("Scalar")},
          {R"(null)", "invalid type: null, expected string or map"},
          {R"(5)", "invalid type: integer `5`, expected string or map"},
          {R"(false)", "invalid type: boolean `false`, expected string or map"},
          {R"(["scalar"])", "invalid type: sequence, expected string or map"},
          {R"({})", "invalid value: map, expected map with a single key"},
          {R"({"slug-ref":null,"list":null})", "invalid value: map, expected map with a single key"},
          {R"({"slug-ref":{}})", "invalid type: map, expected unit"},
      });
  EXPECT_EQ(decoded<ContextValueTypeDto>(R"({"slug-ref":null})"), ContextValueTypeDto::SlugRef);
  EXPECT_EQ(decoded<ContextValueTypeDto>(R"("list")"), ContextValueTypeDto::List);
  // The arguments hold a valid `value` but no `target`, so the error must come from the key that
  // was asked for and not from the rest of the object.
  const record::CommandArgs none(parsed(R"({"value":{"type":"scalar","value":"a"}})"));
  EXPECT_EQ(argument_reply<ContextValueTypeDto>("convert_context_value", "target", none),
            "invalid args `target` for command `convert_context_value`: "
            "command convert_context_value missing required key target");
}

void expect_input_rows(std::initializer_list<WorkspaceRow> rows) {
  expect_rows<InputValuesDto>("render_flow", "inputs", rows);
}

// The tags as they appear in messages, in fixed order. These inputs are tagged by `kind`, where
// the context values above use `type`.
constexpr std::string_view kTags = "one of `text`, `file`, `xml`, `content`, `bool`";
std::string unknown_tag(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(kTags);
}

TEST(RenderInputsDecode, TheMap) {
  // The top level must be an object, and an empty one is valid. An array is refused even when its
  // items would be good inputs. In these messages a null is called "unit value", while the context
  // value tests expect "null", so the two sets of texts are not interchangeable.
  expect_input_rows({
      {R"({})", ""},
      {R"(null)", "invalid type: unit value, expected a map"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"([{"kind":"text","value":"x"}])", "invalid type: sequence, expected a map"},
      {R"("x")", "invalid type: string \"x\", expected a map"},
      {R"(3)", "invalid type: integer `3`, expected a map"},
      {R"(true)", "invalid type: boolean `true`, expected a map"},
      // The first bad entry in byte order of the names decides.
      {R"({"a":{"kind":"text","value":"x"},"b":{"kind":"xml"}})", "missing field `value`"},
      {R"({"b":{"kind":"text"},"a":{"kind":"bool","value":"x"},"c":null})",
       "invalid type: string \"x\", expected a boolean"},
      {R"({"b":{"kind":"text"},"B":{"value":"x"}})", "missing field `kind`"},
  });
  // The object has a `text` key but no `inputs`, so the reply reports the missing argument and no
  // input is decoded.
  EXPECT_EQ(argument_reply<InputValuesDto>("render_flow", "inputs", record::CommandArgs(parsed(R"({"text":""})"))),
            "invalid args `inputs` for command `render_flow`: command render_flow missing required key inputs");
}

TEST(RenderInputsDecode, EachValue) {
  const std::string not_tagged = "expected internally tagged enum InputValueDto";
  // Each row wraps its input in a map under a short name, and the messages do not repeat that
  // name. `bool` needs a JSON boolean and the other four tags need a string. The tag is settled
  // before the value, so `{"kind":"boolean","value":true}` fails on its tag although the value
  // would suit `bool`. Extra keys such as `label` are ignored. As with context values, array
  // lengths count what follows the tag.
  expect_input_rows({
      {R"({"a":null})", "invalid type: unit value, " + not_tagged},
      {R"({"a":"x"})", "invalid type: string \"x\", " + not_tagged},
      {R"({"a":5})", "invalid type: integer `5`, " + not_tagged},
      {R"({"a":false})", "invalid type: boolean `false`, " + not_tagged},
      // Object form.
      {R"({"a":{"value":"x","kind":"text"}})", ""},
      {R"({"a":{"kind":"text","value":"x","label":"Topic"}})", ""},
      {R"({"a":{"value":"x"}})", "missing field `kind`"},
      {R"({"a":{"Kind":"text","value":"x"}})", "missing field `kind`"},
      {R"({"a":{"kind":"text"}})", "missing field `value`"},
      {R"({"a":{"kind":5,"value":"x"}})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"a":{"kind":null,"value":"x"}})", "invalid type: unit value, expected variant identifier"},
      {R"({"a":{"kind":"Text","value":"x"}})", unknown_tag("Text")},
      {R"({"a":{"kind":"TEXT","value":"x"}})", unknown_tag("TEXT")},
      {R"({"a":{"kind":"boolean","value":true}})", unknown_tag("boolean")},
      // Nothing is converted.
      {R"({"a":{"kind":"bool","value":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"a":{"kind":"bool","value":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"a":{"kind":"text","value":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"a":{"kind":"file","value":-1.5}})", "invalid type: floating point `-1.5`, expected a string"},
      {R"({"a":{"kind":"xml","value":true}})", "invalid type: boolean `true`, expected a string"},
      {R"({"a":{"kind":"content","value":["x"]}})", "invalid type: sequence, expected a string"},
      {R"({"a":{"kind":"text","value":null}})", "invalid type: unit value, expected a string"},
      {R"({"a":{"kind":"file","value":null}})", "invalid type: unit value, expected a string"},
      {R"({"a":{"kind":"xml","value":null}})", "invalid type: unit value, expected a string"},
      {R"({"a":{"kind":"content","value":null}})", "invalid type: unit value, expected a string"},
      {R"({"a":{"kind":"bool","value":null}})", "invalid type: unit value, expected a boolean"},
      {R"({"t":{"kind":"text","value":""},"f":{"kind":"file","value":""},"x":{"kind":"xml","value":""},)"
       R"("c":{"kind":"content","value":""}})",
       ""},
      // Array form: the tag, then the value, nothing more.
      {R"({"a":[]})", "missing field `kind`"},
      {R"({"a":["text","x"]})", ""},
      {R"({"a":["bool",false]})", ""},
      {R"({"a":["text"]})", "invalid length 0, expected struct variant InputValueDto::Text with 1 element"},
      {R"({"a":["bool"]})", "invalid length 0, expected struct variant InputValueDto::Bool with 1 element"},
      {R"({"a":["text","x","y"]})", "invalid length 2, expected 1 element in sequence"},
      {R"({"a":["bool","true"]})", "invalid type: string \"true\", expected a boolean"},
      {R"({"a":[null,"x"]})", "invalid type: unit value, expected variant identifier"},
  });
}

TEST(RenderInputsDecode, NamesKeptByteForByte) {
  using I = InputValueDto;
  // The entries mix key orders and the array form on purpose, since they must all decode to the
  // same kind of value. The name `Topic ` ends in a space and its text has a space on both sides,
  // so trimming of either would show.
  const InputValuesDto inputs = decoded<InputValuesDto>(
      R"({"Topic ":{"kind":"text","value":" a "},"body":{"value":"<a/>","kind":"xml"},"doc":["file","f"],)"
      R"("pick":{"kind":"content","value":"C"},"on":{"kind":"bool","value":true}})");
  EXPECT_EQ(inputs, (InputValuesDto{{"Topic ", I{I::Text{" a "}}},
                                    {"body", I{I::Xml{"<a/>"}}},
                                    {"doc", I{I::File{"f"}}},
                                    {"pick", I{I::Content{"C"}}},
                                    {"on", I{I::Bool{true}}}}));
  // The second half follows the decoded inputs into the type the resolver takes, where names and
  // values must arrive unchanged.
  const veltrix::resolve::InputValues values = to_input_values(inputs);
  using V = veltrix::resolve::InputValue;
  ASSERT_EQ(values.size(), 5u);
  // Neither a lower-case nor a trimmed name finds the entry, so a lookup has to use the exact
  // bytes that were sent.
  EXPECT_EQ(values.find("topic"), nullptr);
  EXPECT_EQ(values.find("Topic"), nullptr);
  // A fatal check, because the following line dereferences the pointer that `find` returns.
  ASSERT_NE(values.find("Topic "), nullptr);
  EXPECT_EQ(*values.find("Topic "), (V{V::Text{" a "}}));
  // The conversion keeps the variant as well as the text: an xml input stays `Xml` and does not
  // turn into plain `Text`.
  EXPECT_EQ(*values.find("body"), (V{V::Xml{"<a/>"}}));
  EXPECT_EQ(*values.find("doc"), (V{V::File{"f"}}));
  EXPECT_EQ(*values.find("pick"), (V{V::Content{"C"}}));
  EXPECT_EQ(*values.find("on"), (V{V::Bool{true}}));
  // An empty object is a valid argument, and it converts to an empty set of inputs, not to an
  // error.
  EXPECT_TRUE(to_input_values(decoded<InputValuesDto>("{}")).empty());
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::workspace
