/*
 * Puts fixed questions to git through `run_git` and turns the captured bytes into ids, counts,
 * path lists or yes/no answers. Text passed in as a revision first goes through
 * `is_safe_revision`; `finished_stdout` or `stdout_about_main` then reduces the run to its
 * standard output, and a `parse_` function reads it. `log_incoming` and `show_index` stop earlier
 * and hand the raw run to the caller, who has to check its status. The one state kept between
 * calls is the set of already reported names inside `parse_nul_list`, which a mutex guards.
 */
#include "app/git/revisions.hpp"

#include <charconv>
#include <mutex>
#include <set>

#include "app/git/cat_file.hpp"
#include "app/git/files.hpp"
#include "core/content_hash.hpp"
#include "core/model/identifiers.hpp"
#include "core/text_lines.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

constexpr std::string_view kLogTarget = "veltrix_lib::pr::git_cli::revisions";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Empty text passes too, so both users pair this with a length check: `is_object_id` wants 40
// characters, `origin_main_commit` at least 40.
bool all_hex(std::string_view text) {
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool is_object_id(std::string_view text) { return text.size() == 40 && all_hex(text); }

// The lines of lossy-decoded `bytes`, split at LF with one CR before it dropped, trimmed.
std::vector<std::string> trimmed_lines(std::string_view bytes) {
  // `text` owns the decoded characters only until the function returns, so the loop copies each
  // trimmed line into a string of its own.
  std::string text = platform::decode_lossy(bytes);
  std::vector<std::string> lines;
  for (std::string_view line : veltrix::text_lines(text)) lines.emplace_back(platform::trim_white_space(line));
  return lines;
}

// The disk is read first, so an unreadable file answers false without starting git. `revision`
// goes to git unchecked here, which holds because the two callers pass the constants "HEAD" and
// "origin/main".
GitResult<bool> disk_matches(const GitRunner& git, const std::filesystem::path& folder,
                                           std::string_view path, std::string_view revision) {
  auto disk = read_working_file(folder, path);
  if (!disk) return false;
  // The batch tells a path the revision lacks from a git that did not answer; `git show`
  // fails alike for both.
  const std::string asked(path);
  auto committed = git_cat_file_batch(git, folder, revision, {asked});
  if (!committed) return std::unexpected(std::move(committed.error()));
  // `at` throws when the batch has no entry under exactly the spelling asked for. A path that the
  // revision lacks must therefore come back as an entry without a blob, which gives false on the
  // next line.
  const auto& blob = committed->at(asked);
  return blob && veltrix::file_hash_for_sync(*disk) == veltrix::file_hash_for_sync(*blob);
}

// Without an origin/main, `stdout_about_main` hands back an empty string and `parse_count` reads
// that as 0, so this case needs no branch here.
GitResult<std::uint32_t> count_about_main(const GitRunner& git, const std::filesystem::path& folder,
                                                        std::string range) {
  // `range` is read by two arguments of this call whose evaluation order is not fixed, so it is
  // copied into the list rather than moved.
  auto output = stdout_about_main(git, folder, run_git(git, folder, {"rev-list", "--count", "--end-of-options", range}),
                                  "rev-list --count " + range);
  if (!output) return std::unexpected(std::move(output.error()));
  return parse_count(*output);
}

GitError refused_revision(std::string_view revision) {
  return GitError{GitErrorKind::other, "refusing the revision `" + std::string(revision) +
                                           "`: not an object id or a plain ref name"};
}

}  // namespace

// The gate for revisions that come from a caller. Several functions append "..origin/main" or
// "...origin/main" to the text, so a revision with a range of its own inside would change the
// question asked.
bool is_safe_revision(std::string_view revision) { return veltrix::model::is_plain_revision(revision); }

// Takes the run by value and moves the bytes out of it, so the caller's run is spent afterwards.
// Whatever git printed before a non-zero exit is dropped.
GitResult<std::string> finished_stdout(GitResult<GitOutput> run,
                                                     std::string_view question) {
  if (!run) return std::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    // git's own words go to the log only: the failure text reaches the interface.
    std::string failure = "git " + std::string(question) + " exited " + run->status.describe();
    // Logged before `failure` is moved into the error below.
    platform::log_warn(kLogTarget, "{}: {}", failure,
                       platform::trim_white_space(platform::decode_lossy(run->stderr_bytes)));
    return std::unexpected(GitError{GitErrorKind::other, std::move(failure)});
  }
  return std::move(run->stdout_bytes);
}

GitResult<std::optional<std::string>> origin_main_commit(const GitRunner& git,
                                                                       const std::filesystem::path& folder) {
  // The full ref name keeps a local branch or tag called "origin/main" from being picked instead.
  // The suffix `^{commit}` follows a tag object to its commit and makes git fail for anything that
  // does not lead to one.
  auto run = run_git(git, folder, {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main^{commit}"});
  // `--quiet` makes a ref that does not resolve status 1 without a word.
  if (run && run->status.signal == 0 && run->status.code == 1 && run->stdout_bytes.empty()) return std::nullopt;
  // Every other outcome is a real failure: a run that did not finish, a signal, another non-zero
  // status, or status 1 with something printed.
  auto output = finished_stdout(std::move(run), "rev-parse origin/main");
  if (!output) return std::unexpected(std::move(output.error()));
  std::string text(platform::trim_white_space(platform::decode_lossy(*output)));
  // The lower bound lets the 64 digits of a SHA-256 repository through. Output of several lines
  // fails, because the line break left inside is no hex digit.
  if (text.size() < 40 || !all_hex(text)) {
    return std::unexpected(GitError{GitErrorKind::other, "git rev-parse origin/main answered no commit id"});
  }
  return text;
}

GitResult<std::string> stdout_about_main(const GitRunner& git, const std::filesystem::path& folder,
                                                       GitResult<GitOutput> run,
                                                       std::string_view question) {
  // Only a finished run with a non-zero status leads to the second question; a run that could not
  // start or timed out keeps its own error. In a clone never fetched, `rev-list` fails,
  // `origin_main_commit` answers none, and the caller gets "". When the ref does resolve, the
  // first run's status is reported after all.
  if (run && !run->status.success()) {
    auto main = origin_main_commit(git, folder);
    if (!main) return std::unexpected(std::move(main.error()));
    if (!*main) return std::string();
  }
  return finished_stdout(std::move(run), question);
}

GitResult<std::string> head_commit(const GitRunner& git, const std::filesystem::path& folder) {
  auto output = finished_stdout(run_git(git, folder, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}),
                                "rev-parse HEAD");
  if (!output) return std::unexpected(std::move(output.error()));
  auto ids = parse_object_ids(*output);
  // Empty output parses to an empty list rather than to none, so the size check is what catches
  // it. The kind `invalid_data` keeps an odd answer apart from a non-zero status, which is
  // `other`.
  if (!ids || ids->size() != 1) {
    return std::unexpected(GitError{GitErrorKind::invalid_data, "git rev-parse HEAD printed no commit id"});
  }
  return std::move(ids->front());
}

GitResult<std::uint32_t> count_commits_ahead(const GitRunner& git, const std::filesystem::path& folder) {
  // `A..B` selects what B reaches and A does not, so HEAD on the right counts local commits;
  // `count_commits_behind` puts origin/main there instead.
  return count_about_main(git, folder, "origin/main..HEAD");
}

GitResult<std::uint32_t> count_commits_behind(const GitRunner& git, const std::filesystem::path& folder,
                                                            std::string_view revision) {
  if (!is_safe_revision(revision)) return std::unexpected(refused_revision(revision));
  return count_about_main(git, folder, std::string(revision) + "..origin/main");
}

GitResult<std::vector<std::string>> diff_names_against_origin(const GitRunner& git,
                                                                            const std::filesystem::path& folder,
                                                                            std::string_view revision) {
  if (!is_safe_revision(revision)) return std::unexpected(refused_revision(revision));
  // `-z` ends each name with NUL and switches off git's quoting of unusual characters, the form
  // `parse_nul_list` expects. Rename detection stays as git is configured, so a renamed file may
  // be listed under its new name only.
  auto output = stdout_about_main(git, folder,
                                  run_git(git, folder,
                                          {"diff", "--name-only", "-z", "--end-of-options",
                                           std::string(revision) + "...origin/main"}),
                                  "diff " + std::string(revision) + "...origin/main");
  if (!output) return std::unexpected(std::move(output.error()));
  return parse_nul_list(*output);
}

GitResult<std::vector<std::string>> diff_names_between(const GitRunner& git, const std::filesystem::path& folder,
                                                       std::string_view from, std::string_view to) {
  if (!is_safe_revision(from)) return std::unexpected(refused_revision(from));
  if (!is_safe_revision(to)) return std::unexpected(refused_revision(to));
  // Two separate revisions compare the trees directly, without a merge base. The closing "--"
  // makes git read both as revisions even if a file has the same name. Since origin/main plays no
  // special part, a non-zero status is always a failure here.
  auto output = finished_stdout(run_git(git, folder,
                                        {"diff", "--name-only", "--no-renames", "-z", "--end-of-options",
                                         std::string(from), std::string(to), "--"}),
                                "diff " + std::string(from) + " " + std::string(to));
  if (!output) return std::unexpected(std::move(output.error()));
  return parse_nul_list(*output);
}

// A non-zero status, such as that of a clone without origin/main, still arrives as a successful
// `GitResult`; only a refused revision or an unfinished run is an error.
GitResult<GitOutput> log_incoming(const GitRunner& git,
                                                const std::filesystem::path& folder,
                                                std::string_view revision) {
  if (!is_safe_revision(revision)) return std::unexpected(refused_revision(revision));
  return run_git(git, folder,
                 {"log", "--format=%H%x1f%an%x1f%aI%x1f%s%x1e", "--end-of-options",
                  std::string(revision) + "..origin/main"});
}

GitResult<GitOutput> show_index(const GitRunner& git,
                                              const std::filesystem::path& folder,
                                              std::string_view path) {
  // The leading ":" selects the index and also keeps a path that begins with "-" from being taken
  // for an option. A path in an unresolved merge conflict has no plain index entry, so git exits
  // non-zero for it.
  return run_git(git, folder, {"show", ":" + git_path(path)});
}

GitResult<bool> index_holds(const GitRunner& git, const std::filesystem::path& folder,
                                          std::string_view path) {
  // `ls-files` exits 0 whether or not something matches, so the answer lies in the output being
  // empty. `:(literal)` switches off wildcards: without it "a[1].md" would match "a1.md". A folder
  // matches through the files tracked below it.
  auto listed = finished_stdout(run_git(git, folder, {"ls-files", "-z", "--cached", "--", ":(literal)" + git_path(path)}),
                                "ls-files --cached");
  if (!listed) return std::unexpected(std::move(listed.error()));
  return !listed->empty();
}

GitResult<bool> disk_matches_head(const GitRunner& git, const std::filesystem::path& folder,
                                                std::string_view path) {
  return disk_matches(git, folder, path, "HEAD");
}

GitResult<bool> disk_matches_origin_main(const GitRunner& git, const std::filesystem::path& folder,
                                                       std::string_view path) {
  return disk_matches(git, folder, path, "origin/main");
}

GitResult<std::vector<std::string>> ls_tree_names(const GitRunner& git,
                                                                const std::filesystem::path& folder,
                                                                std::string_view revision,
                                                                std::string_view path) {
  return ls_tree_names(git, folder, revision, std::vector<std::string>{std::string(path)});
}

// With an empty `paths` nothing follows "--", and git lists the files of the revision without a
// path filter.
GitResult<std::vector<std::string>> ls_tree_names(const GitRunner& git,
                                                                const std::filesystem::path& folder,
                                                                std::string_view revision,
                                                                const std::vector<std::string>& paths) {
  if (!is_safe_revision(revision)) return std::unexpected(refused_revision(revision));
  std::vector<std::string> arguments{"ls-tree", "-r", "--name-only", "-z", "--end-of-options", std::string(revision),
                                     "--"};
  std::string named;
  for (const std::string& path : paths) {
    arguments.push_back(git_path(path));
    // Collected apart from `arguments`, which is moved into the run before a failure text may need
    // the names.
    named += (named.empty() ? "" : " ") + arguments.back();
  }
  auto output = run_git(git, folder, std::move(arguments));
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) {
    // git's own words go to the log only: the failure text reaches the interface.
    std::string failure = "git ls-tree " + std::string(revision) + " -- " + named + " exited " + output->status.describe();
    platform::log_warn(kLogTarget, "{}: {}", failure,
                       platform::trim_white_space(platform::decode_lossy(output->stderr_bytes)));
    return std::unexpected(GitError{GitErrorKind::other, std::move(failure)});
  }
  return parse_nul_list(output->stdout_bytes);
}

// All or nothing: a single bad line discards the ids read before it. Empty input gives an empty
// list, not none.
std::optional<std::vector<std::string>> parse_object_ids(std::string_view bytes) {
  std::vector<std::string> ids;
  for (auto& line : trimmed_lines(bytes)) {
    if (line.empty()) continue;
    if (!is_object_id(line)) return std::nullopt;
    ids.push_back(std::move(line));
  }
  return ids;
}

std::vector<std::pair<std::string, std::string>> parse_commit_tree_pairs(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& line : trimmed_lines(bytes)) {
    // Splits at the first separator; a second one would end up in `tree` and fail its id check, so
    // such a line is skipped.
    std::size_t separator = line.find('\x1F');
    if (separator == std::string::npos) continue;
    std::string_view commit = std::string_view(line).substr(0, separator);
    std::string_view tree = std::string_view(line).substr(separator + 1);
    if (is_object_id(commit) && is_object_id(tree)) pairs.emplace_back(commit, tree);
  }
  return pairs;
}

std::vector<std::string> parse_nul_list(std::string_view bytes) {
  // Shared by all threads of the process, hence the mutex, which is taken only for a name that is
  // not UTF-8. The set keeps the raw bytes, so two names that decode to the same text are still
  // reported separately.
  static std::mutex reported_mutex;
  static std::set<std::string> reported;
  std::vector<std::string> items;
  std::size_t start = 0;
  // For "a\0b\0" the pieces are "a", "b" and, with `start` equal to the size 4, an empty one that
  // is skipped. A last piece without a NUL is taken up to the end of the input.
  while (start <= bytes.size()) {
    std::size_t nul = bytes.find('\0', start);
    if (nul == std::string_view::npos) nul = bytes.size();
    const std::string_view item = bytes.substr(start, nul - start);
    if (platform::is_valid_utf8(item)) {
      if (!item.empty()) items.emplace_back(item);
    } else {
      // Decoded, the name would stand for a file that does not exist, as the listing of
      // the folder leaves it out.
      std::lock_guard lock(reported_mutex);
      if (reported.emplace(item).second) {
        platform::log_warn(kLogTarget, "left out a path that is not UTF-8: {}", platform::decode_lossy(item));
      }
    }
    start = nul + 1;
  }
  return items;
}

std::uint32_t parse_count(std::string_view bytes) {
  std::string text(platform::trim_white_space(platform::decode_lossy(bytes)));
  std::string_view digits = text;
  // `from_chars` accepts no "+", so one is removed by hand: "+7" gives 7, while "++7" fails the
  // digit check and gives 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches overflow, which the digit check lets through: "4294967295" is returned as it is,
  // "4294967296" gives 0. A caller cannot tell such a 0 from a counted one.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace veltrix_lib::git
