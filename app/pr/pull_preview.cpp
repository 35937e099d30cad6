/*
 * Builds the preview of a pull: the files main would update, the user's edits that stay, the files
 * where both meet, and the incoming commits. `preview_work` drives it: it fetches unless told to
 * reuse a fetch, finds one base commit, and takes from it both the paths main changed and the log.
 * Those paths and the ones ahead of main go through `classify_preview_buckets`, and the resulting
 * buckets are turned into file records at the end. Failed reads end the preview with their error
 * text, while a failed fetch only marks it stale.
 */
#include "app/pr/pull_preview.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/revisions.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/pull_support.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/support/published_paths.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::pull_preview {
namespace {

using ipc::dto::pr::PrPreviewFileDto;

// Takes off CR and LF only, so the line end between two log records goes while other space at a
// record's edges stays.
std::string_view trim_line_ends(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The casts are needed because `isspace` is undefined for negative values, which bytes above 127
// are where `char` is signed.
std::string_view trim_space(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<PrPreviewFileDto> preview_files(lib::App& app, const std::filesystem::path& root,
                                            const std::vector<std::string>& paths, const std::set<std::string>& main_set,
                                            const std::set<std::string>& you_set) {
  std::vector<PrPreviewFileDto> files;
  for (auto& row : pull_support::build_blocked_file_records(app, root, paths, main_set, you_set)) {
    files.push_back(PrPreviewFileDto{std::move(row.relative_path), row.hard_invalid});
  }
  return files;
}

// The kept edits the user could publish: what the composer leaves out (the scaffold's
// READMEs, ".gitattributes") is not shown as a change of theirs.
std::vector<std::string> publishable_only(std::vector<std::string> paths) {
  std::erase_if(paths, [](const std::string& path) { return !support::is_published_path(path); });
  return paths;
}

}  // namespace

// Puts a path into one bucket at most, by whether it is on disk, whether it equals HEAD and which
// list names it. A file on disk that both lists name and that differs from HEAD is a conflict; one
// that only main's list names and that equals HEAD is an update; one that only the local list
// names and that equals HEAD is not shown.
std::expected<Buckets, std::string> classify_preview_buckets(const git::GitRunner& git,
                                                             const std::filesystem::path& clone,
                                                             const std::vector<std::string>& main_changed,
                                                             const std::vector<std::string>& locally_changed) {
  const std::set<std::string> in_main(main_changed.begin(), main_changed.end());
  const std::set<std::string> mine(locally_changed.begin(), locally_changed.end());
  // A set, so a path in both lists is handled once and each bucket comes out in name order.
  std::set<std::string> all(in_main);
  all.insert(locally_changed.begin(), locally_changed.end());
  std::vector<std::string> existing;
  std::vector<std::string> absent;
  for (const std::string& path : all) {
    (commands::data_files::entry_status(clone, path) ? existing : absent).push_back(path);
  }
  const auto equal = git::working_files_match_revision(git, clone, "HEAD", existing);
  if (!equal) return std::unexpected(std::move(equal.error().message));
  // An absent file HEAD holds is the user's deletion, not a file main brings in.
  const auto at_head = git::git_cat_file_batch(git, clone, "HEAD", absent);
  if (!at_head) return std::unexpected(std::move(at_head.error().message));
  const std::set<std::string> exists(existing.begin(), existing.end());
  Buckets buckets;
  for (const std::string& path : all) {
    if (!exists.contains(path)) {
      const auto head = at_head->find(path);
      // A path missing from the answer and one without bytes both mean that HEAD lacks the file.
      const bool deleted = head != at_head->end() && head->second.has_value();
      if (!deleted) {
        // A path that only the local list names drops out here, as neither the disk nor HEAD has
        // it.
        if (in_main.contains(path)) buckets.updated_from_main.push_back(path);
      } else if (mine.contains(path)) {
        // Still differs from main: main kept or changed what the user deleted.
        (in_main.contains(path) ? buckets.conflicts : buckets.your_changes_kept).push_back(path);
      }
      // Otherwise main deleted it too (the user's own merged deletion): nothing to show.
      continue;
    }
    const auto found = equal->find(path);
    // A path without an answer counts as changed, so it is shown and not dropped.
    const bool equal_to_head = found != equal->end() && found->second;
    // An unedited file simply follows main. An edited one is a conflict even if the changes lie
    // far apart, because no merge is tried here.
    if (in_main.contains(path)) {
      (equal_to_head ? buckets.updated_from_main : buckets.conflicts).push_back(path);
    } else if (!equal_to_head) {
      buckets.your_changes_kept.push_back(path);
    }
  }
  return buckets;
}

// Reads the log as records ended by "\x1e" with four fields parted by "\x1f":
// "s1\x1fa\x1fb\x1fc\x1e" gives one commit with the sha "s1".
std::expected<std::vector<ipc::dto::pr::PrCommitDto>, std::string> incoming_commits(
    const git::GitRunner& git, const std::filesystem::path& clone, std::string_view base) {
  auto log = git::stdout_about_main(git, clone, git::log_incoming(git, clone, base),
                                    "log " + std::string(base) + "..origin/main");
  if (!log) return std::unexpected(std::move(log.error().message));
  // The views below point into this string, so it has to outlive the loop.
  const std::string text = veltrix::platform::decode_lossy(*log);
  std::vector<ipc::dto::pr::PrCommitDto> commits;
  std::size_t start = 0;
  while (start < text.size()) {
    // A last record without its separator runs to the end of the text, and `end + 1` then stops
    // the loop.
    const std::size_t end = std::min(text.find('\x1e', start), text.size());
    const std::string_view record = trim_line_ends(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (record.empty()) continue;
    std::string_view fields[4];
    std::string_view rest = record;
    for (int i = 0; i < 4; ++i) {
      // The fourth field takes all that is left, so a "\x1f" inside it stays part of it.
      const std::size_t cut = i == 3 ? std::string_view::npos : rest.find('\x1f');
      fields[i] = rest.substr(0, cut);
      // Reached for the fourth field, and earlier when a record has too few separators; the fields
      // not found are then empty.
      if (cut == std::string_view::npos) {
        rest = {};
        for (int j = i + 1; j < 4; ++j) fields[j] = {};
        break;
      }
      rest = rest.substr(cut + 1);
    }
    const std::string_view sha = trim_space(fields[0]);
    if (sha.empty()) continue;
    commits.push_back({std::string(sha), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
  }
  return commits;
}

std::expected<ipc::dto::pr::PrPullPreviewDto, std::string> preview_work(lib::App& app, const git::GitRunner& git,
                                                                        const std::filesystem::path& root,
                                                                        bool reuse_fetch) {
  // harmless: the preview lists against the main fetched last, and says so with `stale`;
  // its own reads answer their failures.
  bool fetched = reuse_fetch;
  if (!reuse_fetch) (void)fetch::fetch_and_signal(app, &fetched);
  ipc::dto::pr::PrPullPreviewDto preview;
  // With `reuse_fetch` the caller's earlier fetch counts as current, so this is false.
  preview.stale = !fetched;
  auto main = git::origin_main_commit(git, root);
  if (!main) return std::unexpected(std::move(main.error().message));
  preview.origin_main_sha = std::move(*main);
  // The same base serves the changed files and the commits, so both lists cover the same range.
  auto base = fetch::realign_base(git, root);
  if (!base) return std::unexpected("ancestor probe failed: " + base.error());
  auto behind = fetch::behind_files_from(git, root, base->base);
  if (!behind) return std::unexpected(std::move(behind.error()));
  const std::vector<std::string>& main_changed = *behind;
  auto ahead = commands::publishable::files_ahead_of_main_impl(git, root);
  if (!ahead) return std::unexpected(std::move(ahead.error()));
  auto sorted = classify_preview_buckets(git, root, main_changed, *ahead);
  if (!sorted) return std::unexpected(std::move(sorted.error()));
  const Buckets& buckets = *sorted;
  auto commits = incoming_commits(git, root, base->base);
  if (!commits) return std::unexpected(std::move(commits.error()));
  preview.commits = std::move(*commits);
  if (base->rewritten) preview.rewritten_remote = ipc::dto::pr::PrRewrittenRemoteDto{base->rewritten->dropped_commits};
  {
    // The braces release the lock before the file records are built.
    auto runtime = app.state<ManagedPrRuntime>();
    if (!runtime) return std::unexpected(std::string("PrRuntime not managed"));
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string(kPrRuntimeLockPoisoned));
    for (const auto& [number, state] : (*held)->last_classified) {
      if (state == ipc::dto::pr::PrStateDto::MergedPendingPull) preview.merged_prs.push_back(number);
    }
  }
  const std::set<std::string> main_set(main_changed.begin(), main_changed.end());
  std::set<std::string> you_set(buckets.your_changes_kept.begin(), buckets.your_changes_kept.end());
  // Conflicts belong to both sides. `main_set` has them already, since a path becomes a conflict
  // only when `main_changed` lists it.
  you_set.insert(buckets.conflicts.begin(), buckets.conflicts.end());
  preview.updated_from_main = preview_files(app, root, buckets.updated_from_main, main_set, you_set);
  // Only this bucket is filtered: a conflict is shown even for a path that is not published.
  preview.your_changes_kept = preview_files(app, root, publishable_only(buckets.your_changes_kept), main_set, you_set);
  preview.conflicts = preview_files(app, root, buckets.conflicts, main_set, you_set);
  return preview;
}

}  // namespace veltrix_lib::pr::pull_preview
