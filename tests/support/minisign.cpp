#include "support/minisign.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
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

// minisign writes the key id in its file's comment without leading zeros, so one key in
// sixteen has a shorter file than a release key (one in 256 is short of the 152-character
// text). A test key is made again until its id has all sixteen digits.
MinisignKey::MinisignKey() {
  constexpr std::string_view kComment = "untrusted comment: minisign public key ";
  constexpr std::size_t kKeyIdDigits = 16;
  for (int attempt = 0; attempt < 50; ++attempt) {
    run_minisign({"-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
    if (::testing::Test::HasFatalFailure()) return;
    const std::string file = read_file(dir_ / "key.pub");
    const std::size_t line_end = file.find('\n');
    if (file.starts_with(kComment) && line_end == kComment.size() + kKeyIdDigits) {
      public_key_ = base64_encode(file);
      return;
    }
  }
  ADD_FAILURE() << "minisign made no key with a sixteen-digit key id";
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
