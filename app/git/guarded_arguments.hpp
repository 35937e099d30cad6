#pragma once
// The arguments every git this product starts begins with.
#include <string>
#include <vector>

namespace veltrix_lib::git {

// "-c", "core.fsmonitor=false" and then `arguments`: the setting keeps a repository's
// configuration from starting a program through any query, read-only ones included.
// `git_command` and every other start of git take their arguments through here.
std::vector<std::string> guarded_git_arguments(std::vector<std::string> arguments);

}  // namespace veltrix_lib::git
