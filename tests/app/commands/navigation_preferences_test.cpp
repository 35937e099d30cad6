// The preference commands through the application's command table: without and with a
// mounted clone, the argument's decoding as the dispatcher does it, the presence of
// "ui-prefs.json", recovery and an unknown profile folder.
#include "app/commands/navigation_preferences.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data_folder/boot.hpp"
#include "app/data/selection.hpp"
#include "app/saved_state/store.hpp"
#include "app/data_folder_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::commands::navigation_preferences {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
namespace selection = veltrix_lib::data_folder::selection;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Compared whole, so the object's key order counts too. It is a JSON object, not a quoted string,
// so fails() cannot build it.
const ipc::Answer kRecovery{false, R"({"kind":"repository_access","reason":"recovery"})"};

// Quotes the text without escaping it, so it must hold no double quote or backslash. The backticks
// in the decoding errors pass unchanged.
ipc::Answer fails(std::string_view text) { return ipc::Answer{false, "\"" + std::string(text) + "\""}; }

class PreferenceCommands : public testing::DataFolderTest {
 protected:
  // The assertions return from this helper alone, so a failed mount is reported but the calling
  // test still runs on.
  void mount() {
    auto clone = selection::identify_clone(root);
    ASSERT_THAT(clone, Succeeds());
    ASSERT_TRUE(app().state<selection::MountedClone>()->set(*clone));
  }
  // The preferences are spliced in as raw JSON, which lets a test send shapes that do not decode,
  // such as one without "openLog".
  ipc::Answer save_body(std::string_view preferences) {
    return send("save_navigation_preferences", R"({"preferences":)" + std::string(preferences) + "}");
  }
  fs::path navigation_file() const { return profile() / "navigation-preferences.json"; }
  fs::path ui_prefs() const { return profile() / "ui-prefs.json"; }
};

TEST_F(PreferenceCommands, WithoutAMountedClone) {
  // Without a clone a get is a success with null, while a save is a failure. Neither may leave a
  // file behind.
  EXPECT_EQ(send("get_navigation_preferences"), (ipc::Answer{true, "null"}));
  EXPECT_EQ(save_body(R"({"divider":{},"openLog":[]})"), fails("Select a data clone before saving navigation"));
  EXPECT_FALSE(fs::exists(navigation_file()));
}

TEST_F(PreferenceCommands, GetCreatesTheRecordAndSaveRoundTrips) {
  mount();
  // A mounted clone is not enough. A save is refused until a get has loaded the record, and the
  // refusal must not create the file.
  EXPECT_EQ(save_body(R"({"divider":{},"openLog":[]})"), fails("Load navigation before saving"));
  EXPECT_FALSE(fs::exists(navigation_file()));
  EXPECT_EQ(send("get_navigation_preferences"), (ipc::Answer{true, R"({"divider":{},"lastNavigated":null,"openLog":[]})"}));

  // Divider "b" comes as an array of ratio and collapsed, "a" as an object, and the keys are out
  // of order. The next get answers both as objects, "a" before "b", with the ratio 1 written as
  // 1.0.
  EXPECT_EQ(save_body(R"({"openLog":["a"],"divider":{"b":[0.5,true],"a":{"ratio":1,"collapsed":false}}})"),
            (ipc::Answer{true, "null"}));
  // Taken after the good save, so the end of the test can show that none of the refused saves
  // touched the file.
  const std::string saved = read_file(navigation_file());
  EXPECT_EQ(send("get_navigation_preferences"),
            (ipc::Answer{true, R"({"divider":{"a":{"ratio":1.0,"collapsed":false},"b":{"ratio":0.5,"collapsed":true}},)"
                               R"("lastNavigated":null,"openLog":["a"]})"}));

  // Only failures of decoding carry this prefix. The ratio -0.1 decodes well and is turned down
  // afterwards by the range check, which has a text of its own.
  const std::string prefix = "invalid args `preferences` for command `save_navigation_preferences`: ";
  EXPECT_EQ(save_body(R"({"divider":{"a":{"ratio":-0.1,"collapsed":false}},"openLog":[]})"),
            fails("Saved navigation preferences are invalid"));
  EXPECT_EQ(save_body(R"({"divider":{}})"), fails(prefix + "missing field `openLog`"));
  EXPECT_EQ(send("save_navigation_preferences", "{}"),
            fails(prefix + "command save_navigation_preferences missing required key preferences"));
  EXPECT_EQ(read_file(navigation_file()), saved);
}

TEST_F(PreferenceCommands, TheInterfaceFileIsAnsweredAlsoDuringRecovery) {
  EXPECT_EQ(send("check_ui_preferences_file"), (ipc::Answer{true, "false"}));
  struct Case {
    std::string text;
    ipc::Answer answer;
  };
  // The file's presence alone does not give true, since its content is read as well. The last case
  // must stay last, because the recovery check below relies on the unsupported version it leaves
  // on disk.
  for (const Case& c : std::initializer_list<Case>{
           {"{}", {true, "true"}},
           {R"({"prefs":{"language":"es"}})", {true, "true"}},
           {"not json", fails(saved_state::kInvalid)},
           {R"({"_veltrix_store_version":2,"prefs":{}})", fails(saved_state::kUnsupportedVersion)},
       }) {
    SCOPED_TRACE(c.text);
    write_file(ui_prefs(), c.text);
    EXPECT_EQ(send("check_ui_preferences_file"), c.answer);
  }

  mount();
  veltrix_lib::data_folder::boot::mark_boot_recovery(app());
  // The file still holds version 2. Getting that error instead of kRecovery shows that this
  // command reads the file during recovery, where the two navigation commands stop.
  EXPECT_EQ(send("check_ui_preferences_file"), fails(saved_state::kUnsupportedVersion));
  EXPECT_EQ(send("get_navigation_preferences"), kRecovery);
  EXPECT_EQ(save_body(R"({"divider":{},"openLog":[]})"), kRecovery);
}

TEST_F(PreferenceCommands, AnUnknownProfileFolderIsReported) {
  // The clone comes first because without one a get answers null and a save asks for a clone,
  // which would hide the folder error.
  mount();
  veltrix::testing::ScopedEnv unset;
  // With both variables gone there is nothing left to derive the configuration folder from.
  unset.set("XDG_CONFIG_HOME", std::nullopt);
  unset.set("HOME", std::nullopt);
  for (std::string_view command : {"check_ui_preferences_file", "get_navigation_preferences"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(send(std::string(command)), fails("Preferences folder is unavailable"));
  }
  // Nothing was loaded here, yet the answer is the missing folder and not the request to load
  // first.
  EXPECT_EQ(save_body(R"({"divider":{},"openLog":[]})"), fails("Preferences folder is unavailable"));
}

}  // namespace
}  // namespace veltrix_lib::commands::navigation_preferences
