#pragma once
// An Azure DevOps Server on loopback: the hosting stand-in under the name
// `ado.example.test`, with the collection /tfs/coll/ and the repository proj/repo, and
// the clients and connections that reach it. Header only, for the suites that link the
// Azure DevOps library.
#include <chrono>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "azure_devops/client.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix::azure_devops {

// A failed result prints the text the user would see.
inline void PrintTo(const DevOpsError& error, std::ostream* out) { *out << '"' << error.display() << '"'; }

}  // namespace veltrix::azure_devops

namespace veltrix::azure_devops::testing {

namespace hosting = veltrix::testing::hosting;

inline constexpr std::string_view kRepositoryPath = "/tfs/coll/proj/_apis/git/repositories/repo";

// "ok", or the text the failure displays.
template <class T>
std::string failure_text(const std::expected<T, DevOpsError>& result) {
  return result ? "ok" : result.error().display();
}

class DevOpsStandIn {
 public:
  explicit DevOpsStandIn(hosting::Certificate certificate = hosting::Certificate::trusted) : server(certificate) {}

  // "https://ado.example.test:PORT".
  std::string base() const { return server.base(hosting::kDevOpsHost); }
  std::string clone_url() const { return base() + "/tfs/coll/proj/_git/repo"; }
  DevOpsOrigin origin() const { return *parse_devops_clone_url(clone_url()); }

  TransportSettings settings(std::chrono::milliseconds deadline = std::chrono::seconds(90)) const {
    return TransportSettings{deadline, server.network()};
  }

  DevOpsClient client(std::string_view token = "tok", std::chrono::milliseconds deadline = std::chrono::seconds(90)) const {
    return *new_devops_client(origin(), platform::SecretText(token), settings(deadline));
  }

  DevOpsConnection connection(std::string_view token = "tok") const {
    return DevOpsConnection{origin(), client(token), std::nullopt};
  }

  hosting::HostingStandIn server;
};

}  // namespace veltrix::azure_devops::testing
