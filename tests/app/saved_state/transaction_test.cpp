/*
 * Checks that changing a saved-state file either replaces it as a whole or leaves it as it was. An
 * update reads the file, passes the parsed object to a change callback, copies legacy content
 * aside, looks at the file a second time and then replaces it. The tests play the other writer
 * from inside the callbacks, which run between the two looks. The form in pieces takes a text
 * writer instead of an object and can bypass the change for a file the caller recognises. Updates
 * in one process share a lock that an exception breaks for good, so that case runs in a child
 * process.
 */
#include "app/saved_state/transaction.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/saved_state/atomic_write.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::saved_state {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::FailsWith;
using veltrix::json::Value;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Sets "mine" to 1 and keeps everything else.
std::expected<StoreObject, std::string> set_mine(std::optional<StoreObject> current) {
  // A missing file counts as an empty object. This change never refuses, so a failure in a test
  // that uses it comes from the update itself.
  StoreObject next = current.value_or(StoreObject{});
  next.insert_or_assign("mine", Value::from_u64(1));
  return next;
}

// Every name in `dir`, sorted, for checking that nothing was added or removed.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // Directory iteration has no fixed order, hence the sort. It does not descend, so files inside
  // subfolders are not listed.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UpdateSavedState, EveryFailureTextLeavesTheFileAsItWas) {
  using Layout = std::function<void(const fs::path& dir, const fs::path& file)>;
  struct Case {
    const char* label;
    std::string file_name;
    Layout make;  // lays out the fixture before the transaction
    std::string expected;
    // Done to the file by someone else while the change runs.
    std::function<void(const fs::path& file)> meanwhile = {};
    // The change's own refusal.
    std::optional<std::string> refusal = std::nullopt;
  };
  const auto content = [](std::string text) -> Layout {
    // `text` is captured by value because the layout is called long after `content` has returned.
    return [text](const fs::path&, const fs::path& file) { write_file(file, text); };
  };
  const Layout nothing = [](const fs::path&, const fs::path&) {};
  const std::string invalid = "Saved state is invalid; its original file was preserved";
  const std::string other_version = "Saved state requires a different Veltrix version";
  const std::string changed = "Saved state changed during the operation; reload before retrying";
  const std::string current = "{\"_veltrix_store_version\": 1}";
  // 250 bytes fit a file name; with ".legacy-v0" or ".vx-tmp-…" they do not.
  const std::string long_name(250, 's');
  // The rows follow the update's steps: reading and judging the content, making the parent folder,
  // the second look, the legacy copy, the temporary file, and last the change's own refusal. Each
  // fixture is meant to pass the steps that come before the one it tests.
  const std::vector<Case> cases = {
      {"byte-order mark", "state.json", content("\xEF\xBB\xBF{}"), invalid},
      {"array", "state.json", content("[]"), invalid},
      {"empty file", "state.json", content(""), invalid},
      {"version as text", "state.json", content(R"({"_veltrix_store_version": "1"})"), invalid},
      {"version 1.0", "state.json", content(R"({"_veltrix_store_version": 1.0})"), invalid},
      {"version -1", "state.json", content(R"({"_veltrix_store_version": -1})"), invalid},
      {"version 0", "state.json", content(R"({"_veltrix_store_version": 0})"), other_version},
      {"version 2", "state.json", content(R"({"_veltrix_store_version": 2, "x": 1})"), other_version},
      {"a folder where the file should be", "state.json",
       [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
       "Could not read saved state"},
      {"a dangling parent link", "profile/state.json",
       [](const fs::path& dir, const fs::path&) { fs::create_symlink(dir / "gone", dir / "profile"); },
       "Could not create the saved-state folder"},
      {"the file changed between the two reads", "state.json", content(current), changed,
       [&](const fs::path& file) { write_file(file, current + " "); }},
      {"a file appeared between the two reads", "state.json", nothing, changed,
       [](const fs::path& file) { write_file(file, "{}"); }},
      {"the file vanished between the two reads", "state.json", content(current), changed,
       [](const fs::path& file) { fs::remove(file); }},
      {"a differing legacy copy", "state.json",
       [](const fs::path& dir, const fs::path& file) {
         // The content has no version key, so a legacy copy is due, but its name is already taken
         // by a copy holding 0 instead of 1. The update must neither overwrite that copy nor go on
         // without one.
         write_file(file, "{\"old\": 1}");
         write_file(dir / "state.json.legacy-v0", "{\"old\": 0}");
       },
       "The previous-state recovery copy needs review"},
      {"a legacy copy that cannot be created", long_name, content("{\"old\": 1}"),
       "Could not preserve the previous saved state"},
      {"a temporary name that cannot be created", "state.json",
       [&](const fs::path& dir, const fs::path& file) {
         // Content with the current version needs no legacy copy, so the failure can only come
         // from the temporary file.
         write_file(file, current);
         // Every name the next temporaries would take is a folder already.
         const std::string next = temp_sibling_name("state.json");
         // The temporary name ends in a dash and a counter, and the part up to the last dash is
         // kept as the prefix. If the name ends in -17, the counter is 17.
         const std::string prefix = next.substr(0, next.rfind('-') + 1);
         const std::uint64_t counter = std::stoull(next.substr(prefix.size()));
         // Taking 64 numbers in a row, 17 to 80 in that example, makes the update fail even if it
         // tries further numbers after meeting a taken name.
         for (std::uint64_t n = counter; n < counter + 64; ++n) fs::create_directory(dir / (prefix + std::to_string(n)));
       },
       "Could not save state"},
      {"the change refuses", "state.json", content("{}"), "Load navigation before saving", {},
       "Load navigation before saving"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path file = dir / c.file_name;
    c.make(dir.path(), file);
    // False for a missing file and also for the folder in its place; neither has bytes to compare
    // afterwards.
    const bool had_file = fs::is_regular_file(file);
    const std::string before = had_file ? read_file(file) : "";
    // Listed after the fixture is laid out, so the fixture's own files and folders do not count as
    // leftovers.
    const auto names = names_in(dir.path());

    const auto result = update_saved_state(file, [&](std::optional<StoreObject> now)
                                                     -> std::expected<StoreObject, std::string> {
      // The outside edit comes first and the change then succeeds, so only the second look can
      // make the update fail.
      if (c.meanwhile) c.meanwhile(file);
      if (c.refusal) return std::unexpected(*c.refusal);
      return set_mine(std::move(now));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    // With an outside edit the file is meant to differ, so those cases are left out. For the
    // others the names must match too: the refused change works on legacy content "{}", so this
    // also shows that no legacy copy is made before the change has agreed.
    if (had_file && !c.meanwhile) {
      EXPECT_EQ(read_file(file), before);
      EXPECT_EQ(names_in(dir.path()), names);
    }
  }
}

// A change that writes its text in pieces: the file holds them in order once `written`
// is told; a piece that fails leaves the file and its folder as they were, untold.
TEST(UpdateSavedState, AChangeWrittenInPiecesReplacesTheFileWhole) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  write_file(file, "{\"_veltrix_store_version\": 1}");
  // The successful round runs first and replaces the file, so the failing round starts from the
  // text with "mine" set to 2. That is why `before` is read inside the loop.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a failing piece" : "every piece");
    const std::string before = read_file(file);
    const auto names = names_in(dir.path());
    bool told = false;
    std::optional<StoreObject> given;  // the file as read, when there is one
    // In the failing round the first piece has already been put when the error comes, so a writer
    // that worked directly on the file would leave half a text there.
    const auto result = update_saved_state_in_pieces(
        file,
        [&](std::optional<StoreObject> current) -> std::expected<TextPieces, std::string> {
          if (current) given = std::move(*current);
          return TextPieces{[&](const PutBytes& put) -> std::expected<void, veltrix::platform::SystemError> {
                              if (auto first = put("{\"_veltrix_store_version\": 1,"); !first) return first;
                              if (fails) return std::unexpected(veltrix::platform::SystemError{EIO, "write"});
                              return put(" \"mine\": 2}");
                            },
                            [&] { told = true; }};
        },
        KnownPieces{});
    ASSERT_TRUE(given);
    // The object handed to the change still contains the version key.
    EXPECT_TRUE(given->contains(kStoreVersionKey));
    // The second callback must run when the replacement succeeded and must stay silent when it
    // failed.
    EXPECT_EQ(told, !fails);
    if (fails) {
      // The EIO from the piece does not reach the caller; the general message takes its place.
      EXPECT_THAT(result, FailsWith("Could not save state"));
      EXPECT_EQ(read_file(file), before);
      EXPECT_EQ(names_in(dir.path()), names);
    } else {
      ASSERT_TRUE(result) << result.error();
      // The pieces land byte for byte, on one line as they were put. They are not reformatted and
      // get no version key, so the change has to write that key itself.
      EXPECT_EQ(read_file(file), "{\"_veltrix_store_version\": 1, \"mine\": 2}");
    }
  }
}

// A file the caller recognises as its own is replaced by its pieces without reaching the
// change, unless it no longer holds those bytes right before the replace; one it does not
// recognise goes through the change.
TEST(UpdateSavedState, ARecognisedFileIsReplacedOnlyWhileItStillHoldsWhatWasRecognised) {
  struct Case {
    const char* name;
    bool recognised;
    bool edited_after;  // another writer changes the file once it was recognised
  };
  for (const Case& c : {Case{"recognised", true, false}, Case{"edited after its recognition", true, true},
                        Case{"not recognised", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "journal.json";
    const std::string own = "{\"_veltrix_store_version\": 1, \"mine\": 1}";
    const std::string outside = "{\"_veltrix_store_version\": 1, \"theirs\": 1}";
    write_file(file, own);
    bool changed = false;
    // The callback told about a finished write is left empty here, which the update must accept.
    const auto pieces = [](std::string text) {
      return TextPieces{[text](const PutBytes& put) { return put(text); }, {}};
    };
    // The first callback returns the new pieces for a file it recognises, or nothing to send the
    // update through the change. The second is asked later whether the file still holds the
    // recognised bytes.
    const KnownPieces known{
        [&](const fs::path& path) -> std::optional<std::expected<TextPieces, std::string>> {
          if (!c.recognised || read_file(path) != own) return std::nullopt;
          // The edit lands after the recognition has read the file, so the second callback finds
          // `outside` instead of `own` and the update has to stop.
          if (c.edited_after) write_file(path, outside);
          return pieces("{\"_veltrix_store_version\": 1, \"mine\": 2}");
        },
        [&](const fs::path& path) { return read_file(path) == own; }};
    const auto result = update_saved_state_in_pieces(
        file,
        [&](std::optional<StoreObject>) -> std::expected<TextPieces, std::string> {
          changed = true;
          // The change writes 3 and the recognised route writes 2, so the final file shows which
          // route produced it.
          return pieces("{\"_veltrix_store_version\": 1, \"mine\": 3}");
        },
        known);
    // This holds for the edited file as well: once recognition has succeeded, a failed second look
    // does not fall back to the change.
    EXPECT_EQ(changed, !c.recognised);
    if (c.edited_after) {
      EXPECT_THAT(result, FailsWith(std::string(kChangedDuringOperation)));
      EXPECT_EQ(read_file(file), outside);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(read_file(file), c.recognised ? "{\"_veltrix_store_version\": 1, \"mine\": 2}"
                                              : "{\"_veltrix_store_version\": 1, \"mine\": 3}");
    }
    // No temporary file is left over, not even by the update that stopped, and no legacy copy is
    // made, as the file carries a version.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"journal.json"});
  }
}

TEST(UpdateSavedState, AMissingFileIsCreatedWithItsFoldersAndTheVersionKeyFirst) {
  TempDir dir;
  const fs::path file = dir / "a" / "b" / "triage-prefs.json";
  bool given_nothing = false;
  ASSERT_TRUE(update_saved_state(file, [&](std::optional<StoreObject> current) {
    // A missing file reaches the change as an empty optional, not as an empty object, so a change
    // can tell the two apart.
    given_nothing = !current.has_value();
    return set_mine(std::move(current));
  }));
  EXPECT_TRUE(given_nothing);
  // set_mine adds no version key, so the update put it in. It comes first because '_' sorts before
  // lowercase letters.
  EXPECT_EQ(read_file(file), "{\n  \"_veltrix_store_version\": 1,\n  \"mine\": 1\n}");
}

TEST(UpdateSavedState, MembersTheChangeDoesNotKnowSurviveAndTheVersionIsReplaced) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  // The version key stands last and all is on one line, so the expected text also shows that the
  // rewrite sorts and indents members the change never touched.
  write_file(file, R"({"zeta": {"keep": [1, "two"]}, "mine": 0, "_veltrix_store_version": 1})");
  ASSERT_TRUE(update_saved_state(file, set_mine));
  EXPECT_EQ(read_file(file),
            "{\n  \"_veltrix_store_version\": 1,\n  \"mine\": 1,\n  \"zeta\": {\n    \"keep\": [\n"
            "      1,\n      \"two\"\n    ]\n  }\n}");
  // The file already had a version, so it was not legacy and needed no copy.
  EXPECT_FALSE(fs::exists(dir / "state.json.legacy-v0"));
}

TEST(UpdateSavedState, ALegacyFileIsCopiedOnceBeforeItsFirstRewrite) {
  TempDir dir;
  const fs::path file = dir / "sync-targets.json";
  // The uneven spacing shows that the copy holds the file's own bytes; text written anew from the
  // parsed object would lose it.
  const std::string legacy = "{ \"targets\" : {\"by_context\": {}} }";
  write_file(file, legacy);
  ASSERT_TRUE(update_saved_state(file, set_mine));
  EXPECT_EQ(read_file(dir / "sync-targets.json.legacy-v0"), legacy);
  EXPECT_EQ(read_file(file),
            "{\n  \"_veltrix_store_version\": 1,\n  \"mine\": 1,\n  \"targets\": {\n"
            "    \"by_context\": {}\n  }\n}");

  // Now current: no second copy, the first stays as it was.
  ASSERT_TRUE(update_saved_state(file, set_mine));
  EXPECT_EQ(read_file(dir / "sync-targets.json.legacy-v0"), legacy);
}

TEST(UpdateSavedState, AnIdenticalLegacyCopyFromAnEarlierAttemptIsAccepted) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  write_file(file, "{}");
  // An update that stopped between making the copy and replacing the file leaves this state, and a
  // retry must be able to get past it.
  write_file(dir / "state.json.legacy-v0", "{}");
  ASSERT_TRUE(update_saved_state(file, set_mine));
  EXPECT_EQ(read_file(file), "{\n  \"_veltrix_store_version\": 1,\n  \"mine\": 1\n}");
}

TEST(UpdateSavedState, ARefusedSecondReadingKeepsTheLegacyCopy) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  write_file(file, "{}");
  const auto result = update_saved_state(file, [&](std::optional<StoreObject> current) {
    // "{ }" parses to the same empty object as "{}", so the change is noticed only because the
    // second look compares bytes.
    write_file(file, "{ }");
    return set_mine(std::move(current));
  });
  EXPECT_THAT(result, FailsWith("Saved state changed during the operation; reload before retrying"));
  // The copy holds what the first look read, and it was made before the second look refused the
  // update.
  EXPECT_EQ(read_file(dir / "state.json.legacy-v0"), "{}");
  EXPECT_EQ(read_file(file), "{ }");
  // The replacement holds other legacy content, which meets the differing copy.
  EXPECT_THAT(update_saved_state(file, set_mine), FailsWith("The previous-state recovery copy needs review"));
}

// A change that ends by an exception breaks the lock for the whole process, so this
// runs in a child.
TEST(UpdateSavedStateDeathTest, AnExceptionUnderTheLockMakesEveryLaterTransactionFail) {
  // In this style the child starts the test program anew and runs this test from its beginning, so
  // it does not take over a lock state from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_EXIT(
      {
        try {
          (void)update_saved_state(dir / "a.json", [](std::optional<StoreObject>)
                                                       -> std::expected<StoreObject, std::string> {
            // The exception leaves the update while the lock is held and is caught outside it, so
            // the process lives on to try a second update on another file.
            throw std::logic_error("fault in a change");
          });
        } catch (const std::logic_error&) {
        }
        const auto again = update_saved_state(dir / "b.json", set_mine);
        const bool refused = !again && again.error() == "Saved state is unavailable" &&
                             !fs::exists(dir / "a.json") && !fs::exists(dir / "b.json");
        std::exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The statement above ran only in the child, so the parent's lock is intact and its update
  // succeeds.
  EXPECT_TRUE(update_saved_state(dir / "c.json", set_mine));
}

}  // namespace
}  // namespace veltrix_lib::saved_state
