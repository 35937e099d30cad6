/*
 * Checks the TOML string writer from two sides: the exact bytes it emits, and what toml++ reads
 * back from them. The round-trip tests append an entry to an empty document, parse that document
 * through `read_back` and compare with the text they started from, so a wrong escape shows up as a
 * parse error or a changed string. The byte table pins the spelling of escapes, which a round trip
 * alone can't do because TOML allows several for one character. The last test covers refusals.
 */
#include "core/toml/writer.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <toml++/toml.h>

namespace veltrix::toml {
namespace {

// The value of `key` as a real TOML reader sees the document, or a failure text.
std::string read_back(const std::string& document, const std::string& key) {
  try {
    // The leading `::` is needed: inside `veltrix::toml` a bare `toml` would name this namespace,
    // not the library.
    const ::toml::table table = ::toml::parse(document);
    const std::optional<std::string> value = table[key].value<std::string>();
    // A missing key and a value of another type both end here, as `value` is empty for either.
    return value ? *value : "<not a string>";
  } catch (const ::toml::parse_error& error) {
    return std::string("<parse error: ") + std::string(error.description()) + ">";
  }
}

TEST(TomlWriter, StringEntriesReadBackExactly) {
  const std::string texts[] = {
      "",
      "plain",
      "say \"hi\" \\ bye",
      "line one\nline two\r\n\tindented",
      "'''\"\"\" # not a comment = still text",
      std::string("nul\0bell\x07 esc\x1B del\x7F", 22),
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string document;
    ASSERT_TRUE(append_string_entry(document, "developer_instructions", text));
    // The first newline has to be the final byte, so line breaks inside the text must have been
    // written as escapes.
    EXPECT_EQ(document.find('\n'), document.size() - 1) << "one line per entry";
    EXPECT_EQ(read_back(document, "developer_instructions"), text);
  }
}

// The copies' bytes: each escape in its one form, at the ends and side by side, and the
// text between kept as it is.
TEST(TomlWriter, EscapesEachCharacterInItsOneForm) {
  struct Case {
    std::string text;
    std::string written;
  };
  for (const auto& [text, written] : {
           Case{"", R"("")"},
           Case{"plain words", R"("plain words")"},
           Case{"\"", R"("\"")"},
           Case{"a\"b\\c", R"("a\"b\\c")"},
           Case{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
           Case{std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001F\u007F")"},
           Case{"end\n", R"("end\n")"},
           Case{"\nstart", R"("\nstart")"},
           Case{"caf\xC3\xA9 ~ \x20", "\"caf\xC3\xA9 ~  \""},
       }) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto quoted = basic_string(text);
    ASSERT_TRUE(quoted);
    EXPECT_EQ(*quoted, written);
  }
}

TEST(TomlWriter, RandomTextsReadBackExactly) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(0, 30);
  std::uniform_int_distribution<int> ascii(0, 0x7F);
  const std::string_view wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\x85"};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      const int c = ascii(random);
      // Draws 0 to 3 pick a multi-byte character instead of a control byte, so each text stays
      // valid UTF-8 and the writer has no ground to refuse it.
      if (c < 4) {
        text.append(wide[static_cast<std::size_t>(c)]);
      } else {
        text.push_back(static_cast<char>(c));
      }
    }
    SCOPED_TRACE(testing::PrintToString(text));
    std::string document;
    ASSERT_TRUE(append_string_entry(document, "k", text));
    ASSERT_EQ(read_back(document, "k"), text);
  }
}

TEST(TomlWriter, RefusesWhatTomlCannotHold) {
  std::string document = "a = \"1\"\n";
  EXPECT_FALSE(append_string_entry(document, "k", "bad \xFF byte"));
  EXPECT_FALSE(append_string_entry(document, "", "v"));
  EXPECT_FALSE(append_string_entry(document, "two words", "v"));
  EXPECT_FALSE(append_string_entry(document, "dotted.key", "v"));
  // A refused entry must leave nothing behind, not even its key, so the document still equals its
  // starting text.
  EXPECT_EQ(document, "a = \"1\"\n");
  EXPECT_TRUE(append_string_entry(document, "Key_2-b", "v"));
}

}  // namespace
}  // namespace veltrix::toml
