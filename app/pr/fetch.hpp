#pragma once
// The background fetch of the data clone and the "behind main" indicator: what
// `origin/main` gained since the last pull, measured from one base (`realign_base`) that
// the indicator, the pull preview and the pull share, cached in the pull-request runtime
// and announced with "pr_main_advanced" when it changes. Blocking (git and file work);
// run on the blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::pr::fetch {

inline constexpr const char* kLogModule = "veltrix_lib::pr::fetch";
inline constexpr std::string_view kFetchAuthSuspect = "GitHub authentication failed during background fetch";

// `origin/main` was force-pushed under the clone and one of its commits carries
// exactly HEAD's tree: that commit, and how many commits of HEAD it leaves behind.
struct RewrittenRemote {
  std::string twin_sha;
  std::uint32_t dropped_commits = 0;
  friend bool operator==(const RewrittenRemote&, const RewrittenRemote&) = default;
};

// The revision to measure from: "HEAD", or the twin of a rewritten remote; and whether
// the ancestor probe found HEAD off `origin/main`'s history (with or without a twin).
struct RealignBase {
  std::string base;
  std::optional<RewrittenRemote> rewritten;
  bool head_diverges = false;
  friend bool operator==(const RealignBase&, const RealignBase&) = default;
};

// The paths (data-relative, as git prints them) and the commits `origin/main` is ahead.
struct BehindMain {
  std::vector<std::string> files;
  std::uint32_t commit_count = 0;
};

// Fetches `origin` of the mounted clone (with the session's git credentials when it has
// any) and measures the indicator again, whatever the fetch did; stores it in the
// runtime and sends "pr_main_advanced" when either number changed. Returns the new
// pair; the cached pair when signed out, closing, a pull-request write or another
// background read runs, or no clone with a `.git` folder is mounted; {0, 0} without a
// runtime or with a poisoned one. Fails with git's failure when the fetch failed (after
// measuring against the main fetched last) or the indicator could not be measured.
// `fetched`, when given, tells whether this call's fetch succeeded (false when it skipped it).
std::expected<ipc::dto::pr::PrBehindMainDto, std::string> fetch_and_signal(lib::App& app, bool* fetched = nullptr);

// "HEAD" unless HEAD is no ancestor of `origin/main` and a rewritten remote is found;
// fails with git's failure when it cannot tell.
std::expected<RealignBase, std::string> realign_base(const git::GitRunner& git, const std::filesystem::path& clone);

// The rewritten remote under HEAD on `main`; none for a detached HEAD, another branch or
// no twin; git's failure when a question of the search (its dropped count included) has
// no answer.
std::expected<std::optional<RewrittenRemote>, std::string> find_rewritten_remote(const git::GitRunner& git,
                                                                                 const std::filesystem::path& clone);

// The paths `origin/main` changed since its merge base with `base` whose working file
// is not already equal to the `origin/main` blob (same content hash, so line endings
// and a byte-order mark make no difference), in git's order. A path deleted on
// `origin/main` or missing here stays. Fails with the text of a diff or a content
// read git did not answer. The pull support asks the same question as the files changed since `base`.
std::expected<std::vector<std::string>, std::string> behind_files_from(const git::GitRunner& git,
                                                                       const std::filesystem::path& clone,
                                                                       std::string_view base);

// `behind_files_from` HEAD: what the last pull has not brought in.
std::expected<std::vector<std::string>, std::string> behind_files(const git::GitRunner& git,
                                                                  const std::filesystem::path& clone);

// The files of `behind_files_from` and the commits of `base`..origin/main; fails as
// `behind_files_from` or the count does.
std::expected<BehindMain, std::string> behind_main_indicator(const git::GitRunner& git,
                                                             const std::filesystem::path& clone,
                                                             std::string_view base);

}  // namespace veltrix_lib::pr::fetch
