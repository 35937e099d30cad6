/*
 * Reads the kernel's NUL-separated argument block whole and cuts it into strings; a failed open
 * leaves the block empty.
 */
#include "platform/process_args.hpp"

#include <fstream>
#include <iterator>

namespace veltrix::platform {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // A last argument without a closing NUL still counts.
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace veltrix::platform
