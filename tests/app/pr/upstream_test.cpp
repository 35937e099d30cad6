// How a hosted file's bytes reach the diff editor: UTF-8 without a NUL is text, anything
// else a binary placeholder with its size; empty is empty text.
#include "app/pr/upstream.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix_lib::pr::upstream {
namespace {

using ipc::dto::pr::UpstreamFileDto;

TEST(TextOrBinary, NulOrInvalidUtf8IsBinaryAndEmptyIsText) {
  struct Case {
    std::string bytes;
    UpstreamFileDto expected;
  };
  const std::vector<Case> cases{
      {"", {std::string(), false, 0}},
      {"plain\n", {std::string("plain\n"), false, 6}},
      {"caf\xC3\xA9", {std::string("caf\xC3\xA9"), false, 5}},
      {std::string("\0", 1), {std::nullopt, true, 1}},
      {std::string("a long text with one \0 in the middle of it", 43), {std::nullopt, true, 43}},
      {"caf\xE9", {std::nullopt, true, 4}},
      {"\xED\xA0\x80", {std::nullopt, true, 3}},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(text_or_binary(c.bytes), c.expected) << c.bytes.size();
}

}  // namespace
}  // namespace veltrix_lib::pr::upstream
