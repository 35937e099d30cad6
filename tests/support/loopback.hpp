#pragma once
// The loopback address at a port, as the tests' servers listen on it and their clients
// reach it (port 0: any free one, for a bind).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace veltrix::testing {

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace veltrix::testing
