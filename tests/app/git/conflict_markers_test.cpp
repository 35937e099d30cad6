// Conflict regions counted line by line, as a merge leaves them.
#include "app/git/conflict_markers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrix_lib::git {
namespace {

TEST(ConflictMarkers, Count) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t count;
  };
  // Each expected count equals the number of lines that begin with seven <, whether or not the
  // block is closed. The third text has one whole block and one bare opening line, giving 2, while
  // separator and closing lines alone add nothing.
  const Case cases[] = {
      {"none", "a: 1\nb: 2\n", 0},
      {"one block", "<<<<<<< ours\na\n=======\nb\n>>>>>>> theirs\n", 1},
      {"a block then an open marker", "<<<<<<< x\na\n=======\nb\n>>>>>>> y\nc\n<<<<<<< z\n", 2},
      {"only a line of seven =", "=======\n", 0},
      {"six < are no marker", "<<<<<< x\n=======\n>>>>>>> y\n", 0},
      {"CRLF lines", "<<<<<<< a\r\nx\r\n=======\r\ny\r\n>>>>>>> b\r\n", 1},
      {"a lone opening line", "<<<<<<<", 1},
      {"markers out of order", ">>>>>>> a\n=======\n<<<<<<< b\n", 1},
      {"indented markers are text", "  <<<<<<< a\n", 0},
      {"two blocks", "<<<<<<<\n=======\n>>>>>>>\n<<<<<<<\n=======\n>>>>>>>\n", 2},
  };
  for (const auto& [name, text, count] : cases) {
    // Names the failing row, since the rows share one assertion.
    SCOPED_TRACE(name);
    EXPECT_EQ(count_conflict_markers(text), count);
  }
}

}  // namespace
}  // namespace veltrix_lib::git
