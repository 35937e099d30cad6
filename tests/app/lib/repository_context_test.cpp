/*
 * Checks the token that names a repository context: a version 4 UUID, a slash and a decimal
 * counter that starts at 0. The tests read the token through an App, advance the context that App
 * holds and read it again; the UUID part must stay while the counter moves. Separate contexts are
 * compared by their ids.
 */
#include "app/lib/repository_context.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/lib/app.hpp"

namespace veltrix_lib::repository_context {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(RepositoryContext, TheTokenIsARandomVersionFourUuidAndTheGeneration) {
  lib::App app;
  const std::string token = current_token(app);
  // 36 characters of UUID and "/0" make 38. The check is fatal because the indexing below would
  // run past the end of a shorter text.
  ASSERT_EQ(token.size(), 38u);
  EXPECT_EQ(token.substr(36), "/0");
  for (std::size_t i = 0; i < 36; ++i) {
    SCOPED_TRACE(i);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(token[i], '-');
    } else {
      EXPECT_TRUE(is_lower_hex(token[i]));
    }
  }
  EXPECT_EQ(token[14], '4');
  // The first digit of the fourth group carries the variant, whose two top bits are 10, which
  // leaves 8, 9, a and b.
  EXPECT_NE(std::string_view("89ab").find(token[19]), std::string_view::npos);
}

TEST(RepositoryContext, StaysTheSameUntilAnActivationAdvancesIt) {
  lib::App app;
  const std::string first = current_token(app);
  EXPECT_EQ(current_token(app), first);
  context(app)->advance();
  const std::string second = current_token(app);
  EXPECT_EQ(second, first.substr(0, 36) + "/1");
  // The counter stands at 1 here, so nine more steps give "/10": it is a number that grows in
  // width, not a single digit.
  for (int i = 0; i < 9; ++i) context(app)->advance();
  EXPECT_EQ(current_token(app), first.substr(0, 36) + "/10");
}

TEST(RepositoryContext, EveryProcessStateHasItsOwnUuid) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.insert(Context().id());
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(Context("00000000-0000-4000-8000-000000000000").token(), "00000000-0000-4000-8000-000000000000/0");
}

}  // namespace
}  // namespace veltrix_lib::repository_context
