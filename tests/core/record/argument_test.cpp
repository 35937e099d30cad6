/*
 * Checks decode_argument, which takes one named argument out of a command's args and decodes it,
 * and puts the names of the argument and the command in front of any failure.
 */
#include "core/record/argument.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "fixture_records.hpp"

namespace veltrix::record {
namespace {

// The parse result is dereferenced directly, so text must be valid JSON.
CommandArgs args(std::string_view text) { return CommandArgs(*json::parse(text)); }

TEST(DecodeArgument, TheThreeTexts) {
  struct Case {
    CommandArgs args;
    std::string_view error;
  };
  // The text shows how far the lookup got: a bytes payload has no keys to search, an array or an
  // object without `prefs` lacks the key, and a value that is found can still be refused by its
  // decoder. A null under the key counts as found, so it gives a type error and not a missing key.
  // Case matters, so `Prefs` does not match.
  for (const auto& [call, error] : {
           Case{args(R"({"other":1})"), "invalid args `prefs` for command `save_prefs`: command save_prefs "
                                        "missing required key prefs"},
           Case{args("[]"), "invalid args `prefs` for command `save_prefs`: command save_prefs missing required key prefs"},
           Case{CommandArgs(BytesPayload{"raw"}),
                "invalid args `prefs` for command `save_prefs`: command save_prefs expected a value for key prefs "
                "but the IPC call used a bytes payload"},
           Case{args(R"({"prefs":null})"),
                "invalid args `prefs` for command `save_prefs`: invalid type: null, expected struct Prefs"},
           Case{args(R"({"prefs":{"ratio":1}})"),
                "invalid args `prefs` for command `save_prefs`: missing field `weights`"},
           Case{args(R"({"Prefs":{"ratio":1,"weights":{}}})"),
                "invalid args `prefs` for command `save_prefs`: command save_prefs missing required key prefs"},
       }) {
    SCOPED_TRACE(error);
    auto r = decode_argument<fixtures::Prefs>("save_prefs", "prefs", call);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
}

TEST(DecodeArgument, PassesTheValueToTheDecoder) {
  auto r = decode_argument<fixtures::Prefs>("save_prefs", "prefs", args(R"({"prefs":{"ratio":1,"weights":{}}})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ratio, 1.0);
  // Here the caller passes the decoder itself, and its error gets the same prefix. The `2` in the
  // message is the refused element, not its position.
  auto list = decode_argument("tag", "names", args(R"({"names":["a",2]})"),
                              [](const json::Value& v) { return decode<std::vector<std::string>>(v); });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "invalid args `names` for command `tag`: invalid type: integer `2`, expected a string");
}

}  // namespace
}  // namespace veltrix::record
