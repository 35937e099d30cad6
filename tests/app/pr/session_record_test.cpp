// The repository session record: its decoding, its loads from every file form, and the
// transaction on a real clone's session file.
#include "app/pr/session_record.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/git/origin.hpp"
#include "app/pr/scope_fixture.hpp"
#include "app/saved_state/store.hpp"

namespace veltrix_lib::pr::session {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::ScopeFixture;
using testing::store;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Done = std::expected<void, std::string>;

// The order decides which message is shown: version 2 without signed_out is invalid, while a
// complete version 2 record asks for another Veltrix version. Version 0 gets the same answer as
// version 2, so only 1 is accepted.
TEST(ParseSessionRecord, DecodesFirstThenChecksTheVersion) {
  using Parsed = std::expected<Session, std::string>;
  const Parsed invalid = std::unexpected(std::string("The repository session is invalid"));
  const Parsed newer = std::unexpected(std::string("The repository session requires a different Veltrix version"));
  struct Case {
    std::string_view text;
    Parsed expected;
  };
  // A missing git_token reads as false, but null is an error. Unknown members such as x are
  // ignored, whatever their type. The version must be an integer in the JSON: neither "1" nor 1.0
  // will do.
  for (const Case& c : {Case{R"({"version":1,"signed_out":false})", Session{1, false, false}},
                        Case{R"({"version":1,"signed_out":true,"git_token":true,"clone_scope":7,"x":[]})",
                             Session{1, true, true}},
                        Case{R"({"version":1})", invalid}, Case{R"({"version":2})", invalid},
                        Case{R"({"signed_out":false})", invalid},
                        Case{R"({"version":1,"signed_out":"false"})", invalid},
                        Case{R"({"version":1,"signed_out":false,"git_token":null})", invalid},
                        Case{R"({"version":"1","signed_out":false})", invalid},
                        Case{R"({"version":1.0,"signed_out":false})", invalid},
                        Case{R"({"version":2,"signed_out":false})", newer},
                        Case{R"({"version":0,"signed_out":true})", newer}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_session_record(store(c.text)), c.expected);
  }
}

// The path decides what a missing file means, and the content passes two version checks: the
// store's own stamp and the record's version.
TEST(LoadSessionRecord, EveryFileForm) {
  using Loaded = std::expected<SessionFlags, std::string>;
  ScopeFixture f;
  const fs::path unscoped = f.profile / "repository-session.json";
  // No file in the profile means a session that is signed in and has no git token mark.
  EXPECT_EQ(load_session_record(unscoped), (SessionFlags{false, false}));
  // The same absence is an error for a clone's file, so a lost record can't pass for a signed-in
  // session.
  EXPECT_EQ(load_session_record(f.session()), Loaded(std::unexpected(std::string("Saved clone identity is missing"))));

  struct Case {
    std::string_view text;
    Loaded expected;
  };
  // The store stamp may be absent or 1. With stamp 2 the message speaks of saved state, not of the
  // repository session, although the record inside is a good version 1. An array is refused
  // because the store holds objects.
  for (const Case& c : {Case{R"({"version":1,"signed_out":false,"later":{}})", SessionFlags{false, false}},
                        Case{R"({"version":1,"signed_out":true,"git_token":true})", SessionFlags{true, true}},
                        Case{R"({"_veltrix_store_version":1,"version":1,"signed_out":true})", SessionFlags{true, false}},
                        Case{R"({"version":1})", std::unexpected(std::string("The repository session is invalid"))},
                        Case{R"({"_veltrix_store_version":2,"version":1,"signed_out":true})",
                             std::unexpected(std::string("Saved state requires a different Veltrix version"))},
                        Case{"[]", std::unexpected(std::string("Saved state is invalid; its original file was preserved"))}}) {
    SCOPED_TRACE(c.text);
    write_file(unscoped, c.text);
    EXPECT_EQ(load_session_record(unscoped), c.expected);
  }
}

// Has the clone's files created first, because update_repository_session refuses a missing one.
// The constructor uses EXPECT, since the return inside ASSERT doesn't compile in a constructor.
struct SessionFixture : ScopeFixture {
  SessionFixture() { EXPECT_EQ(clone_scope::ensure_clone_scoped_files(scope(), profile, earlier_session), Done{}); }
  // Either value() throws when there is nothing to return, so an unreadable or missing file fails
  // the test instead of comparing as an empty object.
  saved_state::StoreObject on_disk() const {
    return saved_state::read_saved_state_object_or_message(session()).value().value();
  }
};

// Three updates run on one file, each starting from what the last one left: signed in without a
// mark, then marked, then signed out with the mark still there.
TEST(UpdateRepositorySession, MarksTheGitTokenOnlyWhenAskedAndKeepsEveryOtherMember) {
  SessionFixture f;
  // Written by hand without the store stamp and with an unknown member, to show that an update
  // adds the first and keeps the second.
  write_file(f.session(), "{\"clone_scope\":" + testing::scope_text(f.scope()) +
                              ",\"version\":1,\"signed_out\":true,\"later\":[1]}");
  // git_token is a raw piece of JSON with its leading comma, so an empty one leaves the member
  // out. Both sides are compared as parsed objects, which makes the file's spacing irrelevant.
  const auto expected = [&](bool signed_out, std::string_view git_token) {
    return store("{\"_veltrix_store_version\":1,\"clone_scope\":" + testing::scope_text(f.scope()) +
                 std::string(git_token) + ",\"later\":[1],\"signed_out\":" + (signed_out ? "true" : "false") +
                 ",\"version\":1}");
  };
  ASSERT_EQ(update_repository_session(f.session(), false, false), Done{});
  EXPECT_EQ(f.on_disk(), expected(false, ""));
  ASSERT_EQ(update_repository_session(f.session(), false, true), Done{});
  EXPECT_EQ(f.on_disk(), expected(false, ",\"git_token\":true"));
  // Passing false for the git token means "leave it as it is", not "clear it"; the mark set by the
  // previous update has to survive.
  ASSERT_EQ(update_repository_session(f.session(), true, false), Done{});
  EXPECT_EQ(f.on_disk(), expected(true, ",\"git_token\":true"));
  EXPECT_EQ(load_session_record(f.session()), (SessionFlags{true, true}));
}

// Each refusal must leave the file byte for byte as it was. Even adding the store stamp would
// count as a write, and none of these contents has one.
TEST(UpdateRepositorySession, RefusesWithoutWriting) {
  SessionFixture f;
  auto other = f.scope();
  // Differs from the real clone in this one value only, so a match on the rest of the identity
  // isn't enough.
  other.clone.root.created += 1;
  // Left without its closing brace on purpose; the cases append their members and close the
  // object.
  const std::string scope = "{\"clone_scope\":" + testing::scope_text(f.scope());
  struct Case {
    std::string_view what;
    std::string content;
    std::string text;
  };
  const Case cases[] = {
      {"no signed_out", scope + ",\"version\":1}", "The repository session is invalid"},
      {"newer", scope + ",\"version\":2,\"signed_out\":false}", "The repository session requires a different Veltrix version"},
      {"another clone", "{\"clone_scope\":" + testing::scope_text(other) + ",\"version\":1,\"signed_out\":false}",
       "Saved local state belongs to another clone"},
      {"no scope", "{\"version\":1,\"signed_out\":false}", "Saved clone identity is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(f.session(), c.content);
    // The call asks for a git token mark that no case has, so a write that went through would show
    // in the next comparison.
    EXPECT_EQ(update_repository_session(f.session(), false, true), failed(c.text));
    EXPECT_EQ(read_file(f.session()), c.content);
  }
}

// An update never starts a record. The second path has nothing after the clone prefix and still
// counts as a clone's file, so the name's beginning is enough to rule out creating it.
TEST(UpdateRepositorySession, AMissingCloneScopedFileIsNeverCreated) {
  ScopeFixture f;
  for (const fs::path& path : {f.session(), f.profile / "repository-session-clone-v1-"}) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(update_repository_session(path, true, true), failed("Saved repository session is missing"));
    EXPECT_FALSE(fs::exists(path));
  }
}

// The profile file, unlike a clone's, is created by the first save. It has no store stamp and no
// spaces, and git_token is written only when it is true.
TEST(SaveSessionRecord, TheProfileFileIsCompactAndKeepsItsGitToken) {
  veltrix::testing::TempDir dir;
  const fs::path file = dir / "repository-session.json";
  ASSERT_EQ(save_session_record(file, true, false), Done());
  EXPECT_EQ(read_file(file), R"({"version":1,"signed_out":true})");
  ASSERT_EQ(save_session_record(file, false, true), Done());
  EXPECT_EQ(read_file(file), R"({"version":1,"signed_out":false,"git_token":true})");
  // The save passes false, yet the mark stays: the stored record is read first and its token
  // carried over.
  ASSERT_EQ(save_session_record(file, true, false), Done());
  EXPECT_EQ(read_file(file), R"({"version":1,"signed_out":true,"git_token":true})");
  // A stored record that cannot be read has no git token to keep.
  write_file(file, R"({"version":2,"signed_out":false,"git_token":true})");
  // The version 2 record is replaced, not refused, and its mark is lost. update_repository_session
  // on a clone's file would refuse that version and leave the file alone.
  ASSERT_EQ(save_session_record(file, false, false), Done());
  EXPECT_EQ(read_file(file), R"({"version":1,"signed_out":false})");

  // A directory already has the target's name, so the file can't be put there and the save must
  // report it.
  fs::create_directory(dir / "taken.json");
  EXPECT_EQ(save_session_record(dir / "taken.json", true, false), failed("Could not save the repository session"));
}

// The same function treats a clone's path differently: it goes through the store, needs an
// existing file and keeps the scope written at creation.
TEST(SaveSessionRecord, AClonesFileGoesThroughTheStoreAndKeepsItsScope) {
  ScopeFixture f;
  // The refusal must come before anything is written, so the file is checked for absence right
  // after.
  EXPECT_EQ(save_session_record(f.session(), true, false), failed("Saved repository session is missing"));
  EXPECT_FALSE(fs::exists(f.session()));
  ASSERT_EQ(clone_scope::create_clone_scoped_file(f.session(), clone_scope::CloneScopeKind::RepositorySessionFile,
                                                  f.scope(), false),
            Done());
  ASSERT_EQ(save_session_record(f.session(), true, true), Done());
  ASSERT_EQ(save_session_record(f.session(), true, false), Done());
  // The second save passed false for the git token, and the mark of the first is still there, as
  // with the profile file.
  EXPECT_EQ(load_session_record(f.session()), (SessionFlags{true, true}));
  const std::string text = read_file(f.session());
  EXPECT_NE(text.find("\"clone_scope\""), std::string::npos) << text;
  // The space after the colon belongs to the store's layout; the profile file is written without
  // it.
  EXPECT_NE(text.find("\"_veltrix_store_version\": 1"), std::string::npos) << text;
}

// The result reads as "closed": true holds the credential back, false lets it through. The steps
// build on each other, as each leaves its records in place for the next.
TEST(SessionForClone, OnlyARecordSignedInLetsTheCredentialThrough) {
  ScopeFixture f;
  const git::RepoOrigin origin{"acme", "prompts", "main", std::nullopt};
  // Despite its name the key is used as a path: the file of the older record, which is kept per
  // repository.
  const fs::path earlier = clone_scope::repository_scope_key(f.profile, origin, f.clone);
  // Nothing has created the profile directory yet at this point, and the earlier record is written
  // straight into it.
  fs::create_directories(f.profile);
  // No record at all: signed in.
  EXPECT_FALSE(session_for_clone(f.profile, f.clone, origin));
  // The per-repository record stands in while the clone's own file is missing.
  write_file(earlier, R"({"version":1,"signed_out":true})");
  EXPECT_TRUE(session_for_clone(f.profile, f.clone, origin));
  write_file(earlier, R"({"version":1,"signed_out":false})");
  EXPECT_FALSE(session_for_clone(f.profile, f.clone, origin));
  write_file(earlier, R"({"version":3,"signed_out":false})");
  // Version 3 can't be read, so the session counts as closed although the text says signed_out
  // false.
  EXPECT_TRUE(session_for_clone(f.profile, f.clone, origin));
  // The clone's own file wins once it exists.
  ASSERT_EQ(clone_scope::create_clone_scoped_file(f.session(), clone_scope::CloneScopeKind::RepositorySessionFile,
                                                  f.scope(), false),
            Done());
  // The earlier record is still the unreadable version 3, which alone would give true. A false
  // here can only come from the clone's own file.
  EXPECT_FALSE(session_for_clone(f.profile, f.clone, origin));
  ASSERT_EQ(save_session_record(f.session(), true, false), Done());
  EXPECT_TRUE(session_for_clone(f.profile, f.clone, origin));
  // Signed in again, so that the two refusals below can't be put down to the record.
  ASSERT_EQ(save_session_record(f.session(), false, false), Done());
  // A clone whose identity cannot be read is closed, whatever its records say.
  EXPECT_TRUE(session_for_clone(f.profile, f.clone / "missing", origin));
  // The directory stays but is no longer a repository, a different case from the path above that
  // doesn't exist at all.
  fs::rename(f.clone / ".git", f.clone / "git-moved");
  EXPECT_TRUE(session_for_clone(f.profile, f.clone, origin));
}

}  // namespace
}  // namespace veltrix_lib::pr::session
