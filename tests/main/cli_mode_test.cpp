#include "main/cli_mode.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix_main {
namespace {

TEST(CliSwitches, ExactBytesInAnyPositionInTableOrder) {
  struct Case {
    std::vector<std::string> args;
    CliMode mode;
  };
  const Case cases[] = {
      {{"veltrix"}, CliMode::application},
      {{}, CliMode::application},
      {{"veltrix", "--selected-data-folder"}, CliMode::selected_data_folder},
      {{"veltrix", "--Selected-Data-Folder"}, CliMode::application},
      {{"veltrix", "--register-cli=x"}, CliMode::application},
      {{"veltrix", "--triage "}, CliMode::application},
      {{"veltrix", "-triage"}, CliMode::application},
      {{"veltrix", "junk", "--unregister-cli", "more"}, CliMode::unregister_cli},
      {{"veltrix", "--register-cli", "--triage"}, CliMode::triage},
      {{"veltrix", "--triage", "--register-cli"}, CliMode::triage},
      {{"veltrix", "--unregister-cli", "--register-cli"}, CliMode::register_cli},
      {{"veltrix", "--triage", "--selected-data-folder"}, CliMode::selected_data_folder},
      // Argument 0 takes part like any other.
      {{"--register-cli"}, CliMode::register_cli},
  };
  for (const auto& [args, mode] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(select_cli_mode(args), mode);
  }
}

struct ExeResult {
  int exit_code;
  std::string err;
};

ExeResult run_exe(const std::string& args) {
  const std::string command = std::string(VELTRIX_EXE) + " " + args + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WEXITSTATUS(status), out};
}

TEST(CliSwitches, ExitCodesOfTheExecutable) {
  struct Case {
    std::string args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"--Selected-Data-Folder", 0, ""},
      {"--register-cli=x", 0, ""},
      {"--triage --register-cli", 1, "veltrix: --triage is not available in this build\n"},
      {"x --unregister-cli", 1, "veltrix: --unregister-cli is not available in this build\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ExeResult run = run_exe(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace veltrix_main
