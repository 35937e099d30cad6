// The poll cycle and the open pull-request refresh against the GitHub and Azure DevOps
// stand-ins: when a cycle asks nothing, the account check, and what the classification
// made of the snapshot, with the failures that leave it unapplied.
#include "app/pr/refresh.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/pr/classification.hpp"
#include "app/pr/poll_fixture.hpp"
#include "app/repository/access.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using fixture::kOpenPulls;
using fixture::pull_json;
using fixture::PollFixture;
namespace hosting = fixture::hosting;
using ipc::dto::pr::PrStateDto;
using namespace std::chrono_literals;

// Names and ids go in unescaped, so a caller writes a backslash already escaped for JSON: the C++
// literal "docs\\\\a.md" is docs\\a.md in the body and docs\a.md once parsed. An empty list gives
// "[]".
std::string files_json(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text = "[";
  for (const auto& [name, sha] : files) {
    // The text starts as "[", so a size above 1 means an entry is already there and a comma is
    // due.
    if (text.size() > 1) text += ",";
    text += R"({"filename":")" + name + R"(","sha":")" + sha + R"(","status":"added"})";
  }
  return text + "]";
}

// The bytes are encoded here, so callers pass plain text. The blob id is written as given and
// never compared with the bytes, which lets a test answer with an id other than the listed one.
std::string contents_json(std::string_view sha, std::string_view bytes) {
  return R"({"sha":")" + std::string(sha) + R"(","content":")" + veltrix::base64_encode(bytes) +
         R"(","encoding":"base64"})";
}

// Classified open by an earlier refresh; binds the session first, as that refresh did.
void track(PollFixture& f, std::uint32_t number) {
  // The lock taken in the condition is released before the body runs, so bind() can take it again.
  // Only an unbound session is bound, so tracking 5, 6 and 7 in turn adds to one map.
  if (!f.runtime->lock().value()->session_identity) f.bind();
  f.runtime->lock().value()->last_classified[number] = PrStateDto::Open;
}

// Comparing text rather than has_value() makes a failed expectation print the error itself, with
// its kind in front, as in "network: PR state unavailable".
std::string failure(const std::expected<void, client::GhError>& result) {
  return result ? std::string("success") : client::display_text(result.error());
}

// Both cases end in success, not in an error: a cycle with nothing to work on is no failure. The
// empty request list shows that not even /user was asked.
TEST(PollCycle, NothingIsAskedWithoutAWorkspaceOrACredential) {
  {
    SCOPED_TRACE("no workspace");
    PollFixture f;
    EXPECT_TRUE(f.cycle().has_value());
    EXPECT_TRUE(f.stand_in.requests().empty());
  }
  {
    SCOPED_TRACE("no credential");
    PollFixture f;
    f.mount();
    // The fixture caches "tok" and its credential store starts empty, so clearing the cache leaves
    // neither source of a token.
    f.runtime->lock().value()->cached_token.reset();
    EXPECT_TRUE(f.cycle().has_value());
    EXPECT_TRUE(f.stand_in.requests().empty());
    // A cycle that asked nothing must not count as a reconciliation.
    EXPECT_FALSE(f.runtime->lock().value()->attribution_reconciled);
  }
}

TEST(PollCycle, TheTokenOfAnAzureOriginIsNoneAndAGithubOneCachedOrStored) {
  veltrix::testing::MemoryCredentialStore store;
  const git::RepoOrigin github{"o", "r", "main", std::nullopt};
  const git::RepoOrigin azure{"p", "r", "main", std::string("https://ado.example/c/p/_git/r")};
  // With reads failing, the next two lookups can succeed only if neither depends on reading the
  // store: the Azure origin needs no GitHub token, and the cached "tok" is enough for the GitHub
  // one.
  store.fail({.read = true});
  EXPECT_TRUE(std::holds_alternative<NoGithubToken>(token_for_poll(store, azure, std::nullopt).value()));
  EXPECT_EQ(std::get<veltrix::platform::SecretText>(token_for_poll(store, github, "tok").value()).view(), "tok");
  // Without a cached token the store has to be read, and its failure comes back as an error rather
  // than as a missing credential.
  auto failed = token_for_poll(store, github, std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), git::credentials::kCouldNotRead);
  store.fail({});
  // A store that can be read but holds nothing is a value, NoCredential, distinct from both the
  // read error above and the NoGithubToken of an Azure origin.
  EXPECT_TRUE(std::holds_alternative<NoCredential>(token_for_poll(store, github, std::nullopt).value()));
  store.put(git::credentials::repository_credential_account(github).value(), "stored");
  EXPECT_EQ(std::get<veltrix::platform::SecretText>(token_for_poll(store, github, std::nullopt).value()).view(),
            "stored");
}

// The first cycle binds the session to account 42. The second meets account 43 on the same
// repository and must fail without rebinding or touching what the first one classified.
TEST(PollCycle, AnotherAccountForTheSameRepositoryIsRefused) {
  PollFixture f;
  f.mount();
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[" + pull_json(1) + "]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100", hosting::respond(200, "[]"));
  ASSERT_EQ(failure(f.cycle()), "success");
  const auto bound = f.runtime->lock().value()->session_identity;
  ASSERT_TRUE(bound.has_value());

  {
    // The /user handler reads the JSON under this same mutex. The block ends before the next
    // cycle, as a lock still held here would leave that request unanswered.
    std::lock_guard lock(f.user->mutex);
    f.user->json = R"({"login":"bob","id":43,"avatar_url":"u"})";
  }
  EXPECT_EQ(failure(f.cycle()),
            "validation: The server account or repository changed. Reconnect before continuing.");
  EXPECT_EQ(f.runtime->lock().value()->session_identity, bound);
  // Not classified for bob, whose pull requests none of these are.
  EXPECT_EQ(f.runtime->lock().value()->open_prs.size(), 1u);
}

// The lock is poisoned while /user is being answered, so the cycle started with a healthy runtime
// and finds the fault only when it next needs it.
TEST(PollCycle, ARuntimeLockPoisonedDuringTheCycleEndsItAsPrStateUnavailableAndStaysFree) {
  PollFixture f;
  f.mount();
  {
    std::lock_guard lock(f.user->mutex);
    // A thread that throws while it holds the runtime, as a fault elsewhere would.
    f.user->on_request = [&f] { std::thread([&f] { veltrix_lib::testing::poison(*f.runtime); }).join(); };
  }
  EXPECT_EQ(failure(f.cycle()), "network: PR state unavailable");
  // The last request is the repository one, so the cycle stopped before asking for the open pulls.
  EXPECT_EQ(f.stand_in.requests().back().target, "/repos/o/r");  // nothing listed
  // Taken on another thread so that a lock the cycle failed to release shows up as a timeout after
  // 5 seconds.
  auto again = std::async(std::launch::async, [&f] { return f.runtime->lock_even_if_poisoned()->session_epoch; });
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
  // Going through lock_even_if_poisoned() does not clear the mark.
  EXPECT_TRUE(f.runtime->is_poisoned());
}

// One cycle over five pulls: 1 is listed and ours, 2 is listed and by user 99, while 5, 6 and 7
// are tracked but not listed, so each is asked by number and turns out merged, open and closed.
TEST(PollRefresh, TheSnapshotHoldsOwnPullsTrackedOutcomesRecoveredAndOthersFiles) {
  PollFixture f;
  f.mount();
  for (std::uint32_t number : {5u, 6u, 7u}) track(f, number);
  // This file is already attributed to pull 1, so its contents need not be read. No reply is
  // scripted for them, and a request would be caught by the loop at the end.
  f.attribute("contexts/kept.md", 1);
  f.stand_in.on("GET", std::string(kOpenPulls),
                hosting::respond(200, "[" + pull_json(1) + "," + pull_json(2, "99") + "]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100",
                hosting::respond(200, files_json({{"contexts/kept.md", "k1"}, {"contexts/new.md", "n1"}, {"../y.md", "y1"}})));
  // The branch in ref is the head that pull_json gives pull 1, and the blob id n1 equals the
  // listed one, as recovery requires.
  f.stand_in.on("GET", "/repos/o/r/contents/contexts/new.md?ref=veltrix/ann/x1",
                hosting::respond(200, contents_json("n1", "hello\r\n")));
  // Files of another account's pull are only named, so no contents are scripted. The backslash
  // becomes a slash, giving docs/a.md, and the path with ".." is left out.
  f.stand_in.on("GET", "/repos/o/r/pulls/2/files?per_page=100",
                hosting::respond(200, files_json({{"docs\\\\a.md", "d1"}, {"../x.md", "x1"}})));
  f.stand_in.on("GET", "/repos/o/r/pulls/5", hosting::respond(200, pull_json(5, "42", "main", "closed", true)));
  f.stand_in.on("GET", "/repos/o/r/pulls/6", hosting::respond(200, pull_json(6)));
  // Pull 6 is still open although the list lacked it, so its files are asked for as well.
  f.stand_in.on("GET", "/repos/o/r/pulls/6/files?per_page=100", hosting::respond(200, "[]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/7", hosting::respond(200, pull_json(7, "42", "main", "closed")));

  ASSERT_EQ(failure(f.cycle()), "success");
  // Merged 5 first, then the open ones; closed 7 gone; 1 recovered its new file.
  EXPECT_EQ(f.kinds(), (std::vector<std::string>{"pr_merged", "pr_externally_closed", "pr_reopened",
                                                 "pr_polled_state_changed"}));
  {
    auto held = f.runtime->lock().value();
    std::vector<std::uint32_t> listed;
    for (const auto& summary : held->open_prs) listed.push_back(summary.number);
    // The merged pull comes first. Pulls 1 and 6 are both open with the same creation time.
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{5, 1, 6}));
    EXPECT_EQ(held->last_classified, (std::map<std::uint32_t, PrStateDto>{
                                         {1, PrStateDto::Open}, {5, PrStateDto::MergedPendingPull}, {6, PrStateDto::Open}}));
    // The contents were "hello\r\n", but the saved hash is that of "hello\n", so line endings
    // alone do not make a file look changed.
    const FilePrState recovered{1, veltrix::file_hash_for_sync("hello\n"), false};
    EXPECT_EQ(held->files.at("contexts/new.md"), recovered);
    EXPECT_EQ(held->files.size(), 2u);  // kept.md and new.md; "../y.md" never
    // The recovered entry must be on disk too, not just in memory.
    EXPECT_EQ(pr_state::load_pr_state(held->state_path).value().files, held->files);
    EXPECT_EQ(held->files_in_others_prs, (std::set<std::string>{"docs/a.md"}));
  }
  for (const auto& request : f.stand_in.requests()) {
    EXPECT_TRUE(request.scripted) << request.target;
    // Neither "../x.md" nor "../y.md" may find its way into a request path.
    EXPECT_EQ(request.target.find(".."), std::string::npos) << request.target;
  }
}

TEST(PollRefresh, OnlyTheFirstHundredOpenPullsCountAndATrackedOneBeyondIsAskedByNumber) {
  PollFixture f;
  f.mount();
  track(f, 150);
  std::string page = "[";
  // All hundred pulls are by user 99, so none of them can enter the account's own list.
  for (std::uint32_t number = 1; number <= 100; ++number) page += (number > 1 ? "," : "") + pull_json(number, "99");
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, page + "]"));
  f.stand_in.on([](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    // One handler answers the files request of whichever pull is asked, instead of a hundred
    // separate routes.
    if (!request.target.ends_with("/files?per_page=100")) return std::nullopt;
    return hosting::respond(200, "[]");
  });
  // Pull 150 is by user 42 and absent from the full page; being tracked is what gets it asked for.
  f.stand_in.on("GET", "/repos/o/r/pulls/150", hosting::respond(200, pull_json(150)));
  ASSERT_EQ(failure(f.cycle()), "success");
  const auto open = f.runtime->lock().value()->open_prs;
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].number, 150u);
}

TEST(PollRefresh, APullClosedHereTenSecondsAgoIsNotAsked) {
  PollFixture f;
  f.mount();
  track(f, 5);
  {
    auto held = f.runtime->lock().value();
    // Set back from the runtime's own clock, the one the window is measured with. Ten seconds lies
    // inside the thirty-second window.
    held->recently_closed[5] = held->clock() - 10s;
  }
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[]"));
  ASSERT_EQ(failure(f.cycle()), "success");
  EXPECT_TRUE(f.kinds().empty());
  // No reply is scripted for /pulls/5, so asking for it would fail here.
  for (const auto& request : f.stand_in.requests()) EXPECT_TRUE(request.scripted) << request.target;
}

// The cycle fails, yet the pull is in open_prs afterwards: the snapshot is applied before the
// mismatch is reported, so the user still sees the pull.
TEST(PollRefresh, ARetargetedTrackedPullIsAppliedAndThenRefused) {
  PollFixture f;
  f.mount();
  track(f, 8);
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[" + pull_json(8, "42", "dev") + "]"));
  EXPECT_EQ(failure(f.cycle()),
            "validation: A saved PR no longer matches the current account, repository or main branch");
  const auto open = f.runtime->lock().value()->open_prs;
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].number, 8u);
}

// The listing names blob "listed" but the contents answer with "moved". A hash of those bytes
// would describe another version, so the whole refresh fails and the reconciled flag stays false.
TEST(PollRefresh, AContentsBlobOtherThanTheListedOneIsRefusedUnapplied) {
  PollFixture f;
  f.mount();
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[" + pull_json(1) + "]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100", hosting::respond(200, files_json({{"a.md", "listed"}})));
  f.stand_in.on("GET", "/repos/o/r/contents/a.md?ref=veltrix/ann/x1", hosting::respond(200, contents_json("moved", "a")));
  EXPECT_EQ(failure(f.cycle()),
            "validation: PR file content changed or cannot be verified; refresh before choosing");
  EXPECT_FALSE(f.runtime->lock().value()->attribution_reconciled);
}

TEST(PollRefresh, ASignOutDuringTheListRequestDropsTheRefresh) {
  PollFixture f;
  f.mount();
  // The session is closed from inside the handler, so the change happens while the list request is
  // under way.
  f.stand_in.on([&f](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.target != kOpenPulls) return std::nullopt;
    (void)begin_close(f.app());
    // The body is held back for a second, so the session change comes before a complete list could
    // arrive.
    return hosting::stall_after_head(1s);
  });
  EXPECT_EQ(failure(f.cycle()), "network: The repository session changed");
  // Gives work that is still running time to apply something before the flag is read.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(f.runtime->lock().value()->attribution_reconciled);
}

// A refresh of the bound session through `provider`, as the cycle hands it over.
std::expected<void, RefreshFailure> refresh_with(PollFixture& f, ProviderClient provider,
                                                 const repository_access::RepositoryLease& lease) {
  if (!f.runtime->lock().value()->session_identity) f.bind();
  // An optional lets the watch be filled under the lock below and still be used after the lock is
  // released.
  std::optional<SessionWatchStart> started;
  std::filesystem::path state_path;
  {
    // The epoch, the change watch and the state path are read under one lock so that they belong
    // to the same session. The lock is gone before the refresh runs.
    auto held = f.runtime->lock().value();
    started.emplace(watch_session_changes(*held));
    state_path = held->state_path;
  }
  SessionWatchStart& watch = *started;
  const git::RepoOrigin origin{"o", "r", "main", std::nullopt};
  // Only the changes member is moved out of the watch, so its epoch can be read again for the
  // context further down.
  RefreshInputs inputs{.session_epoch = watch.session_epoch,
                       .changes = std::move(watch.changes),
                       .provider = std::move(provider),
                       .lease = lease,
                       .owner = "o",
                       .repo = "r",
                       .account = VerifiedAccount{ipc::dto::pr::GhUserDto{"42", std::nullopt, "ann", "u"}, "77"},
                       .data_root = f.fetch.clone(),
                       .context = ClassificationContext{watch.session_epoch, origin, state_path, {}},
                       .control = std::make_shared<CycleControl>()};
  return veltrix_lib::testing::run_task(f.app(), refresh_pr_state(f.app(), std::move(inputs)));
}

TEST(PollRefresh, AnAzureDevOpsOriginListsAndReadsThroughItsOwnClient) {
  PollFixture f;
  f.mount();
  veltrix::azure_devops::testing::DevOpsStandIn ado;
  const std::string pulls = std::string(veltrix::azure_devops::testing::kRepositoryPath) + "/pullrequests";
  ado.server.on([pulls](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (!request.target.starts_with(pulls + "?searchCriteria.status=active")) return std::nullopt;
    return hosting::respond(200, R"({"value":[{"pullRequestId":9,"title":"T","status":"active",)"
                                 R"("sourceRefName":"refs/heads/feature","targetRefName":"refs/heads/main",)"
                                 R"("creationDate":"d","createdBy":{"id":"other","displayName":"O"}}]})");
  });
  // The iteration id 3 answered here becomes part of the path of the changes request that follows.
  ado.server.on("GET", pulls + "/9/iterations?api-version=7.0", hosting::respond(200, R"({"value":[{"id":3}]})"));
  // The server writes the path with a leading slash, "/docs/a.md"; the result holds it relative to
  // the repository, "docs/a.md".
  ado.server.on("GET", pulls + "/9/iterations/3/changes?%24compareTo=0&%24top=100&%24skip=0&api-version=7.0",
                hosting::respond(200, R"({"changeEntries":[{"changeType":"edit","item":{"path":"/docs/a.md",)"
                                      R"("objectId":"0123456789abcdef0123456789abcdef01234567"}}]})"));
  auto lease = repository_access::read_lease(f.app());
  ASSERT_TRUE(lease.has_value());
  const ProviderClient azure{std::in_place_index<1>,
                             DevOpsProviderClient{std::make_shared<const veltrix::azure_devops::DevOpsConnection>(
                                                      ado.connection()),
                                                  *lease}};
  auto refreshed = refresh_with(f, azure, *lease);
  ASSERT_TRUE(refreshed.has_value());
  // The pull's creator is "other", not account 42, so its files count as someone else's and the
  // own list stays empty.
  EXPECT_TRUE(f.runtime->lock().value()->open_prs.empty());
  EXPECT_EQ(f.runtime->lock().value()->files_in_others_prs, (std::set<std::string>{"docs/a.md"}));
  // One request each for the list, the iterations and the changes.
  EXPECT_EQ(ado.server.requests().size(), 3u);
  for (const auto& request : ado.server.requests()) EXPECT_TRUE(request.scripted) << request.target;
  EXPECT_TRUE(f.stand_in.requests().empty());
}

}  // namespace
}  // namespace veltrix_lib::pr::polling
