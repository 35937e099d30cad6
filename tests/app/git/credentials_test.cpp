// The repository credential entries and the legacy claim over a store in memory: the
// account names, each failure text, the claim's reads, its once-only creation and its
// race; and the pull-request page links.
#include "app/git/credentials.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <barrier>
#include <thread>

#include "app/git/legacy_claim.hpp"
#include "app/git/repository.hpp"
#include "support/expected_matchers.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::git::credentials {
namespace {

using veltrix::testing::Succeeds;

using git::RepoOrigin;
using veltrix::testing::FailsWith;
using veltrix::testing::MemoryCredentialStore;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Written out rather than computed, so a change in how the name is derived fails here. Entries
// already stored under the old name would no longer be found.
constexpr std::string_view kOwnerRepoAccount =
    "github-repository-620c3a937ce854b7477cb2104a95692bbb64e64a90184e0d37d48ddfc20ec6f8";
const RepoOrigin kRepo{"owner", "repo", "main", std::nullopt};
const RepoOrigin kOther{"owner", "other", "main", std::nullopt};
// The URL in the last field marks this as an Azure repository; the GitHub ones leave it empty.
const RepoOrigin kAzure{"Proj", "repo", "main", "https://ado.example.test/tfs/c/Proj/_git/repo"};

// A failed read and a missing entry both become nullopt, so a test that has to tell them apart
// checks the read itself first.
std::optional<std::string> text_of(const SecretRead& read) {
  if (!read || !*read) return std::nullopt;
  return std::string((*read)->view());
}

TEST(RepositoryCredentialAccount, OneEntryPerRepositoryInAnyLetterCase) {
  EXPECT_EQ(repository_credential_account(kRepo), kOwnerRepoAccount);
  EXPECT_EQ(repository_credential_account(RepoOrigin{"Owner", "Repo", "main", std::nullopt}), kOwnerRepoAccount);
  // An Azure repository, an empty owner and an empty name have no GitHub account name, and reading
  // or saving reports the same text.
  for (const RepoOrigin& refused :
       {kAzure, RepoOrigin{"", "repo", "main", std::nullopt}, RepoOrigin{"owner", "", "main", std::nullopt}}) {
    SCOPED_TRACE(refused.owner + "/" + refused.repo);
    EXPECT_THAT(repository_credential_account(refused), FailsWith(kGithubRepositoryRequired));
    MemoryCredentialStore store;
    EXPECT_THAT(read_repository_credential(store, refused), FailsWith(kGithubRepositoryRequired));
    EXPECT_THAT(save_repository_credential(store, refused, "tok"), FailsWith(kGithubRepositoryRequired));
    // The account name is worked out first, so a refused repository never gets as far as opening
    // the store.
    EXPECT_EQ(store.opened(), 0);
  }
}

TEST(RepositoryCredential, ReadsSavesAndNamesEachFailure) {
  MemoryCredentialStore store;
  auto missing = read_repository_credential(store, kRepo);
  ASSERT_THAT(missing, Succeeds());
  // A missing entry is a successful read with nothing in it, not a failure.
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(save_repository_credential(store, kRepo, "ghp_one"));
  EXPECT_EQ(store.secret(std::string(kOwnerRepoAccount)), "ghp_one");
  EXPECT_EQ(text_of(read_repository_credential(store, RepoOrigin{"OWNER", "repo", "main", std::nullopt})), "ghp_one");

  // An empty text marks an operation that is expected to succeed under that failure. A store that
  // cannot be read can still be saved to, and the reverse, while one that cannot be opened fails
  // both.
  struct Case {
    MemoryCredentialStore::Failures failures;
    std::string_view read;
    std::string_view save;
  };
  for (const auto& [failures, read, save] : {Case{{.open = true}, kCouldNotOpen, kCouldNotOpen},
                                             Case{{.read = true}, kCouldNotRead, ""},
                                             Case{{.save = true}, "", kCouldNotSave}}) {
    // Clears the previous failure and restores the token, because an earlier row may have replaced
    // it: the read failure row still saves ghp_two, which the save failure row would otherwise
    // read back.
    store.fail({});
    store.put(std::string(kOwnerRepoAccount), "ghp_one");
    store.fail(failures);
    auto got = read_repository_credential(store, kRepo);
    if (read.empty()) {
      EXPECT_EQ(text_of(got), "ghp_one");
    } else {
      EXPECT_THAT(got, FailsWith(read));
    }
    auto saved = save_repository_credential(store, kRepo, "ghp_two");
    if (save.empty()) {
      EXPECT_THAT(saved, Succeeds());
    } else {
      EXPECT_THAT(saved, FailsWith(save));
    }
  }
}

// Each test gets its own folder for the claim file and a store that already holds the old shared
// token under github-pat.
class LegacyClaim : public ::testing::Test {
 protected:
  veltrix::testing::TempDir dir;
  std::filesystem::path claim = dir / "legacy-github-credential-claim.json";
  MemoryCredentialStore store;
  void SetUp() override { store.put("github-pat", "ghp_legacy"); }
  // Lists everything in the claim's folder, so a leftover temporary file shows up as well as the
  // claim. Directory order is unspecified, which does no harm while at most one name is expected.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }
};

TEST_F(LegacyClaim, TheLegacyTokenGoesOnlyWhereTheClaimAllows) {
  struct Case {
    std::string name;
    std::optional<std::string> claim;
    // Three outcomes: a token, a successful read without one when another account holds the claim,
    // or an error text when the claim cannot be used.
    std::expected<std::optional<std::string>, std::string> answer;
  };
  const std::string mine = "{\"version\":1,\"account\":\"" + std::string(kOwnerRepoAccount) + "\"}";
  const Case cases[] = {
      {"no claim", std::nullopt, std::optional<std::string>("ghp_legacy")},
      {"a claim naming this repository", mine, std::optional<std::string>("ghp_legacy")},
      {"a claim of another account", "{\"version\":1,\"account\":\"github-repository-0\"}", std::nullopt},
      {"version 2", "{\"version\":2,\"account\":\"" + std::string(kOwnerRepoAccount) + "\"}",
       std::unexpected(std::string(kUnsupportedClaim))},
      {"a torn claim", "{\"version\":1,\"acc", std::unexpected(std::string(kInvalidClaim))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(claim);
    if (c.claim) write_file(claim, *c.claim);
    auto read = read_legacy_credential_claim(store, kRepo, claim);
    // Has to stop the test on a mismatch, since the branches below read the value or the error
    // that both sides are then known to have.
    ASSERT_EQ(read.has_value(), c.answer.has_value()) << (read ? "" : read.error());
    if (read) {
      EXPECT_EQ(text_of(read), *c.answer);
    } else {
      EXPECT_EQ(read.error(), c.answer.error());
    }
  }
  std::filesystem::remove(claim);
  // A folder in the claim's place exists but cannot be read as a file. That has to be an error,
  // because taking it for no claim would hand out the token.
  std::filesystem::create_directory(claim);
  EXPECT_THAT(read_legacy_credential_claim(store, kRepo, claim), FailsWith(kCouldNotReadLegacyClaim));
}

TEST_F(LegacyClaim, AMigrationClaimsOnceThenStoresTheToken) {
  ASSERT_TRUE(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy"));
  // The exact bytes matter: the reading test above accepts this same text as a claim for the
  // repository.
  EXPECT_EQ(read_file(claim), "{\"version\":1,\"account\":\"" + std::string(kOwnerRepoAccount) + "\"}");
  EXPECT_EQ(store.secret(std::string(kOwnerRepoAccount)), "ghp_legacy");
  EXPECT_EQ(names(), std::vector<std::string>{"legacy-github-credential-claim.json"});
  // Repeated for the same repository (an interrupted migration) it stores again.
  store.put(std::string(kOwnerRepoAccount), "lost");
  // Another letter case gives the same account name, so the existing claim still matches and the
  // lost token is written again.
  ASSERT_TRUE(migrate_legacy_credential(store, RepoOrigin{"Owner", "Repo", "main", std::nullopt}, claim, "ghp_legacy"));
  EXPECT_EQ(store.secret(std::string(kOwnerRepoAccount)), "ghp_legacy");
  // The claim stays with the first repository. The other one is refused, reads no legacy token and
  // gets no entry of its own in the store.
  EXPECT_THAT(migrate_legacy_credential(store, kOther, claim, "ghp_legacy"), FailsWith(kClaimedElsewhere));
  EXPECT_FALSE(text_of(read_legacy_credential_claim(store, kOther, claim)));
  EXPECT_FALSE(store.secret(*repository_credential_account(kOther)));

  write_file(claim, "{\"version\":2,\"account\":\"" + std::string(kOwnerRepoAccount) + "\"}");
  // Migrating treats a version 2 claim as held elsewhere even though it names this account,
  // whereas reading reports it as unsupported. Text that is not JSON is invalid for both.
  EXPECT_THAT(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy"), FailsWith(kClaimedElsewhere));
  write_file(claim, "not json");
  EXPECT_THAT(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy"), FailsWith(kInvalidClaim));
}

TEST_F(LegacyClaim, AFailedClaimWriteLeavesNothingBehind) {
  // Takes the place of the claim writer and acts like a disk that fills up: half the bytes reach
  // the file, then the write reports ENOSPC.
  auto torn = [](int fd, std::string_view bytes) -> std::expected<void, veltrix::platform::SystemError> {
    static_cast<void>(::write(fd, bytes.data(), bytes.size() / 2));
    return std::unexpected(veltrix::platform::SystemError{ENOSPC, "write legacy credential claim"});
  };
  EXPECT_THAT(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy", torn), FailsWith(kCouldNotSaveClaim));
  // A half-written claim left here would be read as invalid and block later attempts. With the
  // folder empty, the plain retry below succeeds.
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(store.secret(std::string(kOwnerRepoAccount)));
  ASSERT_TRUE(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy"));
  EXPECT_EQ(store.secret(std::string(kOwnerRepoAccount)), "ghp_legacy");

  store.fail({.save = true});
  // Without a claim on disk, the next migration has to create one before it reaches the failing
  // save.
  std::filesystem::remove(claim);
  // The claim comes first: a refused token leaves the claim for the retry.
  EXPECT_THAT(migrate_legacy_credential(store, kRepo, claim, "ghp_legacy"), FailsWith(kCouldNotSave));
  EXPECT_TRUE(std::filesystem::exists(claim));
  // The store still refuses saves, yet the error is the claim's, which again shows the order. The
  // missing parent folder is not created.
  EXPECT_THAT(migrate_legacy_credential(store, kRepo, dir / "missing" / "claim.json", "ghp_legacy"),
              FailsWith(kCouldNotSaveClaim));
}

TEST_F(LegacyClaim, OfTwoRacingRepositoriesOneWins) {
  // Repeated because one round may happen to run the threads one after the other; the claim is
  // removed so that each round starts level.
  for (int round = 0; round < 20; ++round) {
    std::filesystem::remove(claim);
    // Holds each thread until both have arrived, so the two migrations begin as close together as
    // possible.
    std::barrier start(2);
    std::expected<void, std::string> first, second;
    std::thread a([&] {
      start.arrive_and_wait();
      first = migrate_legacy_credential(store, kRepo, claim, "ghp_legacy");
    });
    std::thread b([&] {
      start.arrive_and_wait();
      second = migrate_legacy_credential(store, kOther, claim, "ghp_legacy");
    });
    a.join();
    b.join();
    // Exactly one may succeed: two successes would give the legacy token to both repositories, and
    // two failures would leave it with neither.
    ASSERT_NE(first.has_value(), second.has_value());
    // Picks the result of the thread that lost, which has to see the winner's claim and not a
    // write error or a torn file.
    EXPECT_THAT((first ? second : first), FailsWith(kClaimedElsewhere));
    const RepoOrigin& winner = first ? kRepo : kOther;
    EXPECT_EQ(read_file(claim), "{\"version\":1,\"account\":\"" + *repository_credential_account(winner) + "\"}");
    // Neither the winner nor the loser leaves a temporary file beside the claim.
    EXPECT_EQ(names().size(), 1u);
  }
}

TEST(PullRequestPageLink, EitherProvider) {
  EXPECT_EQ(pr::repository::pull_request_page_link(RepoOrigin{"o", "r", "main", std::nullopt}, 42),
            "https://github.com/o/r/pull/42");
  EXPECT_EQ(pr::repository::pull_request_page_link(kAzure, 7),
            "https://ado.example.test/tfs/c/Proj/_git/repo/pullrequest/7");
  RepoOrigin slashes = kAzure;
  // Trailing slashes, here two, are dropped before the path is added, so the link has no empty
  // segment.
  slashes.azure_url = "https://ado.example.test/tfs/c/Proj/_git/repo//";
  EXPECT_EQ(pr::repository::pull_request_page_link(slashes, 42),
            "https://ado.example.test/tfs/c/Proj/_git/repo/pullrequest/42");
}

}  // namespace
}  // namespace veltrix_lib::git::credentials
