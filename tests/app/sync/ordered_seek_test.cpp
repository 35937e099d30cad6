// Lookups that go on from the last one answer what a search of the whole map answers,
// whatever order and spacing the keys come in.
#include "app/sync/ordered_seek.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix_lib::sync {
namespace {

TEST(OrderedSeek, AnswersAsFindDoesForKeysInAnyOrderAndSpacing) {
  std::map<std::string, int, std::less<>> map;
  for (int i = 0; i < 40; ++i) map.emplace("k" + std::to_string(100 + 2 * i), i);  // k100, k102, ... k178
  struct Case {
    const char* what;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases{
      {"every key in order", [] {
         std::vector<std::string> keys;
         for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(100 + 2 * i));
         return keys;
       }()},
      {"gaps between keys", {"a", "k099", "k101", "k102", "k103", "k177", "k178", "k179", "z"}},
      {"steps farther than a walk", {"k100", "k150", "k152", "k178"}},
      {"the same key again", {"k110", "k110", "k111", "k111", "k112"}},
      {"backwards", {"k178", "k150", "k100", "a", "k120", "k118"}},
      {"back to the key just passed", {"k104", "k106", "k105", "k106", "k104"}},
      {"past the end and back", {"z", "k176", "zz", "k100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderedSeek seek(map);
    for (const std::string& key : c.keys) {
      SCOPED_TRACE(key);
      EXPECT_EQ(seek.find(key), map.find(key));
    }
  }
  const std::map<std::string, int> none;
  OrderedSeek empty(none);
  EXPECT_EQ(empty.find("k100"), none.end());
}

}  // namespace
}  // namespace veltrix_lib::sync
