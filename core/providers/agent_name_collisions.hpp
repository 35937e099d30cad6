#pragma once
// Agents whose names collide in an agent tool that keys agents by name: names are
// compared trimmed of white space and with ASCII letters folded to lowercase.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix::providers {

// The key under which an agent tool finds an agent named `name`.
std::string agent_name_key(std::string_view name);

struct AgentNameCollision {
  std::string key;
  std::string winner;               // the smallest file stem in byte order keeps the name
  std::vector<std::string> others;  // the other stems, ascending

  friend bool operator==(const AgentNameCollision&, const AgentNameCollision&) = default;
};

// The groups of two or more agents, given as (file stem, `name`) pairs, that share a
// key, in ascending byte order of the keys.
std::vector<AgentNameCollision> agent_name_collisions(
    const std::vector<std::pair<std::string, std::string>>& agents);

}  // namespace veltrix::providers
