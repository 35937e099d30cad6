/*
 * Passes pairs of stem and name to agent_name_collisions and expects one entry for each name that
 * several agents share.
 */
#include "core/providers/agent_name_collisions.hpp"

#include <gtest/gtest.h>

namespace veltrix::providers {
namespace {

TEST(AgentNameCollisions, GroupsByTrimmedLowercaseName) {
  const std::vector<std::pair<std::string, std::string>> agents = {
      {"reviewer-b", "reviewer"},   {"solo", "Solo"},         {"reviewer-a", "Reviewer"},
      {"z-helper", " helper\t"},    {"a-helper", "HELPER"},   {"m-helper", "helper"},
      {"umlaut", "\xC3\x84gent"},   {"umlaut-2", "\xC3\xA4gent"},  // only ASCII folds
  };
  // Entries are ordered by name and stems within them: z-helper, a-helper and m-helper give
  // a-helper first and the other two after it. A name held by one agent is left out.
  const std::vector<AgentNameCollision> expected = {
      {"helper", "a-helper", {"m-helper", "z-helper"}},
      {"reviewer", "reviewer-a", {"reviewer-b"}},
  };
  EXPECT_EQ(agent_name_collisions(agents), expected);
}

TEST(AgentNameCollisions, NoneWithoutSharedNames) {
  EXPECT_TRUE(agent_name_collisions({}).empty());
  EXPECT_TRUE(agent_name_collisions({{"a", "a"}, {"b", "b"}}).empty());
}

TEST(AgentNameCollisions, SameStemTwiceStillCollides) {
  // Agents are counted as pairs, not as distinct stems, so the repeated stem is listed.
  const std::vector<AgentNameCollision> expected = {{"x", "dup", {"dup"}}};
  EXPECT_EQ(agent_name_collisions({{"dup", "x"}, {"dup", " X "}}), expected);
}

}  // namespace
}  // namespace veltrix::providers
