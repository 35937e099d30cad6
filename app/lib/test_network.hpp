#pragma once
// The loopback network that the test bridge or a test placed in the application, which
// every outgoing client asks for; the product never places one.
#include <optional>

#include "app/lib/app.hpp"
#include "platform/http.hpp"

namespace veltrix_lib::lib {

inline std::optional<veltrix::platform::http::TestNetwork> placed_test_network(App& app) {
  if (auto placed = app.state<veltrix::platform::http::TestNetwork>()) return *placed;
  return std::nullopt;
}

}  // namespace veltrix_lib::lib
