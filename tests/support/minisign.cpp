#include "support/minisign.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/base64.hpp"
#include "support/started_process.hpp"

namespace veltrix::testing {
namespace {

void run_minisign(const std::vector<std::string>& arguments) {
  auto started = StartedProcess::start("/usr/bin/minisign", arguments, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(started.has_value());
  Finished finished = started->wait(std::chrono::seconds(30));
  ASSERT_EQ(finished.exit_code, 0) << finished.err;
}

}  // namespace

MinisignKey::MinisignKey() {
  run_minisign({"-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
  public_key_ = base64_encode(read_file(dir_ / "key.pub"));
}

std::string MinisignKey::sign(std::string_view package, const std::string& trusted_comment, bool legacy) const {
  const std::filesystem::path file = dir_ / "package";
  write_file(file, package);
  std::vector<std::string> arguments = {"-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(), "-t",
                                        trusted_comment};
  if (legacy) arguments.push_back("-l");
  run_minisign(arguments);
  return base64_encode(read_file(dir_ / "package.minisig"));
}

}  // namespace veltrix::testing
