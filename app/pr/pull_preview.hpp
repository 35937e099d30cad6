#pragma once
// What a pull of `main` would do, without changing the data folder: the files it
// brings in, the local edits it keeps, the files both sides changed, the incoming
// commits, the merged pull requests it clears, a rewritten `origin/main`, and the
// `origin/main` commit all of it describes. Blocking (git and file reads).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/lib/app.hpp"

namespace veltrix_lib::pr::pull_preview {

// A fetch younger than this many whole seconds is reused.
inline constexpr int kPreviewFetchReuseSecs = 30;

struct Buckets {
  std::vector<std::string> updated_from_main;
  std::vector<std::string> your_changes_kept;
  std::vector<std::string> conflicts;
  friend bool operator==(const Buckets&, const Buckets&) = default;
};

// Sorts M ∪ L (byte order, each once) by membership of M, existence of the entry and
// equality of the working file with its HEAD blob (one batched read): in M and equal to
// HEAD, or absent and not at HEAD: updated from main; in M otherwise: conflict; only in
// L and not equal to HEAD: kept. An absent file HEAD holds is a local deletion: kept
// while it is in L (a conflict when also in M), and nowhere once main deleted it too.
// Fails with the read's text when git does not answer.
std::expected<Buckets, std::string> classify_preview_buckets(const git::GitRunner& git,
                                                             const std::filesystem::path& clone,
                                                             const std::vector<std::string>& main_changed,
                                                             const std::vector<std::string>& locally_changed);

// The commits of `base`..origin/main, newest first, none without an origin/main; fails
// as `git::stdout_about_main` does. A subject keeps every byte after the third 0x1F.
std::expected<std::vector<ipc::dto::pr::PrCommitDto>, std::string> incoming_commits(
    const git::GitRunner& git, const std::filesystem::path& clone, std::string_view base);

// The preview of the clone at `root`: fetches first (`fetch::fetch_and_signal`) unless
// `reuse_fetch`, then reads `origin/main`'s commit before any scan. Fails with
// "ancestor probe failed: <why>", "PrRuntime not managed", "pr runtime lock poisoned"
// or the text of a listing git did not answer (what main changed, what is ahead of it,
// the contents at HEAD, the incoming commits): a preview never shows a bucket git could not fill.
std::expected<ipc::dto::pr::PrPullPreviewDto, std::string> preview_work(lib::App& app, const git::GitRunner& git,
                                                                        const std::filesystem::path& root,
                                                                        bool reuse_fetch);

}  // namespace veltrix_lib::pr::pull_preview
