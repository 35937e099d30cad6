// The clone scope on a real clone: the file names it gives, the creation of a clone's
// two files, and the check of every scoped kind.
#include "app/pr/clone_scope.hpp"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/pr/attribution_scope.hpp"
#include "app/pr/scope_fixture.hpp"
#include "app/pr/scoped_file.hpp"
#include "app/saved_state/store.hpp"

namespace veltrix_lib::pr::clone_scope {
namespace {

namespace fs = std::filesystem;
using testing::json;
using testing::failed;
using testing::ScopeFixture;
using testing::store;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Checked = std::expected<void, std::string>;
// A default-built std::expected<void, ...> holds success. Comparing whole results against it, and
// not only has_value(), makes a failing check show the error text it gave.
const Checked kPasses{};

// A failed read throws from value() and ends the test there, so the optional that is returned only
// tells whether the store holds an object.
std::optional<saved_state::StoreObject> read_store(const fs::path& path) {
  return saved_state::read_saved_state_object_or_message(path).value();
}

// The expected hash comes from text the test helper builds, not from Scope's own serializer. A
// change in member order, spacing or number format would alter the hash, and files already saved
// under the old name would no longer be found.
TEST(CloneScopeNames, AreTheHashOfTheCompactTextBuiltByHand) {
  ScopeFixture f;
  const Scope scope = f.scope();
  const std::string hash = veltrix::sha256_hex(testing::scope_text(scope));
  EXPECT_EQ(clone_scope_path(scope, f.profile, CloneScopeKind::RenameLedgerFile),
            f.profile / ("rename-ledger-clone-v1-" + hash + ".json"));
  EXPECT_EQ(clone_scope_path(scope, f.profile, CloneScopeKind::RepositorySessionFile),
            f.profile / ("repository-session-clone-v1-" + hash + ".json"));
  // Compares the scope as a parsed value, which pins its members: the clone identity and version
  // 1, and nothing else.
  EXPECT_EQ(scope.to_value(), json("{\"clone\":" + testing::clone_identity_text(scope.clone) + ",\"version\":1}"));
}

// A name must be repeatable for the same clone, since the name is how a later run finds its files,
// and must differ once the identity differs.
TEST(CloneScopeNames, OneIdentityOneNameAndTheBirthOfGitCounts) {
  ScopeFixture f;
  const Scope scope = f.scope();
  EXPECT_EQ(f.scope(), scope);
  EXPECT_EQ(f.ledger(), clone_scope_path(scope, f.profile, CloneScopeKind::RenameLedgerFile));
  EXPECT_EQ(f.session(), clone_scope_path(scope, f.profile, CloneScopeKind::RepositorySessionFile));

  // Only the creation time of the git folder moves, by one unit, while the rest of the identity
  // stays equal. That is enough to make it another clone, so a repository made anew in the same
  // place does not take over the old files.
  Scope reborn = scope;
  reborn.clone.git.created += 1;
  for (CloneScopeKind kind : {CloneScopeKind::RenameLedgerFile, CloneScopeKind::RepositorySessionFile}) {
    EXPECT_NE(clone_scope_path(reborn, f.profile, kind), clone_scope_path(scope, f.profile, kind));
  }
}

// A folder that does not exist and one that exists but holds no repository give the same text, so
// callers cannot tell the two apart by the message.
TEST(CloneScopeNames, AFolderThatIsNoCloneCannotBeInspected) {
  veltrix::testing::TempDir dir;
  EXPECT_EQ(inspect_clone_scope(dir / "absent"), std::unexpected(std::string("Could not verify data clone identity")));
  EXPECT_EQ(inspect_clone_scope(dir.path()), std::unexpected(std::string("Could not verify data clone identity")));
}

// The parsed object is compared first for its exact members, then the raw text for their order,
// because equality of the parsed objects says nothing about the order in which they were written.
TEST(EnsureCloneScopedFiles, ANewLedgerHoldsTheVersionTheScopeAndAnEmptyLedger) {
  ScopeFixture f;
  ASSERT_EQ(ensure_clone_scoped_files(f.scope(), f.profile, f.earlier_session), kPasses);
  const std::string text = read_file(f.ledger());
  const saved_state::StoreObject written = read_store(f.ledger()).value();
  EXPECT_EQ(written, store("{\"_veltrix_store_version\":1,\"clone_scope\":" + testing::scope_text(f.scope()) +
                           ",\"ledger\":{\"entries\":{}}}"));
  // Searches for the quoted key with its colon, so a value with the same text does not match. A
  // missing key gives npos, the largest position, which could satisfy the second operand of
  // EXPECT_LT; the equality check above has already ruled that out.
  const auto at = [&](std::string_view key) { return text.find("\"" + std::string(key) + "\":"); };
  EXPECT_LT(at("_veltrix_store_version"), at("clone_scope"));
  EXPECT_LT(at("clone_scope"), at("ledger"));
}

// The whole object is compared, so a git_token carried over from the earlier file would fail the
// test. With no earlier file, signed_out starts as false.
TEST(EnsureCloneScopedFiles, ANewSessionCarriesOnlyTheEarlierSignedOut) {
  struct Case {
    std::optional<std::string> earlier;
    bool signed_out;
  };
  // The third row pairs signed_out false with git_token true and still expects false, so the new
  // value follows signed_out alone. The last row shows that an earlier file which already has a
  // store version is read as well.
  for (const Case& c : {Case{std::nullopt, false}, Case{R"({"version":1,"signed_out":true,"git_token":true})", true},
                        Case{R"({"version":1,"signed_out":false,"git_token":true})", false},
                        Case{R"({"_veltrix_store_version":1,"version":1,"signed_out":true})", true}}) {
    SCOPED_TRACE(c.earlier.value_or("no earlier file"));
    // Each case needs its own profile: a session left by the case before would be checked and
    // kept, and the earlier file would no longer have any effect.
    ScopeFixture f;
    if (c.earlier) write_file(f.earlier_session, *c.earlier);
    ASSERT_EQ(ensure_clone_scoped_files(f.scope(), f.profile, f.earlier_session), kPasses);
    EXPECT_EQ(read_store(f.session()).value(),
              store("{\"_veltrix_store_version\":1,\"clone_scope\":" + testing::scope_text(f.scope()) +
                    ",\"signed_out\":" + (c.signed_out ? "true" : "false") + ",\"version\":1}"));
  }
}

// Both files are valid but differ from what a fresh creation writes: no store version, another
// member order, an unknown member, a trailing newline. Reading and saving them again would change
// the bytes even if the meaning stayed the same.
TEST(EnsureCloneScopedFiles, ExistingFilesAreCheckedAndLeftByteForByte) {
  ScopeFixture f;
  const std::string scope = testing::scope_text(f.scope());
  const std::string ledger = "{\"clone_scope\":" + scope + ",\"ledger\":{\"entries\":{}},\"extra\":[1]}";
  const std::string session = "{\"clone_scope\":" + scope + ",\"version\":1,\"signed_out\":true}\n";
  write_file(f.ledger(), ledger);
  write_file(f.session(), session);
  // Disagrees with the session on purpose. The earlier file says false and the clone's session
  // true, so carrying the earlier value into an existing session would show up below.
  write_file(f.earlier_session, R"({"version":1,"signed_out":false})");
  ASSERT_EQ(ensure_clone_scoped_files(f.scope(), f.profile, f.earlier_session), kPasses);
  EXPECT_EQ(read_file(f.ledger()), ledger);
  EXPECT_EQ(read_file(f.session()), session);
  // No ledger may appear under a name whose hash part is empty.
  EXPECT_FALSE(fs::exists(f.profile / "rename-ledger-clone-v1-.json"));
}

// The ledger is absent and could be created in every row, yet it must not be. The earlier session
// and the clone's session are therefore checked before the first write, so a refusal leaves no
// half-made pair behind.
TEST(EnsureCloneScopedFiles, AFaultStopsBeforeAnyFileIsCreated) {
  struct Case {
    std::string_view what;
    std::function<void(const ScopeFixture&)> damage;
    std::string text;
  };
  const Case cases[] = {
      {"earlier session invalid", [](const ScopeFixture& f) { write_file(f.earlier_session, R"({"version":1})"); },
       "The repository session is invalid"},
      {"earlier session newer",
       [](const ScopeFixture& f) { write_file(f.earlier_session, R"({"version":2,"signed_out":false})"); },
       "The repository session requires a different Veltrix version"},
      {"earlier session not JSON", [](const ScopeFixture& f) { write_file(f.earlier_session, "{"); },
       "Saved state is invalid; its original file was preserved"},
      {"session of another clone",
       [](const ScopeFixture& f) {
         // The scope is well formed and sits under this clone's file name; only the root's
         // creation time differs by one. The content, not the name, gives away that it belongs to
         // another clone.
         Scope other = f.scope();
         other.clone.root.created += 1;
         write_file(f.session(), "{\"clone_scope\":" + testing::scope_text(other) + ",\"version\":1,\"signed_out\":false}");
       },
       "Saved local state belongs to another clone"},
      {"session without signed_out",
       [](const ScopeFixture& f) {
         // Scope and version are right, so the identity check passes and the refusal comes from
         // the session's own content.
         write_file(f.session(), "{\"clone_scope\":" + testing::scope_text(f.scope()) + ",\"version\":1}");
       },
       "The repository session is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopeFixture f;
    c.damage(f);
    // Two rows write a session and three do not. Remembering which lets the same assertions cover
    // both demands: no session is created, and one that exists keeps its bytes.
    const bool session_there = fs::exists(f.session());
    const std::string before = session_there ? read_file(f.session()) : "";
    EXPECT_EQ(ensure_clone_scoped_files(f.scope(), f.profile, f.earlier_session), failed(c.text));
    EXPECT_FALSE(fs::exists(f.ledger()));
    EXPECT_EQ(fs::exists(f.session()), session_there);
    if (session_there) {
      EXPECT_EQ(read_file(f.session()), before);
    }
  }
}

// The counterpart to the session faults: here the ledger has the right scope but no ledger member,
// and it is the session that must not be created. Neither file is written until both have been
// checked.
TEST(EnsureCloneScopedFiles, ADamagedLedgerIsRefusedAndNoSessionIsCreated) {
  ScopeFixture f;
  write_file(f.ledger(), "{\"clone_scope\":" + testing::scope_text(f.scope()) + "}");
  EXPECT_EQ(ensure_clone_scoped_files(f.scope(), f.profile, f.earlier_session),
            failed("Saved state is missing a required record"));
  EXPECT_FALSE(fs::exists(f.session()));
}

// Calls the creation step directly on a path that is already taken, as happens when another writer
// gets there after the caller has looked. The existing file must win if it belongs to this clone,
// and be refused if it does not.
TEST(CreateCloneScopedFile, AFileThatAppearedMeanwhileIsCheckedAndKept) {
  ScopeFixture f;
  const std::string scope = testing::scope_text(f.scope());
  write_file(f.session(), "{\"clone_scope\":" + scope + ",\"version\":1,\"signed_out\":true,\"other\":2}");
  // The file says signed_out true while the call passes false. Reading back true, together with
  // the unknown member, shows that the existing content was kept and not replaced by a new record.
  ASSERT_EQ(create_clone_scoped_file(f.session(), CloneScopeKind::RepositorySessionFile, f.scope(), false), kPasses);
  EXPECT_EQ(read_store(f.session()).value(),
            store("{\"_veltrix_store_version\":1,\"clone_scope\":" + scope +
                  ",\"other\":2,\"signed_out\":true,\"version\":1}"));

  // The same race with a ledger of another clone: success would let this clone use foreign
  // records, and overwriting would destroy them, so the call fails and the bytes stay.
  Scope other = f.scope();
  other.clone.git.created += 1;
  const std::string foreign = "{\"clone_scope\":" + testing::scope_text(other) + ",\"ledger\":{}}";
  write_file(f.ledger(), foreign);
  EXPECT_EQ(create_clone_scoped_file(f.ledger(), CloneScopeKind::RenameLedgerFile, f.scope(), false),
            failed("Saved local state belongs to another clone"));
  EXPECT_EQ(read_file(f.ledger()), foreign);
}

// One row per scoped kind: its check, a sound file and the texts of its faults.
struct Kind {
  std::string_view name;
  // Gives the clone check, which takes a kind, and the attribution check, which does not, one
  // signature, so the same cases can run over every row.
  std::function<Checked(const fs::path&, const std::optional<saved_state::StoreObject>&)> check;
  std::string_view prefix;
  std::string_view other_prefix;  // of another kind, which this check ignores
  // The member of the stored object that holds the scope: "clone_scope" for the two clone files,
  // "scope" for the pull request state.
  std::string_view key;
  std::string_view unscoped;  // the profile-wide file
  fs::path path;              // named after `scope`
  veltrix::json::Value scope;
  veltrix::json::Value foreign_scope;  // valid, of another clone or account
  // The expected texts, in order: no scope found, version not the integer 1, scope that does not
  // decode, path without a folder, and a scope that does not fit the file it is in.
  std::string_view missing, version, invalid, no_folder, mismatch;
  std::string_view removed_member;  // a member without which the scope does not decode
};

// Builds the rows for the fixture's own clone and profile. The string views in a row all point at
// string literals, so the rows can outlive this call.
std::vector<Kind> kinds(const ScopeFixture& f) {
  const Scope clone = f.scope();
  attribution_scope::Scope pr{1, clone.clone, "https://github.com/", "42", "7"};
  // The foreign scopes are each one step away from the sound one: here the root's creation time,
  // below the account, which goes from "7" to "8" on the same clone. Both still decode, so they
  // reach the mismatch check and do not stop at the invalid one.
  Scope replaced = clone;
  replaced.clone.root.created += 1;
  attribution_scope::Scope other_account = pr;
  other_account.account = "8";
  const auto ledger_check = [](const fs::path& p, const std::optional<saved_state::StoreObject>& s) {
    return read_clone_scope(p, s, CloneScopeKind::RenameLedgerFile);
  };
  const auto session_check = [](const fs::path& p, const std::optional<saved_state::StoreObject>& s) {
    return read_clone_scope(p, s, CloneScopeKind::RepositorySessionFile);
  };
  const auto pr_check = [](const fs::path& p, const std::optional<saved_state::StoreObject>& s) {
    return attribution_scope::read_attribution_scope(p, s);
  };
  // Shared by the ledger and session rows. The pull request row spells out its own texts, so a
  // check that reported with the other family's wording would fail.
  constexpr std::string_view kMissing = "Saved clone identity is missing";
  constexpr std::string_view kVersion = "Saved clone identity requires a different Veltrix version";
  constexpr std::string_view kInvalid = "Saved clone identity is invalid";
  return {
      {"ledger", ledger_check, "rename-ledger-clone-v1-", "repository-session-clone-v1-", "clone_scope",
       "rename-ledger.json", f.ledger(), clone.to_value(), replaced.to_value(), kMissing, kVersion, kInvalid, "Invalid clone record path",
       "Saved local state belongs to another clone", "clone"},
      {"session", session_check, "repository-session-clone-v1-", "pr-attribution-v1-", "clone_scope",
       "repository-session.json", f.session(), clone.to_value(), replaced.to_value(), kMissing, kVersion, kInvalid,
       "Invalid clone record path", "Saved local state belongs to another clone", "clone"},
      {"pr state", pr_check, "pr-attribution-v1-", "rename-ledger-clone-v1-", "scope", "pr-state.json",
       attribution_scope::attribution_scope_path(pr, f.profile), pr.to_value(), other_account.to_value(), "Saved PR identity is missing",
       "Saved PR identity requires a different Veltrix version", "Saved PR identity is invalid",
       "Invalid PR state path", "Saved PR state belongs to another clone, repository or account", "account"},
  };
}

// The smallest store object that the checks accept: the scope under its key, plus store version 1.
// The store version is separate from the version inside the scope, which the cases vary.
saved_state::StoreObject holding(std::string_view key, veltrix::json::Value scope) {
  saved_state::StoreObject object;
  object.insert_or_assign(std::string(key), std::move(scope));
  object.insert_or_assign("_veltrix_store_version", veltrix::json::Value::from_u64(1));
  return object;
}

// Works on its own copy, so the row's scope stays intact for the next case. A value sets or
// replaces the member and nullopt erases it; the scope must be a JSON object.
veltrix::json::Value with_member(veltrix::json::Value scope, std::string_view key,
                                 std::optional<veltrix::json::Value> value) {
  if (value) {
    scope.as_object().insert_or_assign(std::string(key), std::move(*value));
  } else {
    scope.as_object().erase(key);
  }
  return scope;
}

// A check speaks only for names of its own kind. Anything else passes without a look at the
// content, even a missing store, which under a scoped name would be a fault.
TEST(ScopedFileCheck, FilesWithoutTheKindsPrefixPassWhateverTheyHold) {
  ScopeFixture f;
  for (const Kind& k : kinds(f)) {
    SCOPED_TRACE(k.name);
    // A SHA-256 hash in hex has 64 digits, so these names have the full shape of a scoped file and
    // fail to match only because of their prefix.
    const std::string hash(64, 'a');
    // The prefix must stand at the very start of the name: "x" before it is enough to pass. The
    // fourth name does start with it, but its byte 0xFF cannot occur in UTF-8; the last path ends
    // in a separator and so has no file name.
    for (const fs::path& path : {f.profile / k.unscoped, f.profile / (std::string(k.other_prefix) + hash + ".json"),
                                 f.profile / ("x" + std::string(k.prefix) + hash + ".json"),
                                 f.profile / (std::string(k.prefix) + "\xff.json"), fs::path(f.profile) / ""}) {
      SCOPED_TRACE(path.string());
      EXPECT_EQ(k.check(path, std::nullopt), kPasses);
      // Values of the wrong type under both keys, so each kind would fail here if it read its
      // scope.
      EXPECT_EQ(k.check(path, store(R"({"clone_scope":7,"scope":[]})")), kPasses);
    }
  }
}

TEST(ScopedFileCheck, EveryFaultGivesItsKindsText) {
  ScopeFixture f;
  using veltrix::json::Value;
  for (const Kind& k : kinds(f)) {
    SCOPED_TRACE(k.name);
    // The right prefix and length but not the hash of the scope inside. A sound file copied to
    // such a name must be refused, which ties the content to the name.
    const fs::path copied = k.path.parent_path() / (std::string(k.prefix) + std::string(64, '0') + ".json");
    // A file name alone has an empty parent path, so there is no folder from which the expected
    // path could be rebuilt.
    const fs::path bare = k.path.filename();
    struct Case {
      std::string_view what;
      fs::path path;
      std::optional<saved_state::StoreObject> store;
      Checked expected;
    };
    // The rows also fix the order of the checks. The version is judged before the rest: a string,
    // an array, "1" and 1.0 all give the version text, since only the integer 1 counts. Only with
    // that in place does a removed or mistyped member give the invalid text. An unknown member is
    // ignored and does not change the expected name.
    const Case cases[] = {
        {"sound", k.path, holding(k.key, k.scope), kPasses},
        {"sound, other members", k.path, holding(k.key, with_member(k.scope, "later", Value("x"))), kPasses},
        {"copied under another hash", copied, holding(k.key, k.scope), failed(k.mismatch)},
        {"another identity's scope", k.path, holding(k.key, k.foreign_scope), failed(k.mismatch)},
        {"no file", k.path, std::nullopt, failed(k.missing)},
        {"scope removed", k.path, store(R"({"_veltrix_store_version":1,"ledger":{}})"), failed(k.missing)},
        {"a name that is exactly the prefix", k.path.parent_path() / k.prefix, std::nullopt, failed(k.missing)},
        {"version absent", k.path, holding(k.key, with_member(k.scope, "version", std::nullopt)), failed(k.version)},
        {"version 2", k.path, holding(k.key, with_member(k.scope, "version", Value::from_u64(2))), failed(k.version)},
        {"version \"1\"", k.path, holding(k.key, with_member(k.scope, "version", Value("1"))), failed(k.version)},
        {"version 1.0", k.path, holding(k.key, with_member(k.scope, "version", Value::from_f64(1.0))),
         failed(k.version)},
        {"array form", k.path, holding(k.key, Value(veltrix::json::Array{Value::from_u64(1)})), failed(k.version)},
        {"scope a string", k.path, holding(k.key, Value("1")), failed(k.version)},
        {"member removed", k.path, holding(k.key, with_member(k.scope, k.removed_member, std::nullopt)),
         failed(k.invalid)},
        {"member of another type", k.path, holding(k.key, with_member(k.scope, k.removed_member, Value::from_u64(3))),
         failed(k.invalid)},
        {"bare name", bare, holding(k.key, k.scope), failed(k.no_folder)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(k.check(c.path, c.store), c.expected);
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::clone_scope
