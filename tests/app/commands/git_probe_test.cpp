// The git probe through the application's command table: it asks for no context, and
// fails only when git cannot be started.
#include "app/commands/git_probe.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/test_app.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands {
namespace {

// Sends the command by name with an empty JSON object as its arguments, so the tests compare the
// answer as JSON text beside its success flag.
ipc::Answer probe(testing::TestApp& test_app) {
  return testing::call(test_app.app(), ipc::command_table(), "git_probe", "{}", {});
}

TEST(GitProbe, AnswersNullWithoutAContextWhenGitStarts) {
  testing::TestApp test_app;
  EXPECT_EQ(probe(test_app), (ipc::Answer{true, "null"}));
}

TEST(GitProbe, AnswersNullWhenGitStartsButFails) {
  veltrix::testing::TempDir bin;
  veltrix::testing::write_file(bin / "git", "#!/bin/sh\necho broken >&2\nexit 3\n");
  // Without the execute permission the script could not be started, and the test would meet the
  // failure case instead.
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  veltrix::testing::ScopedEnv env;
  env.set("PATH", bin.path().string());
  testing::TestApp test_app;
  EXPECT_EQ(probe(test_app), (ipc::Answer{true, "null"}));
}

TEST(GitProbe, FailsOnlyWhenGitCannotStart) {
  veltrix::testing::TempDir empty;
  veltrix::testing::ScopedEnv env;
  // The directory holds no files, so the search for git finds nothing to start.
  env.set("PATH", empty.path().string());
  testing::TestApp test_app;
  const ipc::Answer answer = probe(test_app);
  EXPECT_FALSE(answer.ok);
  // The answer is a JSON string, so its opening quote is part of the prefix; the reason after the
  // colon may vary.
  EXPECT_TRUE(answer.json.starts_with(R"("git is not invocable: )")) << answer.json;
}

}  // namespace
}  // namespace veltrix_lib::commands
