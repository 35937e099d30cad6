// The per-clone navigation preferences on real folders: the clone key, the checks of
// the stored file, the one-time claim of the global navigation, loads racing for a
// new clone, saves, the members a later version added, and the reading of
// "ui-prefs.json".
#include "app/data_folder/navigation_preferences.hpp"

#include <cmath>
#include <filesystem>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/identity_records.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::navigation_preferences {
namespace {

namespace fs = std::filesystem;
namespace json = veltrix::json;
using selection::BoundClone;
using selection::CloneIdentity;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

using Loaded = std::expected<NavigationPreferencesDto, std::string>;
using Saved = std::expected<void, std::string>;

constexpr std::string_view kReplaced = "The saved data clone was replaced";
constexpr std::string_view kUnverified = "Could not verify the physical data clone";
constexpr std::string_view kInvalidPreferences = "Saved navigation preferences are invalid";

// Both helpers build the same kind of error but return different types, so a comparison picks the
// overload of shown that belongs to a load or to a save.
Loaded failed(std::string_view text) { return std::unexpected(std::string(text)); }
Saved refused(std::string_view text) { return std::unexpected(std::string(text)); }

// Results as text, so that a failing comparison shows both sides.
std::string shown(const Loaded& r) { return r ? "ok " + veltrix::record::debug_text(*r) : "error " + r.error(); }
std::string shown(const Saved& r) { return r ? "ok" : "error " + r.error(); }
// A false answer and an error print differently, so a file that is absent cannot pass for one that
// could not be read.
std::string shown(const std::expected<bool, std::string>& r) {
  return r ? (*r ? "ok true" : "ok false") : "error " + r.error();
}

// The defaults describe a record nobody has navigated in yet: no last entry and an empty log. A
// test names just the parts it cares about.
NavigationPreferencesDto preferences(std::map<std::string, NavigationDividerDto> divider,
                                     std::optional<std::string> last = std::nullopt,
                                     std::vector<std::string> log = {}) {
  return NavigationPreferencesDto{std::move(divider), std::move(last), std::move(log)};
}

// An invented identity, not taken from a folder on disk. It serves as a foreign key for an entry
// and as a claim that matches no stored clone.
const CloneIdentity kElsewhere{1, {7, {3}, 9}, {7, {4}, 9}};

// A file that does not parse to an object is reported with its text and replaced by an empty
// object, so the test goes on to its later checks instead of reading through an empty result.
json::Value parsed_file(const fs::path& file) {
  auto value = json::parse(read_file(file));
  EXPECT_TRUE(value && value->is_object()) << read_file(file);
  return value ? *value : json::Value(json::Object{});
}

// The returned reference points into the value passed in, so that value has to outlive it. A
// missing member is reported together with the JSON searched, and the static null stands in for it
// because a local one would be gone after the return.
const json::Value& at(const json::Value& value, std::string_view key) {
  static const json::Value none;
  if (!value.is_object() || !value.as_object().contains(key)) {
    ADD_FAILURE() << "no member " << key << " in " << json::write_compact(value);
    return none;
  }
  return *value.as_object().find(key);
}

// Two folders that hold nothing but an empty .git directory, next to a profile folder without
// files. The folders have to exist before bound looks at them, because an identity is read from
// the disk.
class NavigationPreferences : public ::testing::Test {
 protected:
  NavigationPreferences() {
    fs::create_directories(dir / "clone" / ".git");
    fs::create_directories(dir / "second" / ".git");
    fs::create_directories(profile);
    clone = bound(dir / "clone");
    second = bound(dir / "second");
  }

  // The error text is streamed only when the expectation fails, so error() is not reached on a
  // good result. The fallback to a default identity lets the constructor finish, with the failure
  // already recorded.
  static BoundClone bound(const fs::path& path) {
    auto identity = selection::inspect_clone(path);
    EXPECT_TRUE(identity) << identity.error();
    return BoundClone{path, identity.value_or(CloneIdentity{})};
  }

  fs::path file() const { return profile / kNavigationFile; }
  fs::path ui_prefs() const { return profile / kUiPrefsFile; }

  // A clone's entry of the stored file, in its compact form.
  static std::string entry(const CloneIdentity& identity, std::string_view stored = R"({"divider":{},"openLog":[]})") {
    // The default preferences leave out lastNavigated, so the fault cases built with it differ
    // from a usable entry just in the part they mean to break.
    return R"({"identity":)" + veltrix::record::to_json_text(identity) + R"(,"preferences":)" + std::string(stored) +
           "}";
  }
  static std::string document(std::string_view navigation) {
    return R"({"_veltrix_store_version":1,"navigation":)" + std::string(navigation) + "}";
  }

  veltrix::testing::TempDir dir;
  // Members are initialised in the order of their declaration: dir has to stand above profile,
  // whose initialiser uses it.
  fs::path profile = dir / "profile";
  BoundClone clone;
  BoundClone second;
};

TEST(CloneKey, IsTheHashOfTheCompactTextInDeclarationOrder) {
  // The two creation times differ by 1 at a size where neighbouring doubles are 16 apart. Both
  // would come out equal if an integer passed through a double on its way to the text.
  const CloneIdentity identity{1,
                               {66306, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 133000000000000000},
                               {66306, {17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, 133000000000000001}};
  // The text is pinned apart from the hash, so a failure tells a changed serialisation from a
  // changed hash. Either change would give existing records new keys, and a load would no longer
  // find them.
  EXPECT_EQ(veltrix::record::to_json_text(identity),
            R"({"version":1,"root":{"volume":66306,"file_id":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16],)"
            R"("created":133000000000000000},"git":{"volume":66306,"file_id":[17,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255],)"
            R"("created":133000000000000001}})");
  EXPECT_EQ(encode_identity(identity), "0deb885f120b9240b336cb5e9a338eb6a1688915ec9c95b36cf2714168a7f277");
}

TEST_F(NavigationPreferences, TheFirstLoadWithoutFilesMakesTheRecordAndTheClaim) {
  EXPECT_EQ(shown(load(profile, clone)), shown(Loaded(NavigationPreferencesDto{})));
  const std::string written = read_file(file());
  const json::Value stored = parsed_file(file());
  // A first load stores the defaults at once, with lastNavigated as an explicit null, and names
  // the same clone as the claimant even though there was no global navigation to take over.
  EXPECT_EQ(json::write_compact(stored),
            R"({"_veltrix_store_version":1,"navigation":{"clones":{")" + encode_identity(clone.identity) +
                R"(":{"identity":)" + json::write_compact(veltrix::record::to_value(clone.identity)) +
                R"(,"preferences":{"divider":{},"lastNavigated":null,"openLog":[]}}},"legacy_claim":)" +
                json::write_compact(veltrix::record::to_value(clone.identity)) + R"(,"version":1}})");
  // Parsing the file and printing it again with the store's pretty writer has to give the same
  // bytes, which pins the layout as well as the content.
  EXPECT_EQ(written, saved_state::write_saved_state_pretty(stored.as_object()));

  const auto before = fs::last_write_time(file());
  EXPECT_EQ(shown(load(profile, clone)), shown(Loaded(NavigationPreferencesDto{})));
  EXPECT_EQ(read_file(file()), written);
  // Equal bytes alone would also hold after a rewrite with the same content; the unchanged time
  // shows that a second load does not write.
  EXPECT_EQ(fs::last_write_time(file()), before);
}

TEST_F(NavigationPreferences, TheGlobalNavigationGoesToTheFirstCloneOnly) {
  // The global file carries more than navigation: language, theme, split and the extra member of
  // the divider are passed over, and the null lastNavigated becomes an empty optional.
  write_file(ui_prefs(), R"({"prefs":{"language":"es","theme":"dark","split":0.7,"lastNavigated":null,)"
                         R"("divider":{"k":{"ratio":0.25,"collapsed":true,"extra":1}},"openLog":["k"]}})");
  const NavigationPreferencesDto global = preferences({{"k", {0.25, true}}}, std::nullopt, {"k"});
  EXPECT_EQ(shown(load(profile, clone)), shown(Loaded(global)));

  // Never read again once claimed: a broken file no longer matters.
  write_file(ui_prefs(), "not json");
  // The second clone gets the defaults because the claim is already taken, while the first one is
  // answered from its own record. Neither result could come from the text now in the interface
  // file.
  EXPECT_EQ(shown(load(profile, second)), shown(Loaded(NavigationPreferencesDto{})));
  EXPECT_EQ(shown(load(profile, clone)), shown(Loaded(global)));
  // Held by value on purpose: the parsed document is a temporary that ends with this statement,
  // and a reference into it would dangle on the next line.
  const json::Value navigation = at(parsed_file(file()), "navigation");
  EXPECT_EQ(at(navigation, "clones").as_object().size(), 2u);
  EXPECT_EQ(at(navigation, "legacy_claim"), veltrix::record::to_value(clone.identity));
}

TEST_F(NavigationPreferences, AFailingClaimWritesNothing) {
  struct Case {
    std::string ui_prefs;
    std::string_view text;
  };
  // The first text has prefs without divider and openLog, the second has members but no prefs, the
  // third a ratio above 1. The last two fail already as store files, before their navigation is
  // looked at.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"prefs":{"language":"es"}})", "Saved global navigation is invalid"},
           {R"({"language":"es"})", "Saved global preferences are invalid"},
           {R"({"prefs":{"divider":{"k":{"ratio":1.5,"collapsed":false}},"openLog":[]}})", kInvalidPreferences},
           {"[1]", saved_state::kInvalid},
           {R"({"_veltrix_store_version":2})", saved_state::kUnsupportedVersion},
       }) {
    SCOPED_TRACE(c.ui_prefs);
    write_file(ui_prefs(), c.ui_prefs);
    EXPECT_EQ(shown(load(profile, clone)), shown(failed(c.text)));
    // No record may remain from a failed claim, or a later load would find the claim taken and
    // never import the global navigation. It also gives the next case its clean start.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_file(ui_prefs()), c.ui_prefs);
  }
}

TEST_F(NavigationPreferences, LoadsRacingForANewCloneMakeOneRecordAndOneClaim) {
  write_file(ui_prefs(), R"({"prefs":{"divider":{},"openLog":["a","b"]}})");
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // The vector has its full size before a thread starts, so each thread writes its own element
  // without a lock and without a reallocation. The initial text would expose a slot that was never
  // filled.
  std::vector<Loaded> results(kThreads, failed("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = load(profile, clone);
    });
  }
  for (std::thread& t : threads) t.join();
  // The threads that lose the race must answer with the imported log too, not with the defaults a
  // clone gets once the claim is taken.
  for (const Loaded& result : results) EXPECT_EQ(shown(result), shown(Loaded(preferences({}, std::nullopt, {"a", "b"}))));
  const json::Value navigation = at(parsed_file(file()), "navigation");
  EXPECT_EQ(at(navigation, "clones").as_object().size(), 1u);
  EXPECT_EQ(at(navigation, "legacy_claim"), veltrix::record::to_value(clone.identity));
}

TEST_F(NavigationPreferences, AReplacedOrRemovedCloneIsRefusedBeforeAnyWrite) {
  // The path exists but carries the identity of the other folder, as if a different clone had been
  // put in its place. This gives the text for a replaced clone; a path that is gone gives the one
  // for an unverified clone below.
  const BoundClone replaced{clone.path, second.identity};
  const NavigationPreferencesDto any = preferences({{"k", {0.5, false}}});
  EXPECT_EQ(shown(load(profile, replaced)), shown(failed(kReplaced)));
  EXPECT_EQ(shown(save(profile, replaced, any)), shown(refused(kReplaced)));
  EXPECT_FALSE(fs::exists(file()));

  // A record has to exist first, so that the refusals after the removal can be compared with bytes
  // already on disk.
  ASSERT_TRUE(load(profile, clone));
  const std::string written = read_file(file());
  fs::remove_all(clone.path);
  EXPECT_EQ(shown(load(profile, clone)), shown(failed(kUnverified)));
  EXPECT_EQ(shown(save(profile, clone, any)), shown(refused(kUnverified)));
  EXPECT_EQ(read_file(file()), written);
}

TEST_F(NavigationPreferences, SavesReplaceTheThreeFieldsOfAnExistingRecordOnly) {
  // The keys are given out of order and come out as a, b, c, since the map sorts them. The ratios
  // sit on both limits of the range, and negative zero counts as inside it.
  const NavigationPreferencesDto wanted =
      preferences({{"b", {1.0, true}}, {"a", {0.0, false}}, {"c", {-0.0, false}}}, "a", {"b", "a"});
  EXPECT_EQ(shown(save(profile, clone, wanted)), shown(refused("Load navigation before saving")));
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(load(profile, clone));
  ASSERT_EQ(shown(save(profile, clone, wanted)), shown(Saved()));
  EXPECT_EQ(shown(load(profile, clone)), shown(Loaded(wanted)));
  const std::string text = read_file(file());
  // The literal includes the line breaks and the indentation of the stored file, so re-indenting
  // it here breaks the match. Whole ratios keep their fraction and negative zero its sign.
  EXPECT_NE(text.find(R"("a": {
              "collapsed": false,
              "ratio": 0.0
            },
            "b": {
              "collapsed": true,
              "ratio": 1.0
            },
            "c": {
              "collapsed": false,
              "ratio": -0.0
            })"),
            std::string::npos)
      << text;

  // Two values just outside 0 to 1, then infinity and NaN. NaN is neither below 0 nor above 1, so
  // a check has to ask whether a ratio lies inside the range.
  for (double ratio : {1.0000001, -0.1, std::numeric_limits<double>::infinity(), std::nan("")}) {
    SCOPED_TRACE(ratio);
    // One bad divider refuses the whole save: the valid one next to it is not written either.
    EXPECT_EQ(shown(save(profile, clone, preferences({{"ok", {0.5, false}}, {"bad", {ratio, false}}}))),
              shown(refused(kInvalidPreferences)));
    EXPECT_EQ(read_file(file()), text);
  }
  // A save never claims: the second clone still has no record.
  EXPECT_EQ(shown(save(profile, second, wanted)), shown(refused("Load navigation before saving")));
  EXPECT_EQ(read_file(file()), text);
}

TEST_F(NavigationPreferences, MembersALaterVersionAddedSurviveASave) {
  const std::string key = encode_identity(clone.identity);
  // Each level of the file gets a member this code does not know: top in the document, note in the
  // navigation, pinned in the entry, theme in the preferences and width in a divider.
  write_file(file(), R"({"_veltrix_store_version":1,"top":[1,2],"navigation":{"version":1,"note":"n","legacy_claim":)" +
                         veltrix::record::to_json_text(clone.identity) + R"(,"clones":{")" + key +
                         R"(":{"pinned":true,"identity":)" + veltrix::record::to_json_text(clone.identity) +
                         R"(,"preferences":{"theme":{"x":null},"divider":{"k":{"ratio":0.5,"collapsed":true,)"
                         R"("width":3}},"openLog":["k"]}}}}})");
  ASSERT_EQ(shown(load(profile, clone)), shown(Loaded(preferences({{"k", {0.5, true}}}, std::nullopt, {"k"}))));
  ASSERT_EQ(shown(save(profile, clone, preferences({{"k", {0.75, false}}}, "k", {}))), shown(Saved()));

  const json::Value stored = parsed_file(file());
  EXPECT_EQ(json::write_compact(at(stored, "top")), "[1,2]");
  // A reference is enough here because stored lives to the end of the test.
  const json::Value& navigation = at(stored, "navigation");
  EXPECT_EQ(json::write_compact(at(navigation, "note")), R"("n")");
  const json::Value& entry = at(at(navigation, "clones"), key);
  EXPECT_EQ(json::write_compact(at(entry, "pinned")), "true");
  // The three known fields are replaced whole: the divider goes from 0.5 and collapsed to 0.75 and
  // open and loses its width, and the log becomes empty. Theme stays because it lies beside those
  // fields, not inside one.
  EXPECT_EQ(json::write_compact(at(entry, "preferences")),
            R"({"divider":{"k":{"collapsed":false,"ratio":0.75}},"lastNavigated":"k","openLog":[],"theme":{"x":null}})");
}

TEST_F(NavigationPreferences, EveryFaultOfTheStoredFileIsReportedAndTheFileKept) {
  const std::string key = encode_identity(clone.identity);
  const std::string mine = veltrix::record::to_json_text(clone.identity);
  // The entry for this identity is stored under the key computed from it, so the key check passes
  // and the identity's own version is what gets refused.
  CloneIdentity newer = clone.identity;
  newer.version = 2;
  struct Case {
    std::string name;
    std::string text;
    std::string_view failure;
  };
  // Each text breaks one rule and, where it has entries, keeps the others. A document of version 2
  // is reported as such even without clones, so the version is judged before the rest of the
  // shape; 1.0 does not count as the integer 1.
  const Case cases[] = {
      {"version 2", document(R"({"version":2})"), "Saved navigation requires a different Veltrix version"},
      {"version 2 with clones", document(R"({"version":2,"clones":{}})"),
       "Saved navigation requires a different Veltrix version"},
      {"version as text", document(R"({"version":"1","clones":{}})"), saved_state::kInvalid},
      {"version as a fraction", document(R"({"version":1.0,"clones":{}})"), saved_state::kInvalid},
      {"clones as an array", document(R"({"version":1,"clones":[]})"), saved_state::kInvalid},
      {"navigation as an array", document(R"([1,null,{}])"), saved_state::kInvalid},
      {"no clones", document(R"({"version":1})"), saved_state::kInvalid},
      {"no navigation", R"({"_veltrix_store_version":1,"other":{}})", saved_state::kMissingRecord},
      {"an entry under a wrong key",
       document(R"({"version":1,"legacy_claim":)" + mine + R"(,"clones":{")" + encode_identity(kElsewhere) +
                R"(":)" + entry(clone.identity) + "}}"),
       "Saved navigation belongs to another clone"},
      {"an identity of version 2",
       document(R"({"version":1,"legacy_claim":)" + mine + R"(,"clones":{")" + encode_identity(newer) + R"(":)" +
                entry(newer) + "}}"),
       "Saved navigation identity requires a different Veltrix version"},
      {"clones without a claim", document(R"({"version":1,"clones":{")" + key + R"(":)" + entry(clone.identity) + "}}"),
       "Saved navigation claim is missing"},
      {"a claim that names no clone",
       document(R"({"version":1,"legacy_claim":)" + veltrix::record::to_json_text(kElsewhere) + R"(,"clones":{")" +
                key + R"(":)" + entry(clone.identity) + "}}"),
       "Saved navigation claim is incomplete"},
      {"a claim without clones", document(R"({"version":1,"legacy_claim":)" + mine + R"(,"clones":{}})"),
       "Saved navigation claim is incomplete"},
      {"a stored ratio of 2",
       document(R"({"version":1,"legacy_claim":)" + mine + R"(,"clones":{")" + key + R"(":)" +
                entry(clone.identity, R"({"divider":{"k":{"ratio":2,"collapsed":false}},"openLog":[]})") + "}}"),
       kInvalidPreferences},
      {"an entry that is not an object",
       document(R"({"version":1,"legacy_claim":)" + mine + R"(,"clones":{")" + key + R"(":[]}})"), saved_state::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.text);
    const auto before = fs::last_write_time(file());
    // The result is dereferenced unchecked, so a text in the table must still read as a store
    // object. JSON that does not parse or another store version cannot be added as a case here.
    EXPECT_THAT(check_claim(*saved_state::read_saved_state_object(file())), FailsWith(c.failure));
    EXPECT_EQ(shown(load(profile, clone)), shown(failed(c.failure)));
    // The defaults would be valid to save, so the refusal comes from the stored file. A save must
    // not repair a damaged file by writing over it.
    EXPECT_EQ(shown(save(profile, clone, NavigationPreferencesDto{})), shown(refused(c.failure)));
    EXPECT_EQ(read_file(file()), c.text);
    EXPECT_EQ(fs::last_write_time(file()), before);
  }
}

TEST_F(NavigationPreferences, TheInterfaceFileIsReadStrictly) {
  using Present = std::expected<bool, std::string>;
  // Without a file the answer is false and the defaults, not an error, which is what lets a first
  // load succeed in a new profile.
  EXPECT_EQ(shown(ui_prefs_present(profile)), shown(Present(false)));
  EXPECT_EQ(shown(load_ui_prefs(profile)), shown(Loaded(NavigationPreferencesDto{})));
  struct Case {
    std::string text;
    Present present;
    Loaded global;
  };
  // Presence depends just on the file being readable as a store object, so it is true even where
  // the navigation inside is refused. An empty object gives the defaults, and a divider written as
  // the array [1,false] reads as ratio 1.0, not collapsed.
  const Case cases[] = {
      {"{}", true, NavigationPreferencesDto{}},
      {R"({"prefs":{"language":"es"}})", true, failed("Saved global navigation is invalid")},
      {R"({"prefs":{"divider":{},"openLog":"k"}})", true, failed("Saved global navigation is invalid")},
      {R"({"prefs":"x"})", true, failed("Saved global navigation is invalid")},
      {R"({"language":"es"})", true, failed("Saved global preferences are invalid")},
      {R"({"_veltrix_store_version":1,"prefs":{"divider":{"k":[1,false]},"lastNavigated":"k","openLog":[]}})", true,
       preferences({{"k", {1.0, false}}}, "k")},
      {"not json", std::unexpected(std::string(saved_state::kInvalid)), failed(saved_state::kInvalid)},
      {R"({"_veltrix_store_version":2})", std::unexpected(std::string(saved_state::kUnsupportedVersion)),
       failed(saved_state::kUnsupportedVersion)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(ui_prefs(), c.text);
    EXPECT_EQ(shown(ui_prefs_present(profile)), shown(c.present));
    EXPECT_EQ(shown(load_ui_prefs(profile)), shown(c.global));
  }
}

}  // namespace
}  // namespace veltrix_lib::data_folder::navigation_preferences
