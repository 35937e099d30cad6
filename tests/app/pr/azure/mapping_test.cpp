// Azure DevOps pulls and errors in the GitHub shapes.
#include "app/pr/azure/mapping.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
using client::GhError;

// The address ends in two slashes on purpose. The page link expected further down has a single
// slash before "pullrequest", so the extra ones must be gone by the time a link is built.
const devops::DevOpsOrigin kOrigin = *devops::parse_devops_clone_url("https://ado.example.test/tfs/coll/proj/_git/repo//");

// Baseline pull that the cases alter one or two fields at a time. Closing date, merge status, fork
// source and description stay at their defaults, so a case that doesn't set them also covers their
// absence.
devops::Pull pull(std::string status) {
  devops::Pull p;
  p.pull_request_id = 42;
  p.title = "T";
  p.status = std::move(status);
  p.source_ref_name = "refs/heads/veltrix/ann/x";
  p.target_ref_name = "refs/heads/main";
  p.creation_date = "2026-01-02T03:04:05Z";
  p.created_by = devops::Identity{"u-1", "Ann"};
  p.repository = devops::PullRepository{"r-1"};
  return p;
}

// Flattens the optional repository to its id text, so a missing repository compares as nullopt and
// needs no dereference in the assertions.
std::optional<std::string> repo_id(const std::optional<client::PullRepository>& repo) {
  if (!repo) return std::nullopt;
  return repo->id.text;
}

TEST(DevOpsPullMapping, StateMergeTimeRefsAndRepositories) {
  struct Case {
    std::string_view name;
    devops::Pull pull;
    std::string state;
    std::optional<std::string> merged_at;
    std::string mergeable;
    std::string head_ref;
    std::optional<std::string> head_repo;
  };
  devops::Pull completed = pull("completed");
  // Not a real date: the case expects the same "c" back in merged_at, so the mapping has to pass
  // the text through without parsing it.
  completed.closed_date = "c";
  devops::Pull completed_undated = pull("completed");
  devops::Pull abandoned = pull("abandoned");
  // An abandoned pull has a closing date too, yet merged_at is expected empty. The date counts as
  // a merge time for "completed" but not here; otherwise an abandoned pull would pass for a merged
  // one.
  abandoned.closed_date = "c";
  abandoned.merge_status = "conflicts";
  devops::Pull queued = pull("active");
  // Expected to give "unknown", the same as a pull with no merge status, while "succeeded" gives
  // "clean" and "conflicts" gives "dirty".
  queued.merge_status = "queued";
  devops::Pull clean = pull("active");
  clean.merge_status = "succeeded";
  devops::Pull merge_ref = pull("active");
  // A source ref outside refs/heads/ gives an empty head ref, not a shortened or raw one. The
  // normal case strips the prefix: refs/heads/veltrix/ann/x becomes veltrix/ann/x.
  merge_ref.source_ref_name = "refs/pull/42/merge";
  devops::Pull fork = pull("active");
  // The fork's repository replaces r-1 on the head side, while the base must still report r-1.
  fork.fork_source = devops::PullForkSource{devops::PullRepository{"f-1"}};
  devops::Pull fork_unnamed = pull("active");
  // A fork source without a repository must leave the head repository empty. Falling back to r-1
  // would present the fork's branch as one of the target repository.
  fork_unnamed.fork_source = devops::PullForkSource{};
  // Status is compared with its exact case: "Active" isn't "active", so the pull comes out closed.
  devops::Pull active_cased = pull("Active");
  for (const auto& c : {
           Case{"completed", completed, "closed", "c", "unknown", "veltrix/ann/x", "r-1"},
           Case{"completed without closedDate", completed_undated, "closed", std::nullopt, "unknown", "veltrix/ann/x", "r-1"},
           Case{"abandoned", abandoned, "closed", std::nullopt, "dirty", "veltrix/ann/x", "r-1"},
           Case{"queued", queued, "open", std::nullopt, "unknown", "veltrix/ann/x", "r-1"},
           Case{"succeeded", clean, "open", std::nullopt, "clean", "veltrix/ann/x", "r-1"},
           Case{"merge ref", merge_ref, "open", std::nullopt, "unknown", "", "r-1"},
           Case{"fork", fork, "open", std::nullopt, "unknown", "veltrix/ann/x", "f-1"},
           Case{"fork without repository", fork_unnamed, "open", std::nullopt, "unknown", "veltrix/ann/x", std::nullopt},
           Case{"Active", active_cased, "closed", std::nullopt, "unknown", "veltrix/ann/x", "r-1"},
       }) {
    SCOPED_TRACE(c.name);
    const client::GhPull gh = pull_to_gh_pull(kOrigin, c.pull);
    EXPECT_EQ(gh.state, c.state);
    EXPECT_EQ(gh.merged_at, c.merged_at);
    EXPECT_EQ(gh.mergeable_state, c.mergeable);
    EXPECT_EQ(gh.head.ref, c.head_ref);
    EXPECT_EQ(repo_id(gh.head.repo), c.head_repo);
    // Fatal on purpose, because the next two checks dereference base.
    ASSERT_TRUE(gh.base);
    EXPECT_EQ(gh.base->ref, "main");
    EXPECT_EQ(repo_id(gh.base->repo), "r-1");
  }
}

TEST(DevOpsPullMapping, NumberPageAuthorAndDescription) {
  devops::Pull p = pull("active");
  p.description = "D";
  // Without a repository both sides lose theirs, but base itself must still exist, as the last
  // check dereferences it. The page link is expected in full all the same, since it comes from the
  // origin and the pull number.
  p.repository.reset();
  const client::GhPull gh = pull_to_gh_pull(kOrigin, p);
  EXPECT_EQ(gh.number, 42u);
  EXPECT_EQ(gh.title, "T");
  EXPECT_EQ(gh.body, "D");
  EXPECT_EQ(gh.html_url, "https://ado.example.test/tfs/coll/proj/_git/repo/pullrequest/42");
  EXPECT_EQ(gh.created_at, "2026-01-02T03:04:05Z");
  // The identity's id "u-1" fills both user fields; the display name "Ann" appears in neither.
  EXPECT_EQ(gh.user, (client::GhPullUser{client::ProviderId{"u-1"}, "u-1"}));
  EXPECT_EQ(gh.head.repo, std::nullopt);
  EXPECT_EQ(gh.base->repo, std::nullopt);
}

TEST(DevOpsErrorMapping, EachKindToItsGhError) {
  struct Case {
    devops::DevOpsError error;
    std::string display;
    std::size_t kind;
  };
  using K = devops::DevOpsErrorKind;
  using V = decltype(GhError::value);
  // Wraps an alternative in the variant to learn its index, so the table can name the expected
  // error type instead of a bare position that would shift if the alternatives were reordered.
  constexpr auto index = [](auto alternative) { return V(alternative).index(); };
  // The table checks text and alternative separately, because some texts, such as "Repository
  // access denied", carry no prefix that tells the type. Among the HTTP statuses 429 becomes
  // RateLimit, while 500, 402 and 302 become Network. A conflict shares Validation with invalid
  // input.
  for (const auto& [error, display, kind] : {
           Case{devops::DevOpsError::invalid_input("Invalid branch name"), "validation: Invalid branch name",
                index(GhError::Validation{})},
           Case{devops::DevOpsError::of(K::conflict), "validation: The remote branch changed; refresh before retrying",
                index(GhError::Validation{})},
           Case{devops::DevOpsError::of(K::rejected_token), "auth: Azure DevOps rejected the token saved in Git",
                index(GhError::Auth{})},
           Case{devops::DevOpsError::of(K::forbidden), "Repository access denied", index(GhError::AccessDenied{})},
           Case{devops::DevOpsError::of(K::not_found), "Repository resource not found or not visible",
                index(GhError::NotFound{})},
           Case{devops::DevOpsError::of(K::tls_failure), "Repository TLS verification failed", index(GhError::Tls{})},
           Case{devops::DevOpsError::http(429), "rate limit: Azure DevOps returned HTTP 429",
                index(GhError::RateLimit{})},
           Case{devops::DevOpsError::http(500), "network: Azure DevOps returned HTTP 500", index(GhError::Network{})},
           Case{devops::DevOpsError::http(402), "network: Azure DevOps returned HTTP 402", index(GhError::Network{})},
           Case{devops::DevOpsError::http(302), "network: Azure DevOps returned HTTP 302", index(GhError::Network{})},
           Case{devops::DevOpsError::of(K::cancelled), "network: The repository request was cancelled",
                index(GhError::Network{})},
           Case{devops::DevOpsError::transport("curl error 7"), "network: Azure DevOps transport: curl error 7",
                index(GhError::Network{})},
       }) {
    SCOPED_TRACE(display);
    const GhError mapped = devops_error_to_gh_error(error);
    EXPECT_EQ(client::display_text(mapped), display);
    EXPECT_EQ(mapped.value.index(), kind);
  }
  // A 5xx reached the server; a transport failure keeps its kind.
  const auto network_kind = [](devops::DevOpsError error) {
    // std::get throws if the mapped error holds another alternative, so this helper also checks
    // that the error became a Network one.
    return std::get<GhError::Network>(devops_error_to_gh_error(std::move(error)).value).kind;
  };
  EXPECT_EQ(network_kind(devops::DevOpsError::http(503)), client::NetworkKind::server);
  // A redirect status is still a Network error but isn't a 5xx, so its kind is other and not
  // server.
  EXPECT_EQ(network_kind(devops::DevOpsError::http(302)), client::NetworkKind::other);
  devops::DevOpsError reset = devops::DevOpsError::transport("curl error 56");
  // Set on the error directly, as transport() is given just the text here. The mapped kind has to
  // follow this field.
  reset.transport_kind = veltrix::platform::http::FailureKind::reset;
  EXPECT_EQ(network_kind(reset), client::NetworkKind::reset);
  const GhError limited = devops_error_to_gh_error(devops::DevOpsError::http(429));
  // The error was built from the status alone, so no reset time is known and the field stays empty
  // instead of holding a made-up time such as zero.
  EXPECT_EQ(std::get<GhError::RateLimit>(limited.value).reset_unix_seconds, std::nullopt);
}

}  // namespace
}  // namespace veltrix_lib::pr::azure
