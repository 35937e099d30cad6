// veltrix-test-triage --triage [--session DIR] [--ui]
//
// The program's triage mode, which the test bridge hands its "--triage" command line to.
#include <string>
#include <vector>

#include "app/triage/mode.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return static_cast<int>(veltrix_lib::triage::run_triage_mode(args));
}
