// The window scheme's rules that need no web view.
#include <gtest/gtest.h>

#include "app/shell/scheme.hpp"

namespace veltrix_lib::shell {
namespace {

TEST(IpcOriginFilter, AdmitsOnlyTheWindowsOwnOrigin) {
  struct Case {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  // The origin is compared as a whole string, so a trailing slash or capital letters are enough to
  // be refused. Browsers send "null" for an opaque origin, and a request may carry no origin at
  // all; both are refused too.
  for (auto [origin, allowed] : {Case{std::nullopt, false}, Case{"", false}, Case{"null", false},
                                 Case{"https://example.com", false}, Case{"veltrix://ipc", false},
                                 Case{"veltrix://app/", false}, Case{"VELTRIX://APP", false},
                                 Case{"veltrix://app", true}}) {
    SCOPED_TRACE(origin.value_or("(none)"));
    EXPECT_EQ(ipc_origin_allowed(origin), allowed);
  }
}

TEST(IpcAnswers, CarryTheAllowOriginOfTheWindow) {
  const HeaderList headers = ipc_answer_headers();
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>("Access-Control-Allow-Origin", "veltrix://app")),
            headers.end());
}

TEST(PagePolicy, AllowsOwnScriptsTheSplashHashAndDataImagesAndNoFrames) {
  const std::string_view hashes[] = {"'sha256-abc='"};
  AssetTable table;
  table.page_script_hashes = hashes;
  // The hash already carries its single quotes and goes into script-src unchanged. Inline styles
  // are allowed in general, but an inline script runs only if its hash is listed.
  EXPECT_EQ(content_security_policy(table),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' veltrix://ipc; frame-src 'none'");
}

TEST(AssetKeys, TheRootIsTheIndexPage) {
  EXPECT_EQ(asset_key("/"), "/index.html");
  // An empty path counts as the root. Other paths pass through unchanged, so this mapping has to
  // happen before the table lookup, which knows no "/" key.
  EXPECT_EQ(asset_key(""), "/index.html");
  EXPECT_EQ(asset_key("/assets/a.js"), "/assets/a.js");
}

}  // namespace
}  // namespace veltrix_lib::shell
