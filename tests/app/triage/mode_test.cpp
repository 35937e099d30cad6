#include "app/triage/mode.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrix_lib::triage {
namespace {

TEST(TriageArgumentScan, WholeArgumentsOnceFromLeftToRight) {
  struct Case {
    std::vector<std::string> args;
    bool ui;
    std::optional<std::string> session;
  };
  const Case cases[] = {
      {{"veltrix", "--triage"}, false, std::nullopt},
      {{"veltrix", "--ui", "--triage"}, true, std::nullopt},
      {{"--ui", "--triage"}, false, std::nullopt},
      {{"veltrix", "--triage", "--session", "/s", "--ui"}, true, "/s"},
      {{"veltrix", "--session", "/a", "--session", "/b"}, false, "/b"},
      {{"veltrix", "--session", "/a", "--session"}, false, std::nullopt},
      {{"veltrix", "--session", "--ui"}, false, "--ui"},
      {{"veltrix", "--session", "--session"}, false, "--session"},
      {{"veltrix", "--session=/a", "--UI", "-ui"}, false, std::nullopt},
      {{"veltrix", "--session", ""}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const TriageArguments scanned = scan_triage_arguments(c.args);
    EXPECT_EQ(scanned.ui, c.ui);
    EXPECT_EQ(scanned.session, c.session);
  }
}

}  // namespace
}  // namespace veltrix_lib::triage
