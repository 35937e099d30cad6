// The change journal's read side and the start-up's check of which clone to mount.
#include "app/data_folder/switching.hpp"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/data/identity_records.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

namespace fs = std::filesystem;
using saved_state::SavedStateFailure;
using selection::BoundClone;
using selection::SelectionError;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
namespace errors = selection::selection_error;

using Loaded = std::expected<std::optional<JournalRecord>, SavedStateFailure>;
using Mounted = std::expected<std::optional<BoundClone>, SelectionError>;
// A success without a record. The loaders give it for a missing file as well as for a selection
// that has no journal.
const Loaded kNoJournal = std::optional<JournalRecord>();
const Mounted kNothingSelected = std::optional<BoundClone>();

// The change id shared by the fixtures. The superseded case in `Commit` needs a different one.
constexpr std::string_view kId = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";

// Only the first byte of each file id varies, so `identity(1, 2)` and `identity(3, 4)` are two
// different clones. The arguments must fit in a byte, 0 to 255, or the text will not decode.
std::string identity(int root, int git) {
  auto bytes = [](int first) {
    return "[" + std::to_string(first) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  };
  return R"({"version":1,"root":{"volume":7,"file_id":)" + bytes(root) + R"(,"created":9},"git":{"volume":7,"file_id":)" +
         bytes(git) + R"(,"created":9}})";
}

// Returns the members without braces, because the journal is one flat object: id, previous,
// destination and origin_url sit beside version and status. The destination is `/data/clone` with
// `identity(1, 2)`, which `Journals::save` must repeat as the selection.
std::string committed_members() {
  return std::string(R"("id":")") + std::string(kId) + R"(","previous":{"path":"/data/old","identity":)" + identity(3, 4) +
         R"(},"destination":{"path":"/data/clone","identity":)" + identity(1, 2) +
         R"(},"origin_url":"https://github.com/a/b.git")";
}

// Unknown members are ignored. Version and status are both required, the version must be a whole
// non-negative number, and the status is matched with its case, so "Active" fails. The array form
// that identity records accept is refused here.
TEST(DecodeJournal, ObjectFormWithCommittedBesideVersionAndStatus) {
  struct Case {
    std::string text;
    bool decodes;
  };
  for (const auto& [text, decodes] : {
           Case{R"({"version":1,"status":"active",)" + committed_members() + "}", true},
           Case{R"({"version":1,"status":"pending","later":true,)" + committed_members() + "}", true},
           Case{R"({"version":1,"status":"Active",)" + committed_members() + "}", false},
           Case{R"({"version":1,)" + committed_members() + "}", false},
           Case{R"({"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":1.5,"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":-1,"status":"active",)" + committed_members() + "}", false},
           Case{R"({"version":1,"status":"active"})", false},
           Case{R"([1,"active"])", false},
           Case{"null", false},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_journal(*veltrix::json::parse(text)).has_value(), decodes);
  }
  // Decoding without an error is not enough: the members must also land in the right fields, with
  // previous and destination not swapped.
  auto journal = decode_journal(*veltrix::json::parse(R"({"version":1,"status":"active",)" + committed_members() + "}"));
  ASSERT_TRUE(journal) << journal.error();
  EXPECT_EQ(journal->status, Status::active);
  EXPECT_EQ(journal->committed.id, kId);
  EXPECT_EQ(journal->committed.previous.path, "/data/old");
  EXPECT_EQ(journal->committed.destination.identity.root.file_id[0], 1);
  EXPECT_EQ(journal->committed.origin_url, "https://github.com/a/b.git");
}

// The journal's readers name the shapes they expected, and the first missing member of
// the key table (`Journal`'s own members, then `BoundClone`'s).
TEST(DecodeJournal, FailuresNameTheShapeAndTheMissingKey) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string previous = R"("previous":{"path":"/data/old","identity":)" + identity(3, 4) + "}";
  const std::string destination = R"("destination":{"path":"/data/clone","identity":)" + identity(1, 2) + "}";
  // Opens the object and ends with a comma. Each row that uses it adds the remaining members and
  // the closing brace.
  const std::string head = std::string(R"({"version":1,"status":"active","id":")") + std::string(kId) + R"(",)";
  // When several members are missing, the first in table order is named: with only version and
  // status present that is `id`, not `origin_url`. A fault inside previous is reported in terms of
  // `BoundClone`.
  for (const auto& [text, message] : {
           Case{"5", "invalid type: integer `5`, expected struct Journal"},
           Case{R"([1,"active"])", "invalid type: sequence, expected struct Journal"},
           Case{head + R"("previous":7,)" + destination + R"(,"origin_url":"u"})",
                "invalid type: integer `7`, expected struct BoundClone"},
           Case{head + R"("previous":{"path":"/data/old"},)" + destination + R"(,"origin_url":"u"})",
                "missing field `identity`"},
           Case{head + previous + "," + destination + "}", "missing field `origin_url`"},
           Case{R"({"version":1,"status":"active"})", "missing field `id`"},
       }) {
    SCOPED_TRACE(text);
    auto decoded = decode_journal(*veltrix::json::parse(text));
    // Must stop the test, because `error()` may only be read from a failed result.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), message);
  }
}

class Journals : public ::testing::Test {
 protected:
  fs::path file() const { return dir / "data-folder.json"; }
  // Writes a schema 2 selection whose path and identity equal the journal's destination; otherwise
  // the record would be invalid whatever its status. `status` goes in as given, so a test can also
  // write a wrong one.
  void save(std::string_view status) {
    write_file(file(), R"({"_veltrix_store_version":1,"path":"/data/clone","clone_schema_version":2,"clone_identity":)" +
                           identity(1, 2) + R"(,"replacement":{"version":1,"status":")" + std::string(status) + R"(",)" +
                           committed_members() + "}}");
  }
  TempDir dir;
};

// `load_selection_journal` reports only a pending change, while `load_outcome_record` reports a
// pending or an active one. Neither needs `/data/clone` to exist, as they read just the file.
TEST_F(Journals, LoadersTellPendingFromActive) {
  EXPECT_EQ(load_outcome_record(file()), kNoJournal);
  write_file(file(), R"({"path":null})");
  EXPECT_EQ(load_outcome_record(file()), kNoJournal);
  write_file(file(), R"({"path":"/data/clone"})");
  EXPECT_EQ(load_selection_journal(file()), kNoJournal);

  save("pending");
  auto pending = load_selection_journal(file());
  // Two checks in one: the load succeeded, and the optional inside holds a record.
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->status, Status::pending);
  EXPECT_EQ(load_outcome_record(file()), pending);

  save("active");
  // Once active, the change no longer shows as a journal to act on, but its outcome can still be
  // read below.
  EXPECT_EQ(load_selection_journal(file()), kNoJournal);
  auto active = load_outcome_record(file());
  ASSERT_TRUE(active && *active);
  EXPECT_EQ((*active)->status, Status::active);

  write_file(file(), "{");
  EXPECT_EQ(load_outcome_record(file()), Loaded(std::unexpected(SavedStateFailure::invalid)));
  // An unknown status is a failure and must not pass for "no journal", which would hide a damaged
  // record.
  save("ACTIVE");
  EXPECT_EQ(load_selection_journal(file()), Loaded(std::unexpected(SavedStateFailure::invalid)));
}

class PendingSelection : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, so `clone` already has its path.
  PendingSelection() { fs::create_directories(clone / ".git"); }
  fs::path file() const { return dir / "profile" / "data-folder.json"; }
  TempDir dir;
  fs::path clone = dir / "clone";
};

TEST_F(PendingSelection, NothingSelectedIsNone) {
  EXPECT_EQ(check_pending_selection(file()), kNothingSelected);
  write_file(file(), R"({"path":null})");
  EXPECT_EQ(check_pending_selection(file()), kNothingSelected);
}

TEST_F(PendingSelection, ALegacySelectionGetsTheCloneIdentity) {
  // A path without an identity. The check has to take the identity from the folder and write it
  // into the file.
  write_file(file(), R"({"_veltrix_store_version":1,"path":")" + clone.string() + R"("})");
  auto mounted = check_pending_selection(file());
  ASSERT_TRUE(mounted && *mounted);
  EXPECT_EQ((*mounted)->path, clone);
  EXPECT_EQ((*mounted)->identity, selection::inspect_clone(clone).value());
  // Reads the file again, to show that the identity was saved and not only returned.
  auto saved = selection::read_saved_selection(file(), false);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->identity, (*mounted)->identity);
  // Once it has one, the identity is only compared.
  const std::string written = read_file(file());
  // The second call finds an identity, gives the same result and leaves the file's bytes as they
  // are.
  EXPECT_EQ(check_pending_selection(file()), mounted);
  EXPECT_EQ(read_file(file()), written);
}

TEST_F(PendingSelection, RefusesAReplacedAMissingAndAPendingClone) {
  ASSERT_TRUE(selection::save_first_selection(file(), clone));
  fs::create_directories(dir / "second" / ".git");
  // Puts a different folder at the saved path. The path still matches, so only the identity can
  // tell that the clone was replaced.
  fs::rename(clone, dir / "first");
  fs::rename(dir / "second", clone);
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneChanged{}))));
  fs::remove_all(clone);
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneUnavailable{}))));

  // A legacy record has no identity to compare, but its folder must still exist before it can be
  // given one.
  write_file(file(), R"({"path":")" + (dir / "missing").string() + R"("})");
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::CloneUnavailable{}))));
  write_file(file(), R"({"_veltrix_store_version":3})");
  EXPECT_EQ(check_pending_selection(file()),
            Mounted(std::unexpected(SelectionError(errors::Record{SavedStateFailure::unsupported_version}))));
  // The test makes no folder at `/data/clone`, yet the answer is `ActivationPending` and not
  // `CloneUnavailable`: the pending journal decides before the folder does.
  write_file(file(), R"({"path":"/data/clone","clone_schema_version":2,"clone_identity":)" + identity(1, 2) +
                         R"(,"replacement":{"version":1,"status":"pending",)" + committed_members() + "}}");
  EXPECT_EQ(check_pending_selection(file()), Mounted(std::unexpected(SelectionError(errors::ActivationPending{}))));
}

}  // namespace
}  // namespace veltrix_lib::data_folder::switching

namespace veltrix_lib::data_folder::switching {
namespace {

// The members of a change's journal object, as confirmation writes them.
std::string change_members(const Committed& change) {
  // Like `committed_members`, without braces. The values go through `to_json_text`, which quotes
  // and escapes them, because these paths come from real folders.
  return R"("id":)" + veltrix::record::to_json_text(change.id) + R"(,"previous":)" +
         veltrix::record::to_json_text(change.previous) + R"(,"destination":)" +
         veltrix::record::to_json_text(change.destination) + R"(,"origin_url":)" +
         veltrix::record::to_json_text(change.origin_url);
}

// The commit of a change once its destination is mounted, against real clones.
class Commit : public ::testing::Test {
 protected:
  // Both folders must exist before they are identified; `value()` throws if one cannot be, and
  // that fails the test. `change` then holds the true identities on disk, which the commit
  // compares.
  Commit() {
    fs::create_directories(previous / ".git");
    fs::create_directories(destination / ".git");
    change = Committed{std::string(kId), selection::identify_clone(previous).value(),
                       selection::identify_clone(destination).value(), "https://github.com/a/b.git"};
  }
  fs::path file() const { return dir / "data-folder.json"; }

  // The journal's object text, `members` added after the known ones.
  std::string journal(std::string_view status, std::string_view id, std::string_view members = "") const {
    // Works on a copy, so that a journal with another id can be written while `change` stays what
    // the test commits. `members` needs its own leading comma.
    Committed written = change;
    written.id = std::string(id);
    return "{" + change_members(written) + R"(,"version":1,"status":")" + std::string(status) + "\"" + std::string(members) + "}";
  }
  // `replacement` is raw JSON, so a case can also pass something that is not an object. The "kept"
  // member is unknown to the code and shows whether a commit preserves what it does not
  // understand.
  void save(const std::string& replacement) const {
    write_file(file(), R"({"_veltrix_store_version":1,"kept":{"a":[1,2]},"path":)" +
                           veltrix::record::to_json_text(destination.string()) +
                           R"(,"clone_schema_version":2,"clone_identity":)" +
                           veltrix::record::to_json_text(change.destination.identity) +
                           R"(,"replacement":)" + replacement + "}");
  }
  // Checks nothing on the way, so it may only be called when the file holds a journal object with
  // a text status.
  std::string replacement_status() const {
    auto document = veltrix::json::parse(read_file(file()));
    return document->as_object().find("replacement")->as_object().find("status")->as_string();
  }

  // Declared first because the two paths below are built from it.
  TempDir dir;
  fs::path previous = dir / "old";
  fs::path destination = dir / "clone";
  Committed change;
};

TEST_F(Commit, MarksTheJournalActiveAgainAndAgainKeepingUnknownMembers) {
  save(journal("pending", kId, R"(,"later":{"x":true})"));
  ASSERT_TRUE(save_verified_selection(file(), change));
  EXPECT_EQ(replacement_status(), "active");
  // A repeated commit, also of a change whose paths are written another way.
  Committed respelled = change;
  respelled.destination.path = destination.string() + "/.";
  respelled.previous.path = dir / "." / "old";
  ASSERT_TRUE(save_verified_selection(file(), respelled));
  EXPECT_EQ(replacement_status(), "active");

  // Unknown members survive two commits at both levels, in the file and inside the journal. The
  // path keeps its saved spelling and does not take over the `/.` of the repeated commit.
  auto document = veltrix::json::parse(read_file(file()));
  const auto& object = document->as_object();
  EXPECT_EQ(veltrix::json::write_compact(*object.find("kept")), R"({"a":[1,2]})");
  EXPECT_EQ(veltrix::json::write_compact(*object.find("replacement")->as_object().find("later")), R"({"x":true})");
  EXPECT_EQ(object.find("path")->as_string(), destination.string());
}

// Each row spoils one thing in a setup that would otherwise commit, then checks the message and
// that the file is unchanged.
TEST_F(Commit, RefusesAndWritesNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"another change", [&] { save(journal("pending", "5d41402a-bc4b-4a76-b971-9d911017c592")); },
       "The repository change was superseded"},
      {"another origin",
       [&] {
         // Same id but another origin, which also counts as another change. The 7 is the length of
         // `a/b.git`.
         std::string text = journal("pending", kId);
         text.replace(text.find("a/b.git"), 7, "a/c.git");
         save(text);
       },
       "The repository change was superseded"},
      {"a text journal", [&] { save(R"("replacement")"); }, "Invalid repository change"},
      {"no file", [&] { fs::remove(file()); }, "Missing repository selection"},
      {"nothing selected", [&] { write_file(file(), R"({"path":null})"); }, "Missing repository selection"},
      {"no journal",
       [&] {
         // A valid schema 1 selection of the right clone. What is missing is the change, not the
         // selection, hence a different message from the two rows above.
         write_file(file(), R"({"path":)" + veltrix::record::to_json_text(destination.string()) +
                                R"(,"clone_schema_version":1,"clone_identity":)" +
                                veltrix::record::to_json_text(change.destination.identity) + "}");
       },
       "Missing repository change"},
      {"a broken file", [&] { write_file(file(), "{"); }, "Saved state is invalid; its original file was preserved"},
      {"a re-cloned destination",
       [&] {
         // Saved first, so the file and `change` agree on the old identity and only the folder on
         // disk differs.
         save(journal("pending", kId));
         fs::remove_all(destination / ".git");
         fs::create_directories(destination / ".git");
       },
       "The saved data clone was replaced"},
      {"a vanished destination",
       [&] {
         // The record is intact and the folder is gone, which is told apart from a folder that was
         // replaced.
         save(journal("pending", kId));
         fs::remove_all(destination);
       },
       "Could not verify the physical data clone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have removed or rebuilt the destination. It is made again if needed and
    // identified anew; with the old identity a later row could fail as "replaced" instead of for
    // its own reason.
    fs::create_directories(destination / ".git");
    change.destination = selection::identify_clone(destination).value();
    // A pending journal that would commit, so the failure can only come from what `arrange` does
    // next.
    save(journal("pending", kId));
    c.arrange();
    // Taken after `arrange`, so the comparison at the end covers the commit alone. A missing file
    // counts as empty text.
    const std::string before = fs::exists(file()) ? read_file(file()) : "";
    auto committed = save_verified_selection(file(), change);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), c.error);
    EXPECT_EQ(fs::exists(file()) ? read_file(file()) : "", before);
  }
}

}  // namespace
}  // namespace veltrix_lib::data_folder::switching
