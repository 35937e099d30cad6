#pragma once
// Wiping secret bytes before their memory is released.
#include <string>

namespace veltrix::platform {

// Overwrites the bytes of `bytes` with zeros (a write the compiler cannot drop) and
// empties it.
void wipe_bytes(std::string& bytes);

}  // namespace veltrix::platform
