// The page's key-value stores on real files in a temporary profile folder.
#include <gtest/gtest.h>

#include "app/saved_state/store.hpp"
#include "app/shell/store.hpp"
#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::shell {
namespace {

using veltrix::testing::Succeeds;
using veltrix::json::Value;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

TEST(KeyValueStore, NoFileIsAnEmptyStoreThatSavesWhatWasSet) {
  TempDir profile;
  KeyValueStores stores(profile.path());
  // A missing file is not an error: load succeeds with an empty store, and a missing key then
  // reads as null.
  ASSERT_TRUE(stores.load("ui-prefs.json").has_value());
  EXPECT_EQ(stores.keys("ui-prefs.json").value(), std::vector<std::string>{});
  EXPECT_EQ(stores.get("ui-prefs.json", "prefs").value(), Value(nullptr));
  ASSERT_TRUE(stores.set("ui-prefs.json", "prefs", Value("es")).has_value());
  ASSERT_TRUE(stores.set("ui-prefs.json", "b", Value(true)).has_value());
  // The keys come back sorted, not in the order they were set: "prefs" was set first. The saved
  // file has the same order.
  EXPECT_EQ(stores.keys("ui-prefs.json").value(), (std::vector<std::string>{"b", "prefs"}));
  EXPECT_FALSE(std::filesystem::exists(profile / "ui-prefs.json"));  // nothing written before save
  ASSERT_TRUE(stores.save("ui-prefs.json").has_value());
  EXPECT_EQ(read_file(profile / "ui-prefs.json"), "{\n  \"b\": true,\n  \"prefs\": \"es\"\n}");

  // Reads the file with the saved-state reader to show that the formats agree. The result has two
  // layers: the read can fail, and a read that succeeds can still hold no object, so both are
  // checked before use.
  auto read_back = saved_state::read_saved_state_object(profile / "ui-prefs.json");
  ASSERT_THAT(read_back, Succeeds());
  ASSERT_TRUE(read_back->has_value());
  EXPECT_EQ(*(*read_back)->find("prefs"), Value("es"));
  // A page store must not gain the version key that this reader's other files may carry.
  EXPECT_FALSE((*read_back)->contains(saved_state::kStoreVersionKey));
}

TEST(KeyValueStore, AFileThatDoesNotDecodeFailsItsLoadAndIsNeverOverwritten) {
  struct Case {
    std::string_view name;
    std::string_view content;
    std::string_view reason;
  };
  // `reason` is only a part of the expected error. The three bytes of a byte order mark are
  // rejected at the very first column, and a file of zero bytes fails as well, although a missing
  // file loads as an empty store.
  for (auto [name, content, reason] : {Case{"array", "[1]", "not a JSON object"},
                                       Case{"text", "\"x\"", "not a JSON object"},
                                       Case{"bom", "\xEF\xBB\xBF{}", "line 1 column 1"},
                                       Case{"cut", "{\"a\":", "line 1"},
                                       Case{"empty", "", "line 1"}}) {
    SCOPED_TRACE(name);
    TempDir profile;
    write_file(profile / "ui-prefs.json", content);
    KeyValueStores stores(profile.path());
    auto loaded = stores.load("ui-prefs.json");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().starts_with("store ui-prefs.json: ")) << loaded.error();
    EXPECT_NE(loaded.error().find(reason), std::string::npos) << loaded.error();
    EXPECT_FALSE(stores.reload("ui-prefs.json").has_value());
    // After a failed load the store does not count as loaded, so set and save are both refused.
    // This keeps an almost empty object from replacing a file the user might still repair. Both
    // calls run while the list is built, before the first check.
    for (auto failed : {stores.set("ui-prefs.json", "a", Value(true)), stores.save("ui-prefs.json")}) {
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error(), "store ui-prefs.json is not loaded");
    }
    EXPECT_THAT(stores.get("ui-prefs.json", "a"), FailsWith("store ui-prefs.json is not loaded"));
    EXPECT_THAT(stores.keys("ui-prefs.json"), FailsWith("store ui-prefs.json is not loaded"));
    EXPECT_EQ(read_file(profile / "ui-prefs.json"), content);
  }
}

TEST(KeyValueStore, ARepeatedKeyKeepsItsLastValue) {
  TempDir profile;
  write_file(profile / "ui-prefs.json", R"({"prefs": 1, "prefs": "last"})");
  KeyValueStores stores(profile.path());
  ASSERT_TRUE(stores.load("ui-prefs.json").has_value());
  EXPECT_EQ(stores.get("ui-prefs.json", "prefs").value(), Value("last"));
}

TEST(KeyValueStore, LoadKeepsTheObjectInMemoryAndReloadReadsTheFileAgain) {
  TempDir profile;
  write_file(profile / "ui-prefs.json", R"({"prefs": "disk"})");
  KeyValueStores stores(profile.path());
  ASSERT_TRUE(stores.load("ui-prefs.json").has_value());
  ASSERT_TRUE(stores.set("ui-prefs.json", "prefs", Value("memory")).has_value());
  // A second load of a loaded store does nothing to it, so the unsaved "memory" survives. Only
  // reload goes back to the file, and it drops unsaved changes.
  ASSERT_TRUE(stores.load("ui-prefs.json").has_value());
  EXPECT_EQ(stores.get("ui-prefs.json", "prefs").value(), Value("memory"));
  ASSERT_TRUE(stores.reload("ui-prefs.json").has_value());
  EXPECT_EQ(stores.get("ui-prefs.json", "prefs").value(), Value("disk"));
}

TEST(KeyValueStore, OnlyAPlainJsonNameInTheProfileFolderIsAStore) {
  TempDir profile;
  KeyValueStores stores(profile.path());
  // The list covers paths with a separator, names starting with a dot, a wrong or extra ending,
  // the empty name, a backslash and a control character.
  for (std::string_view path : {"../ui-prefs.json", "sub/ui-prefs.json", "/tmp/ui-prefs.json", ".json", ".hidden.json",
                                "ui-prefs.txt", "ui-prefs.json.bak", "", "..", "a\\b.json", "ui\nprefs.json"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(is_plain_store_name(path));
    auto loaded = stores.load(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "store " + std::string(path) + " is not a plain .json name");
  }
  EXPECT_TRUE(is_plain_store_name("ui-prefs.json"));
  // None of the refused loads may leave a file or folder behind.
  EXPECT_TRUE(std::filesystem::is_empty(profile.path()));
}

}  // namespace
}  // namespace veltrix_lib::shell
