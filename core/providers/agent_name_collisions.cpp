/*
 * Groups file stems by folded agent name and keeps the groups of two or more. The ordered map
 * fixes the order of the groups and sorting fixes the order within each, so the result does not
 * depend on input order.
 */
#include "core/providers/agent_name_collisions.hpp"

#include <algorithm>
#include <map>

#include "platform/unicode.hpp"

namespace veltrix::providers {

std::string agent_name_key(std::string_view name) {
  std::string key(platform::trim_white_space(name));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::vector<AgentNameCollision> agent_name_collisions(
    const std::vector<std::pair<std::string, std::string>>& agents) {
  std::map<std::string, std::vector<std::string>> stems_by_key;  // byte order of keys
  for (const auto& [stem, name] : agents) stems_by_key[agent_name_key(name)].push_back(stem);

  std::vector<AgentNameCollision> collisions;
  for (auto& [key, stems] : stems_by_key) {
    if (stems.size() < 2) continue;
    std::ranges::sort(stems);
    // Stems c, a, b under one key give winner a and others b, c.
    collisions.push_back({key, stems.front(), {stems.begin() + 1, stems.end()}});
  }
  return collisions;
}

}  // namespace veltrix::providers
