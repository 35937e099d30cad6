#pragma once
// The per-path facts that the pull of `main`, its preview and the forced-resolution
// panel share: which files the user edited against HEAD, which `main` changed as well,
// the blocked-file rows with their hard-validity, the panel's feed, and the realign of
// HEAD onto the twin of a rewritten `origin/main`. Equality is always equality of the
// content hash, so line endings never count. Blocking (git and file reads).
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_pull.hpp"
#include "app/lib/app.hpp"
#include "app/pr/fetch.hpp"

namespace veltrix_lib::pr::pull_support {

// The paths of `paths` that are genuine local edits against HEAD: the entry exists
// beneath the clone (metadata readable, links included), is no folder, and its file does not
// have the content hash of its blob at HEAD (a new file or an unreadable one counts as
// an edit). A deleted file is no edit. One batched object read; fails with its text when
// git does not answer.
std::expected<std::set<std::string>, std::string> you_changed(const git::GitRunner& git,
                                                              const std::filesystem::path& clone,
                                                              const std::vector<std::string>& paths);

// `fetch::behind_files` (what `main` changed since HEAD) kept where `you_changed` or
// where the user deleted a file HEAD holds, in that order: the files both sides changed.
// Fails as either does.
std::expected<std::vector<std::string>, std::string> changed_upstream_and_locally(
    const git::GitRunner& git, const std::filesystem::path& clone);

// One row per path in order (`support::blocked_file_record`) with the two memberships.
// The validation snapshot is taken only when a path names an artifact; without a
// managed workspace or with its lock poisoned every row is without validation
// (`hard_invalid` false, no reason). Never fails.
std::vector<ipc::dto::pr::PrPullBlockedFileDto> build_blocked_file_records(
    lib::App& app, const std::filesystem::path& clone, const std::vector<std::string>& paths,
    const std::set<std::string>& main_changed, const std::set<std::string>& you_changed_paths);

// `build_blocked_file_records` with `behind_files` as the main-changed set and the
// paths' `you_changed` as the other. The rows describe an outcome already reached, so
// a question git does not answer is logged as a warning and the rows go on without
// it: none marked as changed on main, every one as the user's.
std::vector<ipc::dto::pr::PrPullBlockedFileDto> classify_blocked_files(lib::App& app,
                                                                       const git::GitRunner& git,
                                                                       const std::filesystem::path& clone,
                                                                       const std::vector<std::string>& paths);

// The forced-resolution panel's feed: the rows of the files ahead of `origin/main`
// (`files_ahead_of_main_impl`) that are not only behind `main` and are hard-invalid or
// carry conflict markers, in that order. Fails with the text of that scan, or of the
// question what main changed: the gate never opens for want of an answer.
std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string> divergent_invalid_files(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& clone);
// The same with the files ahead listed by `list_ahead` (a kept answer, say).
using AheadListing = std::function<std::expected<std::vector<std::string>, std::string>()>;
std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string> divergent_invalid_files(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& clone, const AheadListing& list_ahead);

// Moves HEAD onto the twin with `git reset --soft` (index and working tree untouched:
// the twin carries HEAD's tree), checks it landed there and logs and sends
// "pr_pull_realigned" (a failed send is ignored). Fails with "realign: could not
// resolve HEAD", "git reset --soft failed to run", "git reset --soft <twin> failed" or
// "realign: HEAD is <sha> after the reset, expected <twin>"; git's own text goes to the
// warning log only.
std::expected<void, std::string> realign_to_twin(lib::App& app, const git::GitRunner& git,
                                                 const std::filesystem::path& clone,
                                                 const fetch::RewrittenRemote& twin);

}  // namespace veltrix_lib::pr::pull_support
