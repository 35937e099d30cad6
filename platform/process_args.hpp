#pragma once
// The process's own argument list, argument 0 included, as the kernel recorded it.
#include <string>
#include <vector>

namespace veltrix::platform {

// Reads /proc/self/cmdline, so any part of the program can see the arguments without
// main handing them around. Empty when the file cannot be read.
std::vector<std::string> process_arguments();

}  // namespace veltrix::platform
