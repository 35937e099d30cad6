#pragma once
// The description of one command among those `collect_command_types` gave.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/command.hpp"

namespace veltrix_lib::ipc::testing {

inline const CommandDescription& described(const std::vector<CommandDescription>& commands, std::string_view name) {
  auto found = std::ranges::find(commands, name, &CommandDescription::name);
  if (found == commands.end()) throw std::logic_error("no description of " + std::string(name));
  return *found;
}

}  // namespace veltrix_lib::ipc::testing
