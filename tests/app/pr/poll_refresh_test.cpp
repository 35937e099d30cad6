// The poll cycle and the open pull-request refresh against the GitHub stand-in: when a
// cycle asks nothing, the account check, and the snapshot the classification is given
// (kept by its stand-in), with the failures that leave it unapplied.
#include "app/pr/refresh.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/pr/classification.hpp"
#include "app/pr/poll_fixture.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using fixture::kOpenPulls;
using fixture::pull_json;
using fixture::PollFixture;
namespace hosting = fixture::hosting;
using ipc::dto::pr::PrStateDto;
using namespace std::chrono_literals;

std::string files_json(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text = "[";
  for (const auto& [name, sha] : files) {
    if (text.size() > 1) text += ",";
    text += R"({"filename":")" + name + R"(","sha":")" + sha + R"(","status":"added"})";
  }
  return text + "]";
}

std::string contents_json(std::string_view sha, std::string_view bytes) {
  return R"({"sha":")" + std::string(sha) + R"(","content":")" + veltrix::base64_encode(bytes) +
         R"(","encoding":"base64"})";
}

// Classified open by an earlier refresh; binds the session first, as that refresh did.
void track(PollFixture& f, std::uint32_t number) {
  if (!f.runtime->lock().value()->session_identity) f.bind();
  f.runtime->lock().value()->last_classified[number] = PrStateDto::Open;
}

std::string failure(const std::expected<void, client::GhError>& result) {
  return result ? std::string("success") : client::display_text(result.error());
}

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
    f.runtime->lock().value()->cached_token.reset();
    EXPECT_TRUE(f.cycle().has_value());
    EXPECT_TRUE(f.stand_in.requests().empty());
    EXPECT_TRUE(applied_refreshes(f.app()).empty());
  }
}

TEST(PollCycle, TheTokenOfAnAzureOriginIsNoneAndAGithubOneCachedOrStored) {
  veltrix::testing::MemoryCredentialStore store;
  const git_cli::RepoOrigin github{"o", "r", "main", std::nullopt};
  const git_cli::RepoOrigin azure{"p", "r", "main", std::string("https://ado.example/c/p/_git/r")};
  store.fail({.read = true});
  EXPECT_TRUE(std::holds_alternative<NoGithubToken>(token_for_poll(store, azure, std::nullopt).value()));
  EXPECT_EQ(std::get<veltrix::platform::SecretText>(token_for_poll(store, github, "tok").value()).view(), "tok");
  auto failed = token_for_poll(store, github, std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), credentials::kCouldNotRead);
  store.fail({});
  EXPECT_TRUE(std::holds_alternative<NoCredential>(token_for_poll(store, github, std::nullopt).value()));
  store.put(credentials::repository_credential_account(github).value(), "stored");
  EXPECT_EQ(std::get<veltrix::platform::SecretText>(token_for_poll(store, github, std::nullopt).value()).view(),
            "stored");
}

TEST(PollCycle, AnotherAccountForTheSameRepositoryIsRefused) {
  PollFixture f;
  f.mount();
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[]"));
  ASSERT_EQ(failure(f.cycle()), "success");
  const auto bound = f.runtime->lock().value()->session_identity;
  ASSERT_TRUE(bound.has_value());

  {
    std::lock_guard lock(f.user->mutex);
    f.user->json = R"({"login":"bob","id":43,"avatar_url":"u"})";
  }
  EXPECT_EQ(failure(f.cycle()),
            "validation: The server account or repository changed. Reconnect before continuing.");
  EXPECT_EQ(f.runtime->lock().value()->session_identity, bound);
  EXPECT_EQ(applied_refreshes(f.app()).size(), 1u);
}

TEST(PollRefresh, TheSnapshotHoldsOwnPullsTrackedOutcomesRecoveredAndOthersFiles) {
  PollFixture f;
  f.mount();
  for (std::uint32_t number : {5u, 6u, 7u}) track(f, number);
  f.attribute("contexts/kept.md", 1);
  f.stand_in.on("GET", std::string(kOpenPulls),
                hosting::respond(200, "[" + pull_json(1) + "," + pull_json(2, "99") + "]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100",
                hosting::respond(200, files_json({{"contexts/kept.md", "k1"}, {"contexts/new.md", "n1"}, {"../y.md", "y1"}})));
  f.stand_in.on("GET", "/repos/o/r/contents/contexts/new.md?ref=veltrix/ann/x1",
                hosting::respond(200, contents_json("n1", "hello\r\n")));
  f.stand_in.on("GET", "/repos/o/r/pulls/2/files?per_page=100",
                hosting::respond(200, files_json({{"docs\\\\a.md", "d1"}, {"../x.md", "x1"}})));
  f.stand_in.on("GET", "/repos/o/r/pulls/5", hosting::respond(200, pull_json(5, "42", "main", "closed", true)));
  f.stand_in.on("GET", "/repos/o/r/pulls/6", hosting::respond(200, pull_json(6)));
  f.stand_in.on("GET", "/repos/o/r/pulls/6/files?per_page=100", hosting::respond(200, "[]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/7", hosting::respond(200, pull_json(7, "42", "main", "closed")));

  ASSERT_EQ(failure(f.cycle()), "success");
  const auto applied = applied_refreshes(f.app());
  ASSERT_EQ(applied.size(), 1u);
  const RefreshSnapshot& snapshot = applied[0];
  ASSERT_EQ(snapshot.own_open.size(), 1u);
  EXPECT_EQ(snapshot.own_open[0].number, 1u);
  EXPECT_TRUE(snapshot.retargeted.empty());
  ASSERT_EQ(snapshot.tracked.size(), 3u);
  EXPECT_EQ(std::get<TrackedPull::Merged>(snapshot.tracked[0].value).number, 5u);
  EXPECT_EQ(std::get<TrackedPull::StillOpen>(snapshot.tracked[1].value).pull.number, 6u);
  EXPECT_EQ(std::get<TrackedPull::Closed>(snapshot.tracked[2].value).number, 7u);
  EXPECT_EQ(snapshot.recovered,
            (std::vector<RecoveredFiles>{{1, {{"contexts/new.md", veltrix::file_hash_for_sync("hello\n")}}}, {6, {}}}));
  EXPECT_EQ(snapshot.files_in_others_prs, (std::set<std::string>{"docs/a.md"}));
  for (const auto& request : f.stand_in.requests()) {
    EXPECT_TRUE(request.scripted) << request.target;
    EXPECT_EQ(request.target.find(".."), std::string::npos) << request.target;
  }
}

TEST(PollRefresh, OnlyTheFirstHundredOpenPullsCountAndATrackedOneBeyondIsAskedByNumber) {
  PollFixture f;
  f.mount();
  track(f, 150);
  std::string page = "[";
  for (std::uint32_t number = 1; number <= 100; ++number) page += (number > 1 ? "," : "") + pull_json(number, "99");
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, page + "]"));
  f.stand_in.on([](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (!request.target.ends_with("/files?per_page=100")) return std::nullopt;
    return hosting::respond(200, "[]");
  });
  f.stand_in.on("GET", "/repos/o/r/pulls/150", hosting::respond(200, pull_json(150)));
  ASSERT_EQ(failure(f.cycle()), "success");
  const auto applied = applied_refreshes(f.app());
  ASSERT_EQ(applied.size(), 1u);
  ASSERT_EQ(applied[0].tracked.size(), 1u);
  EXPECT_EQ(std::get<TrackedPull::StillOpen>(applied[0].tracked[0].value).pull.number, 150u);
}

TEST(PollRefresh, APullClosedHereTenSecondsAgoIsNotAsked) {
  PollFixture f;
  f.mount();
  track(f, 5);
  {
    auto held = f.runtime->lock().value();
    held->recently_closed[5] = held->clock() - 10s;
  }
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[]"));
  ASSERT_EQ(failure(f.cycle()), "success");
  EXPECT_TRUE(applied_refreshes(f.app()).at(0).tracked.empty());
  for (const auto& request : f.stand_in.requests()) EXPECT_TRUE(request.scripted) << request.target;
}

TEST(PollRefresh, ARetargetedTrackedPullIsAppliedAndThenRefused) {
  PollFixture f;
  f.mount();
  track(f, 8);
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[" + pull_json(8, "42", "dev") + "]"));
  EXPECT_EQ(failure(f.cycle()),
            "validation: A saved PR no longer matches the current account, repository or main branch");
  const auto applied = applied_refreshes(f.app());
  ASSERT_EQ(applied.size(), 1u);
  ASSERT_EQ(applied[0].retargeted.size(), 1u);
  EXPECT_EQ(applied[0].retargeted[0].number, 8u);
}

TEST(PollRefresh, AContentsBlobOtherThanTheListedOneIsRefusedUnapplied) {
  PollFixture f;
  f.mount();
  f.stand_in.on("GET", std::string(kOpenPulls), hosting::respond(200, "[" + pull_json(1) + "]"));
  f.stand_in.on("GET", "/repos/o/r/pulls/1/files?per_page=100", hosting::respond(200, files_json({{"a.md", "listed"}})));
  f.stand_in.on("GET", "/repos/o/r/contents/a.md?ref=veltrix/ann/x1", hosting::respond(200, contents_json("moved", "a")));
  EXPECT_EQ(failure(f.cycle()),
            "validation: PR file content changed or cannot be verified; refresh before choosing");
  EXPECT_TRUE(applied_refreshes(f.app()).empty());
}

TEST(PollRefresh, ASignOutDuringTheListRequestDropsTheRefresh) {
  PollFixture f;
  f.mount();
  f.stand_in.on([&f](const veltrix::testing::http::Request& request) -> std::optional<veltrix::testing::http::Reply> {
    if (request.target != kOpenPulls) return std::nullopt;
    (void)begin_close(f.app());
    return hosting::stall_after_head(1s);
  });
  EXPECT_EQ(failure(f.cycle()), "network: The repository session changed");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(applied_refreshes(f.app()).empty());
}

}  // namespace
}  // namespace veltrix_lib::pr::polling
