// The PR state file on real files: its loader, its two store operations and the form
// its records take on disk.
#include "app/pr/pr_state.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/pr/attribution_scope.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/scope_fixture.hpp"

namespace veltrix_lib::pr::pr_state {
namespace {

namespace fs = std::filesystem;
using testing::failed;
using testing::ScopeFixture;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Done = std::expected<void, std::string>;
// The success value of the store operations that return nothing. Comparing a whole result with it
// checks success in one step, and a failed call cannot compare equal.
const Done kDone{};
// Every operation on an absent scoped file, apart from its creation, is expected to give this same
// text.
constexpr std::string_view kIdentityMissing = "Saved PR identity is missing";

// The account is the one part a caller can vary. Two scopes from one fixture with accounts "7" and
// "8" share clone, host and repository id, so a mismatch between them can come from the account
// alone.
attribution_scope::Scope github_scope(const ScopeFixture& f, std::string account = "7") {
  return attribution_scope::Scope{1, f.scope().clone, "https://github.com/", "42", std::move(account)};
}

PrState one_file(std::string path, std::uint32_t pr) {
  return PrState{{{std::move(path), FilePrState{pr, std::string(64, 'a'), false}}}};
}

// Each call builds an equal value, so a test can store one intent and compare what it reads back
// with a fresh one.
publication::Intent an_intent() {
  publication::Intent intent;
  intent.id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  intent.branch = "veltrix/ana/fix";
  return intent;
}

// An absent file is a valid empty state, but a file that exists must hold its `state` record.
// Neither loading nor saving fills the gap, since a save that did so would hide a damaged store.
TEST(PrStateFile, NoFileIsEmptyButAFileNeedsItsState) {
  veltrix::testing::TempDir dir;
  const fs::path path = dir / "pr-state.json";
  EXPECT_EQ(load_pr_state(path), PrState{});
  write_file(path, R"({"_veltrix_store_version": 1})");
  EXPECT_EQ(load_pr_state(path), failed("Saved state is missing a required record"));
  EXPECT_EQ(save_pr_state(path, one_file("a.md", 1)), failed("Saved state is missing a required record"));
  // Here the record exists but `files` is an array where an object is needed, which gives the
  // other error text.
  write_file(path, R"({"_veltrix_store_version": 1, "state": {"files": []}})");
  EXPECT_EQ(load_pr_state(path), failed("Saved state is invalid; its original file was preserved"));
}

// The loader that reads an absent pr-state.json as empty must fail for an absent scoped file.
// Otherwise a lost file would pass for a scope without any attributed files.
TEST(PrStateFile, AbsentScopedFileIsMissingForAllButItsCreation) {
  ScopeFixture f;
  const attribution_scope::Scope scope = github_scope(f);
  const fs::path path = attribution_scope::attribution_scope_path(scope, f.profile);
  EXPECT_EQ(load_pr_state(path), failed(kIdentityMissing));
  EXPECT_EQ(save_pr_state(path, PrState{}), failed(kIdentityMissing));
  EXPECT_EQ(publication::begin_publication(path, an_intent()), failed(kIdentityMissing));
  EXPECT_EQ(publication::clear_publication(path, an_intent()), failed(kIdentityMissing));
  EXPECT_EQ(publication::settle_publication(path, an_intent(), PrState{}), failed(kIdentityMissing));
  // None of the five refused calls may have created the file as a side effect.
  EXPECT_FALSE(fs::exists(path));

  EXPECT_EQ(create_scoped_pr_state(path, scope, one_file("a.md", 3)), one_file("a.md", 3));
  EXPECT_EQ(load_pr_state(path), one_file("a.md", 3));
  // Once the file exists, ordinary saves work. A save replaces the file states as a whole: a.md is
  // gone afterwards, not merged with b.md.
  ASSERT_EQ(save_pr_state(path, one_file("b.md", 4)), kDone);
  EXPECT_EQ(load_pr_state(path), one_file("b.md", 4));
}

TEST(PrStateFile, FileStatesAreWrittenSortedWithEveryMember) {
  veltrix::testing::TempDir dir;
  const fs::path path = dir / "pr-state.json";
  // The input is deliberately unlike the written form: `state` comes before the version, a.md has
  // no members and b.md uses the positional form. In `[9]` the first element is the pending
  // number, and the elements left out take their defaults.
  write_file(path, R"({"state": {"files": {"a.md": {}, "b.md": [9]}}, "_veltrix_store_version": 1})");
  const PrState read = load_pr_state(path).value();
  EXPECT_EQ(read, (PrState{{{"a.md", FilePrState{}}, {"b.md", FilePrState{9, std::nullopt, false}}}}));
  ASSERT_EQ(save_pr_state(path, read), kDone);
  // The comparison is on exact text, so sorted keys, two-space indents, explicit nulls and the
  // lack of a final newline are all part of the form. The positional `[9]` comes back as an object
  // with all three members.
  EXPECT_EQ(read_file(path), R"({
  "_veltrix_store_version": 1,
  "state": {
    "files": {
      "a.md": {
        "conflict": false,
        "last_pushed_sha": null,
        "pending_pr": null
      },
      "b.md": {
        "conflict": false,
        "last_pushed_sha": null,
        "pending_pr": 9
      }
    }
  }
})");
}

TEST(PrStateFile, FileStatesOutsideTheirKindsAreRefused) {
  veltrix::testing::TempDir dir;
  const fs::path path = dir / "pr-state.json";
  // A pending number must be an unsigned 32-bit integer: 4294967296 is one past the maximum, and
  // 1.0 is refused although its value is whole. A `conflict` may be left out but not be null. The
  // positional form has three elements, so a fourth is an error.
  for (std::string_view file : {R"({"pending_pr": 4294967296})", R"({"pending_pr": -1})", R"({"pending_pr": 1.0})",
                                R"({"conflict": "true"})", R"({"conflict": null})", R"({"last_pushed_sha": 5})",
                                R"([null, null, false, 1])"}) {
    SCOPED_TRACE(file);
    write_file(path, R"({"state": {"files": {"a.md": )" + std::string(file) + "}}}");
    EXPECT_EQ(load_pr_state(path), failed("Saved state is invalid; its original file was preserved"));
  }
  // The accepted side of the same limits: 4294967295 still fits, an unknown member is ignored, and
  // `state` itself may be positional, with the files as its first element.
  write_file(path, R"({"state": [{"a.md": {"pending_pr": 4294967295, "extra": 1}}]})");
  EXPECT_EQ(load_pr_state(path), (PrState{{{"a.md", FilePrState{4294967295u, std::nullopt, false}}}}));
}

TEST(PrStateFile, SavingKeepsThePublicationAndScope) {
  ScopeFixture f;
  const attribution_scope::Scope scope = github_scope(f);
  const fs::path path = attribution_scope::attribution_scope_path(scope, f.profile);
  ASSERT_EQ(create_scoped_pr_state(path, scope, PrState{}), PrState{});
  ASSERT_EQ(publication::begin_publication(path, an_intent()), kDone);
  ASSERT_EQ(save_pr_state(path, one_file("a.md", 5)), kDone);
  // The store is read raw because `load_pr_state` returns the file states only and could not show
  // that a save had dropped its neighbours.
  const auto store = saved_state::read_saved_state_object_or_message(path).value();
  EXPECT_EQ(publication::parse_publication_intent(path, store),
            (std::expected<std::optional<publication::Intent>, std::string>(an_intent())));
  EXPECT_EQ(*store->find("scope"), scope.to_value());
  EXPECT_EQ(load_pr_state(path), one_file("a.md", 5));
}

TEST(PrStateFile, TwoCreatorsOfOneScopedFileEndWithOneFileAndOneState) {
  ScopeFixture f;
  const attribution_scope::Scope scope = github_scope(f);
  const fs::path path = attribution_scope::attribution_scope_path(scope, f.profile);
  std::expected<PrState, std::string> first, second;
  // Either thread may create the file first, so the test asks only that both get the same state,
  // whichever it is. The one that comes second must return the stored state, not its own.
  std::thread a([&] { first = create_scoped_pr_state(path, scope, one_file("a.md", 1)); });
  std::thread b([&] { second = create_scoped_pr_state(path, scope, one_file("b.md", 2)); });
  a.join();
  b.join();
  // Checked before the comparison, because two equal errors would satisfy it as well.
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first, second);
  EXPECT_EQ(load_pr_state(path), first);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(f.profile)) {
    // Counts by name prefix, so a second scoped file left by the race would be noticed.
    files += entry.path().filename().string().starts_with("pr-attribution-v1-") ? 1 : 0;
  }
  EXPECT_EQ(files, 1u);
}

TEST(PrStateFile, ACreatorRefusesAFileOfAnotherScope) {
  ScopeFixture f;
  const attribution_scope::Scope mine = github_scope(f, "7");
  const attribution_scope::Scope other = github_scope(f, "8");
  const fs::path path = attribution_scope::attribution_scope_path(mine, f.profile);
  ASSERT_EQ(create_scoped_pr_state(attribution_scope::attribution_scope_path(other, f.profile), other, PrState{}),
            PrState{});
  // The copy is a well-formed file under the wrong name. Only the scope stored inside it can show
  // that it belongs to account "8" and not "7".
  fs::copy_file(attribution_scope::attribution_scope_path(other, f.profile), path);
  const std::string before = read_file(path);
  EXPECT_EQ(create_scoped_pr_state(path, mine, PrState{}),
            failed("Saved PR state belongs to another clone, repository or account"));
  // The refusal must leave the bytes alone, since they are the other account's record.
  EXPECT_EQ(read_file(path), before);
}

}  // namespace
}  // namespace veltrix_lib::pr::pr_state
