// The selection of "data-folder.json": its decoding by every rule, the identity
// records, the texts of its one error type, and the checks and the first selection on
// real folders.
#include "app/data/selection.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data/identity_records.hpp"
#include "app/git/origin.hpp"
#include "core/json/reader.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::selection {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using saved_state::SavedStateFailure;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

using Selected = std::expected<BoundClone, SelectionError>;
using Verified = std::expected<std::optional<BoundClone>, CloneCheck>;
// Wraps an error as a failed `Selected`, so that a test can compare the whole result of
// `save_first_selection` with one EXPECT_EQ.
Selected refused(SelectionError error) { return std::unexpected(std::move(error)); }

// The spacing and member order matter: CompactTextValueFormAndDecoding compares this text byte for
// byte with what `to_json_text` writes. The numbers are made up, so a real folder's identity is
// expected to differ from it, which FirstSelectionRefusals uses to get `CloneChanged`.
constexpr std::string_view kIdentity =
    R"({"version":1,"root":{"volume":7,"file_id":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
    R"("git":{"volume":7,"file_id":[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}})";
// Differs from `kIdentity` in both file ids (3 and 4 against 1 and 2), because a journal whose
// previous identity equals its destination's is refused as invalid.
constexpr std::string_view kOther =
    R"({"version":1,"root":{"volume":7,"file_id":[3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9},)"
    R"("git":{"volume":7,"file_id":[4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":9}})";

// The parse result is dereferenced unchecked, so `text` must be valid JSON. A failed decode marks
// the test as failed and yields a default identity, which lets the caller run on. The streamed
// `error()` is evaluated only when the expectation fails.
CloneIdentity identity_of(std::string_view text) {
  auto decoded = veltrix::record::decode<CloneIdentity>(*veltrix::json::parse(text));
  EXPECT_TRUE(decoded) << decoded.error();
  return decoded.value_or(CloneIdentity{});
}

// Builds the value of the "replacement" member. The defaults make a valid journal for the
// selection that `selected` writes: same path, and a destination identity fixed to `kIdentity`. A
// case therefore overrides just the argument whose rule it breaks. The arguments go in unescaped,
// so they must not contain quotes or backslashes.
std::string journal(std::string_view status, std::string_view destination = "/data/clone",
                    std::string_view id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a",
                    std::string_view previous_identity = kOther, std::string_view origin = "https://github.com/a/b.git") {
  return std::string(R"({"version":1,"status":")") + std::string(status) + R"(","id":")" + std::string(id) +
         R"(","previous":{"path":"/data/old","identity":)" + std::string(previous_identity) +
         R"(},"destination":{"path":")" + std::string(destination) + R"(","identity":)" + std::string(kIdentity) +
         R"(},"origin_url":")" + std::string(origin) + R"("})";
}

// `schema` is pasted as raw JSON, so a case can pass a number, `1.0` or a quoted "1" and test the
// type as well as the value. `extra` lands after the identity and must bring its own leading
// comma, as in `,"replacement":...`.
std::string selected(std::string_view schema, std::string_view extra = "") {
  return std::string(R"({"path":"/data/clone","clone_schema_version":)") + std::string(schema) +
         R"(,"clone_identity":)" + std::string(kIdentity) + std::string(extra) + "}";
}

// Three results have to stay apart: no selection, a record that breaks a rule (`invalid`), and a
// record with a version number this code does not support (`unsupported_version`).
TEST(ReadCloneIdentity, DecodesEveryFormAndRefusesEveryBrokenRule) {
  using Result = std::expected<std::optional<SavedSelection>, SavedStateFailure>;
  // The second member is the clone identity, which a bare path lacks. The third is true only where
  // a schema 2 record carries a journal with status "pending"; an active journal reads the same as
  // a schema 1 selection.
  const SavedSelection legacy{"/data/clone", std::nullopt, false};
  const SavedSelection current{"/data/clone", identity_of(kIdentity), false};
  const SavedSelection pending{"/data/clone", identity_of(kIdentity), true};
  // A success that holds an empty optional. Having no selection is not a failure.
  const Result nothing = std::optional<SavedSelection>{};
  const Result invalid = std::unexpected(SavedStateFailure::invalid);
  const Result incompatible = std::unexpected(SavedStateFailure::unsupported_version);
  struct Case {
    std::string document;
    Result expected;
  };
  // Schema 1 must come without a journal, schema 2 must have one, and 3 is unsupported. Schema and
  // identity also need each other: either one alone is invalid. Paths are compared by meaning, so
  // a journal destination of `/data//clone/./` matches `/data/clone`, while `/data/elsewhere` and
  // the relative `data/clone` do not. An integer version of 2 inside the identity or the journal
  // gives `unsupported_version`, even where other members are missing; a version of the wrong
  // type, such as "1", is invalid.
  const Case cases[] = {
      {R"({"path":null})", nothing},
      {R"({"path":null,"other":1})", nothing},
      {R"({"path":"   "})", invalid},
      {R"({"path":""})", invalid},
      {R"({"path":"/data/clone"})", legacy},
      {R"({"path":{"path":"/data/clone"}})", legacy},
      {R"({"path":{"path":" "}})", invalid},
      {R"({"path":{"path":null}})", invalid},
      {R"({"path":{"other":"/data/clone"}})", invalid},
      {R"({"path":3})", invalid},
      {R"({"_veltrix_store_version":1})", invalid},
      {R"({"path":null,"replacement":{}})", invalid},
      {R"({"path":"/data/clone","replacement":{}})", invalid},
      {selected("1"), current},
      {selected("3"), incompatible},
      {selected(R"("1")"), invalid},
      {selected("1.0"), invalid},
      {selected("-1"), invalid},
      {R"({"path":"/data/clone","clone_schema_version":1})", invalid},
      {std::string(R"({"path":"/data/clone","clone_identity":)") + std::string(kIdentity) + "}", invalid},
      {R"({"path":null,"clone_schema_version":1,"clone_identity":)" + std::string(kIdentity) + "}", invalid},
      {R"({"path":"/data/clone","clone_schema_version":1,"clone_identity":{"version":2}})", incompatible},
      {R"({"path":"/data/clone","clone_schema_version":1,"clone_identity":{"version":"1"}})", invalid},
      {R"({"path":"/data/clone","clone_schema_version":1,"clone_identity":[1,[],[]]})", invalid},
      {R"({"path":"/data/clone","clone_schema_version":1,"clone_identity":{"version":1,"root":{}}})", invalid},
      {selected("2"), invalid},
      {selected("1", R"(,"replacement":)" + journal("active")), invalid},
      {selected("2", R"(,"replacement":)" + journal("pending")), pending},
      {selected("2", R"(,"replacement":)" + journal("active")), current},
      {selected("2", R"(,"replacement":)" + journal("active", "/data//clone/./")), current},
      {selected("2", R"(,"replacement":)" + journal("Pending")), invalid},
      {selected("2", R"(,"replacement":)" + journal("done")), invalid},
      {selected("2", R"(,"replacement":)" + journal("active", "/data/elsewhere")), invalid},
      {selected("2", R"(,"replacement":)" + journal("active", "data/clone")), invalid},
      {selected("2", R"(,"replacement":)" + journal("active", "/data/clone", "not-a-uuid")), invalid},
      {selected("2", R"(,"replacement":)" + journal("active", "/data/clone", "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a",
                                                      kIdentity)),
       invalid},
      {selected("2", R"(,"replacement":)" + journal("active", "/data/clone", "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a",
                                                      kOther, "https://gitlab.example/a/b.git")),
       invalid},
      {selected("2", R"(,"replacement":[])"), invalid},
      {selected("2", R"(,"replacement":"x")"), invalid},
      {selected("2", R"(,"replacement":{"version":2})"), incompatible},
      {selected("2", R"(,"replacement":{"version":1,"previous":{"identity":{"version":2}},)"
                     R"("destination":{"identity":{"version":1}}})"),
       incompatible},
      {selected("2", R"(,"replacement":{"version":1,"previous":{"identity":{"version":1}}})"), invalid},
  };
  // The document is the trace text, so a failure shows which row caused it.
  for (const auto& [document, expected] : cases) {
    SCOPED_TRACE(document);
    auto parsed = veltrix::json::parse(document);
    // `as_object` below needs a parsed object. A row that is not one is a mistake in the table and
    // ends the whole test, not just this pass.
    ASSERT_TRUE(parsed && parsed->is_object());
    EXPECT_EQ(read_clone_identity(parsed->as_object()), expected);
  }
  // No document at all reads like a null path: nothing is selected and nothing is wrong.
  EXPECT_EQ(read_clone_identity(std::nullopt), nothing);
}

// The two written forms order their members differently. `to_json_text` keeps version, root, git,
// whereas the value form comes out sorted by key: git, root, version, and inside each identity
// created, file_id, volume.
TEST(CloneIdentityRecords, CompactTextValueFormAndDecoding) {
  const CloneIdentity identity = identity_of(kIdentity);
  EXPECT_EQ(veltrix::record::to_json_text(identity), kIdentity);
  EXPECT_EQ(veltrix::json::write_compact(veltrix::record::to_value(identity)),
            R"({"git":{"created":9,"file_id":[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"volume":7},"root":{"created":9,)"
            R"("file_id":[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"volume":7},"version":1})");

  // Sixteen entries is the one accepted length; the rows below with 15 and 17 zeros must fail.
  const std::string bytes16 = "[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  struct Case {
    std::string text;
    bool decodes;
  };
  // Unknown members are ignored, but a missing one fails. Numbers must be whole, non-negative and
  // in range: `1.0` and `-1` are refused as a volume and 256 as a byte of the file id. An identity
  // may also be an array in the order volume, file_id, created, with exactly three entries. Each
  // row names `Case` because the loop deduces the list's type from its elements.
  for (const auto& [text, decodes] : {
           Case{R"({"volume":0,"file_id":)" + bytes16 + R"(,"created":0})", true},
           Case{R"({"volume":0,"file_id":)" + bytes16 + R"(,"created":0,"extra":[1]})", true},
           Case{R"({"volume":1.0,"file_id":)" + bytes16 + R"(,"created":0})", false},
           Case{R"({"volume":-1,"file_id":)" + bytes16 + R"(,"created":0})", false},
           Case{R"({"volume":0,"file_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":0})", false},
           Case{R"({"volume":0,"file_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":0})", false},
           Case{R"({"volume":0,"file_id":[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"created":0})", false},
           Case{R"({"volume":0,"file_id":)" + bytes16 + "}", false},
           Case{"[7," + bytes16 + ",9]", true},
           Case{"[7," + bytes16 + "]", false},
           Case{"[7," + bytes16 + ",9,1]", false},
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(veltrix::record::decode<veltrix::platform::FilesystemIdentity>(*veltrix::json::parse(text)).has_value(),
              decodes);
  }
  // The array form nests: version, root, git, with each folder again as volume, file id, created.
  // It must decode to the same identity as the object form.
  const std::string positional = "[1,[7," + bytes16 + ",9],[7,[2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],9]]";
  EXPECT_EQ(identity_of(positional), identity);
}

// For `Record` the display text is one general sentence and the reason tells which failure it was.
// The other errors give the same sentence for both. The debug text of `unsupported_version` is
// "Incompatible", not the enumerator's name.
TEST(SelectionErrors, DisplayReasonAndDebugTexts) {
  namespace e = selection_error;
  struct Case {
    SelectionError error;
    std::string_view display;
    std::string_view reason;
    std::string_view debug;
  };
  const std::string_view recovery = "The saved repository selection needs recovery";
  for (const auto& c : {
           Case{e::Record{SavedStateFailure::unreadable}, recovery, "Could not read saved state", "Record(Unreadable)"},
           Case{e::Record{SavedStateFailure::invalid}, recovery,
                "Saved state is invalid; its original file was preserved", "Record(Invalid)"},
           Case{e::Record{SavedStateFailure::unsupported_version}, recovery,
                "Saved state requires a different Veltrix version", "Record(Incompatible)"},
           Case{e::CloneUnavailable{}, "Could not verify the physical data clone",
                "Could not verify the physical data clone", "CloneUnavailable"},
           Case{e::CloneChanged{}, "The saved data clone was replaced", "The saved data clone was replaced",
                "CloneChanged"},
           Case{e::SelectionChanged{}, "The saved repository selection changed",
                "The saved repository selection changed", "SelectionChanged"},
           Case{e::ActivationPending{}, "The selected repository still needs activation",
                "The selected repository still needs activation", "ActivationPending"},
           Case{e::Storage{}, "Could not preserve the clone identity", "Could not preserve the clone identity",
                "Storage"},
       }) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(display_text(c.error), c.display);
    EXPECT_EQ(reason_text(c.error), c.reason);
    EXPECT_EQ(debug_text(c.error), c.debug);
  }
  // A failed check reads the same as the selection error for the same state, and `same` maps to no
  // error at all.
  EXPECT_EQ(display_text(CloneCheck::unavailable), "Could not verify the physical data clone");
  EXPECT_EQ(display_text(CloneCheck::changed), "The saved data clone was replaced");
  EXPECT_EQ(check_error(CloneCheck::same), std::nullopt);
}

// Both GitHub spellings give the same owner and name, with or without ".git", and no server URL.
// The `_git` form keeps its full URL as the last member. The branch is "main" although no URL
// names one.
TEST(ParseCloneOrigin, GitHubOrAzureDevOpsServerOnly) {
  using Origin = git::RepoOrigin;
  const std::string unsupported = "The repository remote is unsupported";
  struct Case {
    std::string url;
    std::expected<Origin, std::string> expected;
  };
  // The refused rows cover another host, a query, a fragment, a user name before the host, a
  // trailing newline, the control characters 0x7f and U+0085 (bytes c2 85), and the byte ff, which
  // is never valid UTF-8. A hex escape runs on through following hex digits, so it ends here only
  // because the next letter is `p`; a name starting with a to f would need a split literal.
  const Case cases[] = {
      {"https://github.com/acme/prompts.git", Origin{"acme", "prompts", "main", std::nullopt}},
      {"git@github.com:acme/prompts", Origin{"acme", "prompts", "main", std::nullopt}},
      {"https://ado.test/tfs/c/p/_git/r", Origin{"p", "r", "main", "https://ado.test/tfs/c/p/_git/r"}},
      {"https://gitlab.com/acme/prompts.git", std::unexpected(unsupported)},
      {"https://github.com/acme/prompts.git?ref=x", std::unexpected(unsupported)},
      {"https://github.com/acme/prompts.git#main", std::unexpected(unsupported)},
      {"https://github.com/acme/prompts.git\n", std::unexpected(unsupported)},
      {"https://github.com/acme/\x7fprompts", std::unexpected(unsupported)},
      {"https://github.com/acme/\xc2\x85prompts", std::unexpected(unsupported)},
      {"https://github.com/acme/\xffprompts", std::unexpected(unsupported)},
      {"https://tok@github.com/acme/prompts.git", std::unexpected(unsupported)},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(parse_clone_origin(url), expected);
  }
}

// Folders that pass for clones: the identity reads only the folder and its `.git`.
class Selection : public ::testing::Test {
 protected:
  // An empty `.git` directory is enough, and creating it also creates `path` itself.
  static void make_clone(const fs::path& path) { fs::create_directories(path / ".git"); }
  // The fixture does not create the `profile` folder, so a first save has to work without it.
  fs::path file() const { return dir / "profile" / "data-folder.json"; }
  // Gives the identity as JSON text for building expected files. If the folder cannot be
  // inspected, the test fails but goes on with a default identity.
  std::string identity_text(const fs::path& path) {
    auto identity = inspect_clone(path);
    EXPECT_TRUE(identity) << identity.error();
    return veltrix::record::to_json_text(identity.value_or(CloneIdentity{}));
  }

  // Must stay above `clone`, whose initializer uses it; members are initialized in the order of
  // declaration.
  TempDir dir;
  fs::path clone = dir / "clone";
};

TEST_F(Selection, InspectFollowsLinksAndRefusesWhatIsNoFolder) {
  make_clone(clone);
  auto identity = inspect_clone(clone);
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->version, 1u);
  // The folder and its `.git` are two directories, so their identities must differ.
  EXPECT_NE(identity->root, identity->git);
  // A link gives the identity of the folder it points to, so a clone reached through a link counts
  // as the same clone.
  fs::create_directory_symlink(clone, dir / "link");
  EXPECT_EQ(inspect_clone(dir / "link").value(), *identity);

  // Here `.git` is a file that points elsewhere, as in a linked worktree. The path exists, but
  // inspection wants a directory.
  fs::create_directories(dir / "worktree");
  write_file(dir / "worktree" / ".git", "gitdir: /elsewhere\n");
  EXPECT_THAT(inspect_clone(dir / "worktree"), FailsWith("The clone directory is not a directory"));
  EXPECT_FALSE(inspect_clone(dir / "missing"));
}

TEST_F(Selection, FirstSelectionWritesSchemaOneOnceAndReplacesNothing) {
  make_clone(clone);
  make_clone(dir / "other");
  auto saved = save_first_selection(file(), clone);
  ASSERT_TRUE(saved) << debug_text(saved.error());
  EXPECT_EQ(saved->path, clone);
  const std::string written = read_file(file());
  // Parsing the expected text and writing it again brings it into the writer's own layout and key
  // order, so the literal need not imitate either.
  EXPECT_EQ(written, veltrix::json::write_pretty(*veltrix::json::parse(
                         R"({"_veltrix_store_version":1,"clone_identity":)" + identity_text(clone) +
                         R"(,"clone_schema_version":1,"path":")" + clone.string() + R"("})")));
  // The expected text above comes from the same writer, so only this literal pins the indentation
  // and the first keys.
  EXPECT_TRUE(written.starts_with("{\n  \"_veltrix_store_version\": 1,\n  \"clone_identity\": {\n")) << written;

  // Saving the same clone again, spelled with a trailing `//.`, must return the first result and
  // leave the file alone. The time stamp would show a rewrite even if the bytes came out equal.
  const auto before = fs::last_write_time(file());
  EXPECT_EQ(save_first_selection(file(), clone.string() + "//."), saved);
  EXPECT_EQ(read_file(file()), written);
  EXPECT_EQ(fs::last_write_time(file()), before);

  EXPECT_EQ(save_first_selection(file(), dir / "other"), refused(selection_error::SelectionChanged{}));
  // Paths are compared with regard to case. On a case-sensitive file system this folder does not
  // even exist, yet the answer is `SelectionChanged` and not `CloneUnavailable`: the saved path is
  // compared before the new folder matters.
  EXPECT_EQ(save_first_selection(file(), dir / "Clone"), refused(selection_error::SelectionChanged{}));
  EXPECT_EQ(read_file(file()), written);
}

TEST_F(Selection, FirstSelectionAdoptsALegacyRecordAndKeepsOtherKeys) {
  make_clone(clone);
  // A legacy record: no store version, no schema and no identity, plus a key that this code does
  // not know.
  write_file(file(), R"({"path":")" + clone.string() + R"(","later":{"b":1,"a":2}})");
  ASSERT_TRUE(save_first_selection(file(), clone));
  auto document = veltrix::json::parse(read_file(file()));
  ASSERT_THAT(document, Succeeds());
  const auto& object = document->as_object();
  EXPECT_EQ(object.find("clone_schema_version")->as_u64(), 1u);
  // The unknown key keeps its content; only the member order changes, since the writer sorts keys.
  EXPECT_EQ(veltrix::json::write_compact(*object.find("later")), R"({"a":2,"b":1})");
  // A legacy file keeps its original beside it.
  EXPECT_TRUE(fs::exists(file().string() + ".legacy-v0"));
}

TEST_F(Selection, FirstSelectionRefusals) {
  make_clone(clone);
  struct Case {
    std::string content;  // empty: no file
    fs::path folder;
    SelectionError error;
  };
  // The last row saves the made-up `kIdentity` for a folder that exists, so the path matches and
  // only the identity differs. With a missing folder the answer is `CloneUnavailable`, whether a
  // legacy record names it or there is no file.
  const Case cases[] = {
      {"not json", clone, selection_error::Record{SavedStateFailure::invalid}},
      {R"({"_veltrix_store_version":2})", clone, selection_error::Record{SavedStateFailure::unsupported_version}},
      {R"({"path":")" + (dir / "missing").string() + R"("})", dir / "missing", selection_error::CloneUnavailable{}},
      {"", dir / "missing", selection_error::CloneUnavailable{}},
      {R"({"path":")" + clone.string() + R"(","clone_schema_version":1,"clone_identity":)" + std::string(kIdentity) +
           "}",
       clone, selection_error::CloneChanged{}},
  };
  for (const auto& [content, folder, error] : cases) {
    SCOPED_TRACE(content);
    // The rows share one fixture, so the file of the row before must go first. Removing a file
    // that does not exist is no error.
    fs::remove(file());
    if (!content.empty()) write_file(file(), content);
    EXPECT_EQ(save_first_selection(file(), folder), refused(error));
    // A refusal leaves the file byte for byte as it was, and creates none where there was none.
    EXPECT_EQ(fs::exists(file()) ? read_file(file()) : std::string(), content);
  }
}

TEST_F(Selection, TheWriteComparesWithWhatTheCallerRead) {
  make_clone(clone);
  write_file(file(), R"({"path":")" + clone.string() + R"("})");
  const std::string before = read_file(file());
  auto fresh = identify_clone(clone);
  ASSERT_THAT(fresh, Succeeds());
  // The second argument is what the caller believes is saved. Here it says nothing is, while the
  // file holds a path.
  EXPECT_EQ(write_selection(file(), std::nullopt, *fresh),
            std::unexpected(std::string("The saved repository selection changed")));
  // The path matches, but the caller expects an identity that the file does not have yet.
  EXPECT_EQ(write_selection(file(), SavedSelection{clone, fresh->identity, false}, *fresh),
            std::unexpected(std::string("The saved repository selection changed")));
  // The caller's view of the file is right this time, but the identity is one tick off from the
  // folder on disk, so the clone counts as replaced.
  BoundClone stale = *fresh;
  stale.identity.root.created += 1;
  EXPECT_EQ(write_selection(file(), SavedSelection{clone, std::nullopt, false}, stale),
            std::unexpected(std::string("The saved data clone was replaced")));
  // A file that is not a JSON object fails with the reason text. The next one is an object whose
  // path breaks a rule, and it gives the general recovery sentence instead.
  write_file(file(), "[]");
  EXPECT_EQ(write_selection(file(), std::nullopt, *fresh),
            std::unexpected(std::string("Saved state is invalid; its original file was preserved")));
  write_file(file(), R"({"path":""})");
  EXPECT_EQ(write_selection(file(), std::nullopt, *fresh),
            std::unexpected(std::string("The saved repository selection needs recovery")));
  // With the legacy record back and a matching view of it, the write succeeds. The trailing slash
  // shows that this comparison, too, is by meaning and not by spelling.
  write_file(file(), before);
  ASSERT_TRUE(write_selection(file(), SavedSelection{clone.string() + "/", std::nullopt, false}, *fresh));
}

// No saved selection and a selection of another path give the same message. Once the path matches,
// the folder itself is checked, so a clone that was moved away gives the text for an unavailable
// one.
TEST_F(Selection, RequireSavedSelectionBeforeActivation) {
  make_clone(clone);
  const std::string restore = "Restore the saved repository selection before activation";
  EXPECT_EQ(require_saved_selection(file(), clone), std::unexpected(restore));
  ASSERT_TRUE(save_first_selection(file(), clone));
  EXPECT_TRUE(require_saved_selection(file(), clone));
  EXPECT_EQ(require_saved_selection(file(), dir / "elsewhere"), std::unexpected(restore));
  fs::rename(clone, dir / "moved");
  EXPECT_EQ(require_saved_selection(file(), clone),
            std::unexpected(std::string("Could not verify the physical data clone")));
}

TEST_F(Selection, MountedCloneNoticesAReplacedClone) {
  make_clone(clone);
  make_clone(dir / "second");
  MountedClone mounted;
  // With no clone set there is nothing that could have changed: the check passes and the verified
  // clone is an empty optional, not an error.
  EXPECT_EQ(mounted.check(), CloneCheck::same);
  EXPECT_EQ(mounted.verified_clone(), Verified(std::optional<BoundClone>()));

  auto bound = identify_clone(clone);
  ASSERT_THAT(bound, Succeeds());
  BoundClone stale = *bound;
  stale.identity.git.created += 1;
  // `set` compares with the disk and refuses an identity that no longer fits. The extra
  // parentheses keep the comma in the template arguments from splitting the macro's arguments.
  EXPECT_EQ(mounted.set(stale), (std::expected<void, CloneCheck>(std::unexpected(CloneCheck::changed))));
  ASSERT_TRUE(mounted.set(*bound));
  EXPECT_EQ(mounted.check(), CloneCheck::same);
  EXPECT_EQ(mounted.verified_clone(), Verified(std::optional<BoundClone>(*bound)));

  // Another clone renamed into the path: its inode is not the first one's.
  fs::rename(clone, dir / "first");
  fs::rename(dir / "second", clone);
  EXPECT_EQ(mounted.check(), CloneCheck::changed);
  EXPECT_EQ(mounted.verified_clone(), Verified(std::unexpected(CloneCheck::changed)));
  // Now nothing is at the path, which is `unavailable` and not `changed`.
  fs::rename(clone, dir / "second");
  EXPECT_EQ(mounted.check(), CloneCheck::unavailable);
  EXPECT_EQ(mounted.verified_clone(), Verified(std::unexpected(CloneCheck::unavailable)));

  // Constructed while the path is empty, and still `same` once the first clone is back: each check
  // looks at the disk anew, and a rename keeps a folder's identity.
  MountedClone placed(*bound);
  fs::rename(dir / "first", clone);
  EXPECT_EQ(placed.check(), CloneCheck::same);
}

}  // namespace
}  // namespace veltrix_lib::data_folder::selection
