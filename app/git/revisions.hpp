#pragma once
// Read-only questions about the data clone's revisions, each one fixed git argument list
// with a fixed reading of git's answer. A question whose answer decides what is shown or
// done fails when git does not answer; the few that fold a failure into a neutral answer
// (none, false, an empty list) say so. A revision handed in by a caller must be an object
// id or a plain ref name (`is_safe_revision`); any other text is refused without
// starting git. Blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/runner.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::git {

// True for 40 or 64 hexadecimal digits, or a ref name such as "origin/main", "HEAD" or
// "refs/remotes/origin/main": letters, digits, ".", "_", "-" and "/", beginning with a
// letter or digit, without "..", "//", a trailing "/" or ".", or a ".lock" component.
bool is_safe_revision(std::string_view revision);

// The standard output of a run that finished with status 0. A run that did not finish
// fails with its own error; a non-zero status with "git <question> exited <status>",
// git's own error text going to the warning log only.
GitResult<std::string> finished_stdout(GitResult<GitOutput> run,
                                                     std::string_view question);

// The commit id of refs/remotes/origin/main (at least 40 hex digits), none when the ref
// does not resolve (status 1, nothing printed), else the failure of `finished_stdout`.
GitResult<std::optional<std::string>> origin_main_commit(const GitRunner& git,
                                                                       const std::filesystem::path& folder);
// `finished_stdout` of a question about origin/main, where a non-zero status reads as
// an empty answer while origin/main does not resolve (a clone never fetched has no main
// to differ from); whether it resolves is asked only after such a status.
GitResult<std::string> stdout_about_main(const GitRunner& git, const std::filesystem::path& folder,
                                                       GitResult<GitOutput> run,
                                                       std::string_view question);
// The commit id of HEAD (exactly 40 hex digits); a HEAD that does not resolve fails as
// `finished_stdout` does.
GitResult<std::string> head_commit(const GitRunner& git, const std::filesystem::path& folder);
// Commits on HEAD not on origin/main; 0 without an origin/main. Fails as
// `stdout_about_main` does.
GitResult<std::uint32_t> count_commits_ahead(const GitRunner& git, const std::filesystem::path& folder);
// Commits on origin/main not on `revision`; 0 without an origin/main. Fails as
// `stdout_about_main` does (an unknown `revision` included), or when `revision` is refused.
GitResult<std::uint32_t> count_commits_behind(const GitRunner& git, const std::filesystem::path& folder,
                                                            std::string_view revision);
// Paths changed on origin/main since its merge base with `revision`, none without an
// origin/main; fails as `stdout_about_main` does, or when `revision` is refused.
GitResult<std::vector<std::string>> diff_names_against_origin(const GitRunner& git,
                                                                            const std::filesystem::path& folder,
                                                                            std::string_view revision);
// Paths that differ between the commits `from` and `to` (renames as their two halves);
// fails as `finished_stdout` does, or when a revision is refused.
GitResult<std::vector<std::string>> diff_names_between(const GitRunner& git, const std::filesystem::path& folder,
                                                       std::string_view from, std::string_view to);
// git's raw answer listing the commits of `revision`..origin/main, one record per commit
// ended by 0x1E, fields (id, author name, strict ISO date, subject) split by 0x1F.
GitResult<GitOutput> log_incoming(const GitRunner& git,
                                                const std::filesystem::path& folder,
                                                std::string_view revision);
// `git show :<path>` (the index); standard output is the file's bytes when the status is 0.
GitResult<GitOutput> show_index(const GitRunner& git,
                                              const std::filesystem::path& folder,
                                              std::string_view path);
// Whether the index holds `path`; git's failure when it could not say.
GitResult<bool> index_holds(const GitRunner& git, const std::filesystem::path& folder,
                                          std::string_view path);
// Whether the file at `folder`/`path` has the content hash of the path at HEAD, or at
// origin/main: false when the file cannot be read or the revision holds no blob there;
// fails when git does not answer (`git_cat_file_batch`).
GitResult<bool> disk_matches_head(const GitRunner& git, const std::filesystem::path& folder,
                                                std::string_view path);
GitResult<bool> disk_matches_origin_main(const GitRunner& git, const std::filesystem::path& folder,
                                                       std::string_view path);
// The files below `path` at `revision`. A non-zero status fails with "git ls-tree <rev> --
// <path> exited <status>", so an empty folder and a failed listing stay apart; git's own
// error text is logged as a warning, never carried in the failure.
GitResult<std::vector<std::string>> ls_tree_names(const GitRunner& git,
                                                                const std::filesystem::path& folder,
                                                                std::string_view revision,
                                                                std::string_view path);
// The same for several paths in one listing; the failure names them all.
GitResult<std::vector<std::string>> ls_tree_names(const GitRunner& git,
                                                                const std::filesystem::path& folder,
                                                                std::string_view revision,
                                                                const std::vector<std::string>& paths);

// Lines of exactly 40 hex digits (blank lines skipped), or none when a line is anything else.
std::optional<std::vector<std::string>> parse_object_ids(std::string_view bytes);
// The (commit, tree) pairs of lines "<40 hex>\x1F<40 hex>"; other lines are skipped.
std::vector<std::pair<std::string, std::string>> parse_commit_tree_pairs(std::string_view bytes);
// The non-empty NUL-separated pieces; one that is not UTF-8 is left out, and logged
// once per process.
std::vector<std::string> parse_nul_list(std::string_view bytes);
// A trimmed unsigned 32-bit decimal with an optional "+"; anything else gives 0.
std::uint32_t parse_count(std::string_view bytes);

}  // namespace veltrix_lib::git
