// A list text handed over in pieces: the same bytes as the whole text, and the first
// failing piece ends it.
#include "app/saved_state/list_text.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"

namespace veltrix_lib::saved_state {
namespace {

using veltrix::platform::SystemError;
using veltrix::testing::FailsWith;

// Builds a list whose element i carries its own number, so a dropped, repeated or swapped element
// changes the joined text. `size` is the length of the filler.
ListText list_of(std::size_t count, std::size_t size) {
  ListText list{"{\n  \"r\": {\n    \"l\": ", {}, "\n  }\n}"};
  for (std::size_t i = 0; i < count; ++i) {
    list.elements.push_back("{\n        \"n\": " + std::to_string(i) + ",\n        \"s\": \"" + std::string(size, 'x') +
                            "\"\n      }");
  }
  return list;
}

TEST(ListTextPieces, GiveTheWholeTextInPiecesOfAboutAMebibyte) {
  struct Case {
    std::size_t count, size, pieces;
  };
  // Even an empty list gives one piece, as its head and tail still have to be put. With size 700
  // an element has 740 bytes plus the digits of its number, so 5000 of them come to about 3.7
  // million bytes, some 3.5 mebibytes, and need four pieces.
  for (const auto [count, size, pieces] : {Case{0, 0, 1}, Case{1, 3, 1}, Case{3, 0, 1}, Case{5000, 700, 4}}) {
    SCOPED_TRACE(count);
    const ListText list = list_of(count, size);
    std::vector<std::string> put;
    const auto done = put_list_text(
        list.head, count, [&](std::size_t i) { return list.elements[i]; }, list.tail,
        [&](std::string_view piece) -> std::expected<void, SystemError> {
          put.emplace_back(piece);
          return {};
        });
    ASSERT_TRUE(done);
    std::string whole;
    for (const std::string& piece : put) whole += piece;
    // Joining shows that no byte is lost or moved; only the count shows that elements were
    // gathered rather than put one by one.
    EXPECT_EQ(whole, list.text());
    EXPECT_EQ(put.size(), pieces);
  }
}

// A kept list is told from a file's bytes without making its whole text: any byte
// changed, missing or added anywhere reads as another text.
TEST(ListTextPieces, ReadAsTheWholeTextAndNoOther) {
  for (const std::size_t count : {0u, 1u, 3u}) {
    const ListText list = list_of(count, 4);
    const std::string text = list.text();
    SCOPED_TRACE(count);
    EXPECT_TRUE(list.reads_as(text));
    EXPECT_FALSE(list.reads_as(text + " "));
    EXPECT_FALSE(list.reads_as(text.substr(0, text.size() - 1)));
    EXPECT_FALSE(list.reads_as(""));
    for (const std::size_t at : {std::size_t{0}, list.head.size(), text.size() / 2, text.size() - 1}) {
      std::string changed = text;
      // A byte that is already '#' becomes '%', so the text is sure to differ. Its length stays
      // the same, so only comparing bytes can tell.
      changed[at] = changed[at] == '#' ? '%' : '#';
      EXPECT_FALSE(list.reads_as(changed)) << at;
    }
  }
}

TEST(ListTextPieces, TheFirstFailingPieceEndsThem) {
  const ListText list = list_of(5000, 700);
  int calls = 0;
  const auto done = put_list_text(
      list.head, list.elements.size(), [&](std::size_t i) { return list.elements[i]; }, list.tail,
      [&](std::string_view) -> std::expected<void, SystemError> {
        // This list makes four pieces, so failing the second leaves two that must not be put.
        if (++calls == 2) return std::unexpected(SystemError{ENOSPC, "write"});
        return {};
      });
  EXPECT_THAT(done, FailsWith(::testing::Field(&SystemError::code, ENOSPC)));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace veltrix_lib::saved_state
