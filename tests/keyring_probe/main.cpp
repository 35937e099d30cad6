// A program for the test of the keyring test sessions: in the session's keyring it stores
// a secret, says so, waits until the other session has stored its own under the same
// names, then reads its entry back and writes what it found.
//   veltrix-keyring-probe <service> <secret> <folder> <name> <other>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/keyring.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 6) return 2;
  const std::string service = argv[1];
  const std::string secret = argv[2];
  const fs::path folder = argv[3];
  const std::string name = argv[4];
  const std::string other = argv[5];
  if (!veltrix::testing::plant_entry(service, "probe", secret)) return 1;
  write(folder / (name + ".planted"), "");
  for (int i = 0; i < 300 && !fs::exists(folder / (other + ".planted")); ++i) std::this_thread::sleep_for(100ms);
  // Time for a daemon that watches a shared keyring file to reload it.
  std::this_thread::sleep_for(1s);
  write(folder / (name + ".result"), veltrix::testing::lookup_entry(service, "probe").value_or("(none)"));
  veltrix::testing::clear_service(service);
  return 0;
}
