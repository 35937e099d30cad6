// The preference commands end to end: a bridge mounted on a real git clone makes the
// clone's navigation record on the first get, hands it the global navigation of
// "ui-prefs.json", saves and reads back, and keeps answering whether "ui-prefs.json"
// exists after the clone was replaced on disk, while the navigation is refused.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data/identity_records.hpp"
#include "app/data_folder/navigation_preferences.hpp"
#include "app/saved_state/store.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace navigation = veltrix_lib::data_folder::navigation_preferences;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

constexpr std::string_view kEmpty = R"({"divider":{},"lastNavigated":null,"openLog":[]})";

class NavigationOverTheBridge : public ::testing::Test {
 protected:
  NavigationOverTheBridge() { clone = repos.published_clone({{"contexts/global/values.yaml", "slug: global\nvalues: []\n"}}); }

  void start() {
    ASSERT_TRUE(bridge.ready());
    select_data_folder(bridge, clone);
    ASSERT_TRUE(bridge.ready());
  }
  HttpReply call(std::string_view name, std::string body = "{}") {
    return bridge.command(name, std::move(body), bridge.context());
  }
  fs::path stored() const { return bridge.config_folder() / navigation::kNavigationFile; }
  fs::path ui_prefs() const { return bridge.config_folder() / navigation::kUiPrefsFile; }

  veltrix::testing::GitRepos repos;
  fs::path clone;
  BridgeProcess bridge;
};

TEST_F(NavigationOverTheBridge, TheFirstGetWritesTheRecordOnceAndSavesRoundTrip) {
  start();
  EXPECT_EQ(call("save_navigation_preferences", R"({"preferences":{"divider":{},"openLog":[]}})").body,
            R"("Load navigation before saving")");
  HttpReply first = call("get_navigation_preferences");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kEmpty);

  auto identity = veltrix_lib::data_folder::selection::inspect_clone(clone);
  ASSERT_TRUE(identity) << identity.error();
  const std::string value = veltrix::json::write_compact(veltrix::record::to_value(*identity));
  const std::string written = read_file(stored());
  auto document = veltrix::json::parse(written);
  ASSERT_TRUE(document && document->is_object()) << written;
  EXPECT_EQ(veltrix::json::write_compact(*document),
            R"({"_veltrix_store_version":1,"navigation":{"clones":{")" + navigation::encode_identity(*identity) +
                R"(":{"identity":)" + value + R"(,"preferences":)" + std::string(kEmpty) + R"(}},"legacy_claim":)" +
                value + R"(,"version":1}})");
  EXPECT_EQ(written, veltrix_lib::saved_state::write_saved_state_pretty(document->as_object()));
  EXPECT_TRUE(written.starts_with("{\n  \"_veltrix_store_version\": 1,\n  \"navigation\": {\n    \"clones\": {\n"))
      << written;

  const auto before = fs::last_write_time(stored());
  EXPECT_EQ(call("get_navigation_preferences").body, kEmpty);
  EXPECT_EQ(read_file(stored()), written);
  EXPECT_EQ(fs::last_write_time(stored()), before);

  HttpReply saved = call("save_navigation_preferences",
                         R"({"preferences":{"divider":{"z":[0.5,false],"a":{"ratio":1,"collapsed":true}},)"
                         R"("lastNavigated":"a","openLog":["z","a"]}})");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "null");
  EXPECT_EQ(call("get_navigation_preferences").body,
            R"({"divider":{"a":{"ratio":1.0,"collapsed":true},"z":{"ratio":0.5,"collapsed":false}},)"
            R"("lastNavigated":"a","openLog":["z","a"]})");
  EXPECT_EQ(call("save_navigation_preferences", R"({"preferences":{"divider":{"a":[1.0000001,true]},"openLog":[]}})").body,
            R"("Saved navigation preferences are invalid")");
}

TEST_F(NavigationOverTheBridge, TheFirstCloneReceivesTheGlobalNavigation) {
  write_file(ui_prefs(), R"({"prefs":{"language":"es","divider":{"k":{"ratio":0.25,"collapsed":true}},)"
                         R"("openLog":["k"],"lastNavigated":null}})");
  start();
  EXPECT_EQ(call("check_ui_preferences_file").body, "true");
  EXPECT_EQ(call("get_navigation_preferences").body,
            R"({"divider":{"k":{"ratio":0.25,"collapsed":true}},"lastNavigated":null,"openLog":["k"]})");
}

TEST_F(NavigationOverTheBridge, AReplacedCloneStillHasItsInterfaceFileAnswered) {
  start();
  EXPECT_EQ(call("check_ui_preferences_file").body, "false");
  write_file(ui_prefs(), R"({"prefs":{"language":"es"}})");
  fs::rename(clone, repos.root() / "moved-away");
  repos.git(repos.root(), {"init", "-q", clone.string()});

  EXPECT_EQ(call("check_ui_preferences_file").body, "true");
  const std::string refusal = R"({"kind":"repository_access","reason":"recovery"})";
  EXPECT_EQ(call("get_navigation_preferences").body, refusal);
  EXPECT_EQ(call("save_navigation_preferences", R"({"preferences":{"divider":{},"openLog":[]}})").body, refusal);
  EXPECT_FALSE(fs::exists(stored()));
}

}  // namespace
}  // namespace veltrix_bridge::testing
