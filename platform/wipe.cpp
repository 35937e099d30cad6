#include "platform/wipe.hpp"

#include <string.h>

namespace veltrix::platform {

void wipe_bytes(std::string& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace veltrix::platform
