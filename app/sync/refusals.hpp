#pragma once
// The validation's refusals among a context's sources, by source key, as a scan judged
// them: the run, the quiet cycle and the repository guard hand them to one another.

#include <functional>
#include <map>
#include <string>

namespace veltrix_lib::sync {

using Refusals = std::map<std::string, std::string, std::less<>>;

}  // namespace veltrix_lib::sync
