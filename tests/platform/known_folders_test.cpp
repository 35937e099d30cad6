/*
 * Checks how known_folder turns HOME and the two XDG variables into the roaming, local and profile
 * folders. A table gives the three inputs and three expected results, and each row runs in its own
 * ScopedEnv. The last test checks ScopedEnv itself, on which the table relies to leave the process
 * environment as it was.
 */
#include "platform/known_folders.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/scoped_env.hpp"

namespace veltrix::platform {
namespace {

using veltrix::testing::Succeeds;
using Env = std::optional<std::string>;
constexpr auto unset = std::nullopt;

TEST(KnownFolders, XdgVariablesElseHomeFallbacks) {
  struct Case {
    const char* label;
    Env home, config, state;
    Env roaming, local, profile;  // none: not reported
  };
  // In the relative row "cfg" does not start with a slash, so it counts as unset and the result is
  // "/home/u" plus "/.config". With no usable HOME there is nothing to fall back to and the folder
  // is not reported.
  const Case cases[] = {
      {"xdg set", "/home/u", "/cfg", "/st", "/cfg", "/st", "/home/u"},
      {"xdg unset", "/home/u", unset, unset, "/home/u/.config", "/home/u/.local/state", "/home/u"},
      {"xdg empty", "/home/u", "", "", "/home/u/.config", "/home/u/.local/state", "/home/u"},
      {"xdg relative is ignored", "/home/u", "cfg", "./st", "/home/u/.config",
       "/home/u/.local/state", "/home/u"},
      {"xdg without home", unset, "/cfg", "/st", "/cfg", "/st", unset},
      {"home unset", unset, unset, unset, unset, unset, unset},
      {"home empty", "", unset, unset, unset, unset, unset},
      {"home relative", "home/u", "rel", unset, unset, unset, unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_STATE_HOME", c.state);
    // ASSERT_THAT returns from this lambda only, so a failure for one folder still lets the next
    // ones be checked.
    const auto expect = [](KnownFolder folder, const Env& wanted) {
      const auto found = known_folder(folder);
      if (wanted) {
        ASSERT_THAT(found, Succeeds());
        EXPECT_EQ(found->string(), *wanted);
      } else {
        EXPECT_FALSE(found.has_value()) << found->string();
      }
    };
    expect(KnownFolder::roaming_app_data, c.roaming);
    expect(KnownFolder::local_app_data, c.local);
    expect(KnownFolder::profile, c.profile);
  }
}

TEST(KnownFolders, ScopedEnvRestoresTheVariables) {
  // The text is copied at once, because the pointer may no longer hold once the variable changes.
  const char* before = std::getenv("HOME");
  const std::optional<std::string> saved = before ? Env(before) : unset;
  {
    testing::ScopedEnv env;
    env.set("HOME", unset);
    // Setting the same variable twice shows that the value from before the first call comes back,
    // not the unset state in between.
    env.set("HOME", "/elsewhere");
    EXPECT_EQ(known_folder(KnownFolder::profile)->string(), "/elsewhere");
  }
  const char* after = std::getenv("HOME");
  EXPECT_EQ(after ? Env(after) : unset, saved);
}

}  // namespace
}  // namespace veltrix::platform
