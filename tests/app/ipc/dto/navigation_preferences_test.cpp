// The navigation preference records: their wire and stored forms, the decoding of the
// `preferences` argument with its full reply texts, and the typed descriptions of the
// two records and of the three preference commands.
#include "app/ipc/dto/navigation_preferences.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/ipc/described_command.hpp"
#include "core/json/writer.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto::navigation_preferences {
namespace {

using namespace veltrix::record;
using testing::argument_reply;
using testing::by_name;
using testing::list_desc;
using testing::map_desc;
using testing::parsed;
using testing::text_desc;

// Types are registered under their module path plus their name, so moving a record to another
// namespace changes the key that `path` builds as well as `module_path`.
const std::string kModule = "veltrix_lib::ipc::dto::navigation_preferences";
std::string path(std::string_view name) { return kModule + "::" + std::string(name); }

// The entries go in as b, B, a and must come out as B, a, b: the map is ordered by byte value,
// where capitals precede small letters. The open log is a list and keeps its own order, b before
// a. Whole ratios are written with a fraction, as 1.0 and 0.0.
TEST(NavigationRecords, WireAndStoredForms) {
  // A default record still writes its three keys; nothing is left out for being empty.
  EXPECT_EQ(to_json_text(NavigationPreferencesDto{}), R"({"divider":{},"lastNavigated":null,"openLog":[]})");
  NavigationPreferencesDto full;
  full.divider.emplace("b", NavigationDividerDto{0.5, true});
  full.divider.emplace("B", NavigationDividerDto{1.0, false});
  full.divider.emplace("a", NavigationDividerDto{0.0, false});
  full.last_navigated = "a";
  full.open_log = {"b", "a"};
  EXPECT_EQ(to_json_text(full),
            R"({"divider":{"B":{"ratio":1.0,"collapsed":false},"a":{"ratio":0.0,"collapsed":false},)"
            R"("b":{"ratio":0.5,"collapsed":true}},"lastNavigated":"a","openLog":["b","a"]})");
  // The stored form is the value form: keys in byte order, a ratio that is not finite null.
  EXPECT_EQ(veltrix::json::write_compact(to_value(NavigationDividerDto{0.25, true})),
            R"({"collapsed":true,"ratio":0.25})");
  // JSON has no notation for NaN, so the value form has to replace it with null to stay parseable.
  EXPECT_EQ(veltrix::json::write_compact(to_value(NavigationDividerDto{std::nan(""), false})),
            R"({"collapsed":false,"ratio":null})");
}

// Goes through the path a real argument takes, so the replies are the full texts with argument and
// command name in front.
TEST(NavigationRecords, ThePreferencesArgument) {
  constexpr std::string_view kCommand = "save_navigation_preferences";
  const std::string prefix = "invalid args `preferences` for command `save_navigation_preferences`: ";
  struct Case {
    std::string_view json;
    std::string reply;  // empty: decodes
  };
  // `lastNavigated` may be left out of an object, but the array form has to hold a place for it:
  // `[{},null]` has 2 of 3 elements and is refused. The same asymmetry holds at the other end,
  // where an extra key is ignored and a fourth element is an error. Field names in the replies are
  // the wire names, so the member `open_log` is reported as `openLog`, and `OpenLog` does not
  // match it.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"divider":{}})", prefix + "missing field `openLog`"},
           {R"({})", prefix + "missing field `divider`"},
           {R"({"divider":{},"OpenLog":[]})", prefix + "missing field `openLog`"},
           {R"({"divider":{"k":{}},"openLog":[]})", prefix + "missing field `ratio`"},
           {R"({"divider":{"k":[0.25]},"openLog":[]})",
            prefix + "invalid length 1, expected struct NavigationDividerDto with 2 elements"},
           {R"({"divider":{"k":{"ratio":0.5,"collapsed":"no"}},"openLog":[]})",
            prefix + "invalid type: string \"no\", expected a boolean"},
           {R"({"divider":null,"openLog":[]})", prefix + "invalid type: null, expected a map"},
           {R"({"divider":{},"openLog":[1]})", prefix + "invalid type: integer `1`, expected a string"},
           {R"([{},null])", prefix + "invalid length 2, expected struct NavigationPreferencesDto with 3 elements"},
           {R"([{},null,[],1])", prefix + "invalid length 4, expected fewer elements in array"},
           {R"(null)", prefix + "invalid type: null, expected struct NavigationPreferencesDto"},
           {R"({"divider":{"k":[0.3,false]},"lastNavigated":"k","openLog":["k"],"extra":1})", ""},
           {R"([{"k":{"ratio":1,"collapsed":true}},null,[]])", ""},
       }) {
    SCOPED_TRACE(c.json);
    // The reply is empty exactly when the argument decodes, which lets one comparison serve both
    // kinds of row.
    EXPECT_EQ(argument_reply<NavigationPreferencesDto>(kCommand, "preferences", c.json), c.reply);
  }

  // Both spellings must give equal records: the explicit null in the array and the absent key in
  // the object both leave `last_navigated` without a value.
  auto positional = decode<NavigationPreferencesDto>(parsed(R"([{"k":[0.3,false]},null,["k"]])"));
  auto object = decode<NavigationPreferencesDto>(parsed(R"({"divider":{"k":{"ratio":0.3,"collapsed":false}},"openLog":["k"]})"));
  ASSERT_TRUE(positional) << positional.error();
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(*positional, *object);
  EXPECT_EQ(object->last_navigated, std::nullopt);
  // A ratio given as the integer 1 is accepted and held as a floating-point number, so writing it
  // back gives 1.0 and not the text that was read.
  auto whole = decode<NavigationPreferencesDto>(parsed(R"({"divider":{"k":{"ratio":1,"collapsed":true}},"openLog":[]})"));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(to_json_text(*whole), R"({"divider":{"k":{"ratio":1.0,"collapsed":true}},"lastNavigated":null,"openLog":[]})");
}

TEST(NavigationRecords, TypedDescriptions) {
  TypeCollection c;
  // `describe` answers with a reference by name and places the full definition in the collection.
  // Describing the outer record is enough to register the divider record too, which is why both
  // can be looked up below.
  EXPECT_EQ(describe<NavigationPreferencesDto>(c), by_name(path("NavigationPreferencesDto")));
  const NamedType* preferences = c.find(path("NavigationPreferencesDto"));
  const NamedType* divider = c.find(path("NavigationDividerDto"));
  ASSERT_TRUE(preferences && divider);
  EXPECT_EQ(preferences->name, "NavigationPreferencesDto");
  EXPECT_EQ(preferences->module_path, kModule);
  // The leading blank belongs to the stored doc text; descriptions keep it rather than trimming.
  EXPECT_NE(preferences->doc.find(" Artifact keys are opaque UI references, never filesystem paths."),
            std::string::npos);
  EXPECT_NE(preferences->doc.find("`ui-prefs.json`"), std::string::npos);
  EXPECT_EQ(divider->doc, "");

  struct Field {
    std::string_view name;
    TypeDesc type;
  };
  // `std::get` throws when a definition is not a struct with named fields, which fails the test.
  // The length check is a fatal assertion, so on a mismatch it leaves the lambda before the loop
  // can index past the shorter list.
  auto expect_struct = [](const NamedType& t, const Attributes& attributes, const std::vector<Field>& rows) {
    const auto& s = std::get<StructType>(t.definition->kind);
    EXPECT_EQ(s.attributes, attributes);
    const auto& fields = std::get<std::vector<NamedField>>(s.fields);
    ASSERT_EQ(fields.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].name);
      EXPECT_EQ(fields[i].name, rows[i].name);
      EXPECT_EQ(**fields[i].field.type, rows[i].type);
      EXPECT_EQ(fields[i].field.doc, "");
      // Stays false even for `last_navigated`: that a value may be null is part of the field's
      // type and not of this flag.
      EXPECT_FALSE(fields[i].field.optional);
      EXPECT_TRUE(fields[i].field.attributes.empty());
    }
  };
  // The fields are listed under their member names, such as `last_navigated`; the camel case of
  // the wire is carried by the two rename attributes, one for writing and one for reading.
  expect_struct(*preferences,
                Attributes{{"rename_write", std::string("camelCase")}, {"rename_read", std::string("camelCase")}},
                {{"divider", map_desc(by_name(path("NavigationDividerDto")))},
                 {"last_navigated", nullable(text_desc())},
                 {"open_log", list_desc(text_desc())}});
  // No attributes are expected, since `ratio` and `collapsed` are written just as the members are
  // named.
  expect_struct(*divider, {},
                {{"ratio", primitive(Primitive::f64)}, {"collapsed", primitive(Primitive::boolean)}});
}

TEST(NavigationRecords, ThePreferenceCommandsAreDescribedAsTheirRows) {
  TypeCollection c;
  // Fills the collection with the types of the described commands, and the expected results below
  // are described into that same collection.
  std::vector<ipc::CommandDescription> commands = ipc::collect_command_types(c);
  // The written-out return type makes the lambda hand back a reference; a deduced one would copy
  // the description.
  auto described = [&](std::string_view name) -> const ipc::CommandDescription& {
    return ipc::testing::described(commands, name);
  };
  const ipc::CommandDescription& check = described("check_ui_preferences_file");
  EXPECT_TRUE(check.is_async);
  EXPECT_TRUE(check.arguments.empty());
  // The parentheses keep the comma between the template arguments from being taken as a separator
  // of macro arguments.
  EXPECT_EQ(check.result, (describe_result<bool, std::string>(c)));
  EXPECT_TRUE(check.doc.starts_with(" Answers whether the interface preferences file exists.")) << check.doc;

  const ipc::CommandDescription& get = described("get_navigation_preferences");
  EXPECT_TRUE(get.is_async);
  EXPECT_TRUE(get.arguments.empty());
  // The optional sits inside the success side, so having no stored preferences is an answer of its
  // own and not an error.
  EXPECT_EQ(get.result, (describe_result<std::optional<NavigationPreferencesDto>, std::string>(c)));
  EXPECT_EQ(get.doc, "");

  const ipc::CommandDescription& save = described("save_navigation_preferences");
  EXPECT_TRUE(save.is_async);
  ASSERT_EQ(save.arguments.size(), 1u);
  EXPECT_EQ(save.arguments[0].first, "preferences");
  EXPECT_EQ(save.arguments[0].second, by_name(path("NavigationPreferencesDto")));
  // `std::monostate` marks a success that carries no value; the error side is still a string.
  EXPECT_EQ(save.result, (describe_result<std::monostate, std::string>(c)));
  EXPECT_EQ(save.doc, "");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto::navigation_preferences
