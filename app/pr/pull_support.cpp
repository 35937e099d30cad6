/*
 * Works out, per path, whether the user, `main` or both changed a file, turns lists of paths into
 * blocked-file rows, and moves HEAD onto a rewritten remote's twin commit. Edits are found by
 * checking which entries exist on disk and comparing those with HEAD in one batch. The row
 * builders share two steps: one decides whether a validation snapshot is needed, the other fills
 * the rows in parallel against it. The panel's feed fills its rows before the two change flags are
 * known, so it sets those flags afterwards, on the rows that remain. Callers that must not act on
 * a guess get git's error back, while the builder that describes a finished outcome logs it and
 * carries on.
 */
#include "app/pr/pull_support.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/data/validation_snapshot.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/cat_file.hpp"
#include "app/git/revisions.hpp"
#include "app/ipc/dto/pr_events.hpp"
#include "app/pr/log.hpp"
#include "app/pr/support/blocked_file.hpp"
#include "core/parallel.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::pr::pull_support {
namespace {

constexpr const char* kLogModule = "veltrix_lib::pr::pull";

// One artifact among the paths is enough. An empty list gives false, so `snapshot_for` then goes
// on to ask whether the workspace is usable.
bool names_artifact(const std::vector<std::string>& paths) {
  return std::ranges::any_of(paths, [](const std::string& path) {
    return veltrix::workspace::classify_path(path).has_value();
  });
}

bool workspace_usable(lib::App& app) {
  auto workspace = app.state<commands::ManagedWorkspace>();
  return workspace && !workspace->is_poisoned();
}

}  // namespace

std::expected<std::set<std::string>, std::string> you_changed(const git::GitRunner& git,
                                                              const std::filesystem::path& clone,
                                                              const std::vector<std::string>& paths) {
  // Paths whose status cannot be read drop out here, which is why a deleted file never shows up as
  // an edit and `changed_upstream_and_locally` has to look for deletions itself.
  std::vector<std::string> present;
  for (const std::string& path : paths) {
    // A folder is no edit of a file: git names files, and main may turn a folder into a link.
    auto status = commands::data_files::entry_status(clone, path);
    if (status && !S_ISDIR(status->st_mode)) present.push_back(path);
  }
  std::set<std::string> changed;
  // With nothing on disk to compare, the answer is known without asking git, so this case cannot
  // fail.
  if (present.empty()) return changed;
  const auto matches = git::working_files_match_revision(git, clone, "HEAD", present);
  if (!matches) return std::unexpected(std::move(matches.error().message));
  for (const std::string& path : present) {
    const auto found = matches->find(path);
    // A path missing from the answer counts as changed, the same as a mismatch: doubt is settled
    // in favour of the user's copy.
    if (found == matches->end() || !found->second) changed.insert(path);
  }
  return changed;
}

std::expected<std::vector<std::string>, std::string> changed_upstream_and_locally(const git::GitRunner& git,
                                                                                  const std::filesystem::path& clone) {
  // Example: `main` changed a, b and c; the user edited a, deleted b, which HEAD holds, and left c
  // alone. `you_changed` gives {a}, the deletion check adds b, and the result is a, b in the order
  // git listed them.
  auto listed = fetch::behind_files(git, clone);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<std::string> behind = std::move(*listed);
  auto edited = you_changed(git, clone, behind);
  if (!edited) return std::unexpected(std::move(edited.error()));
  // A file the user deleted is theirs too: git's fast-forward would bring main's version back.
  std::vector<std::string> absent;
  for (const std::string& path : behind) {
    auto status = commands::data_files::entry_status(clone, path);
    // Only ENOENT is taken as a deletion; a status that fails for another reason says nothing
    // about whether the user removed the file.
    if (!status && status.error().code == ENOENT) absent.push_back(path);
  }
  if (!absent.empty()) {
    auto at_head = git::git_cat_file_batch(git, clone, "HEAD", absent);
    if (!at_head) return std::unexpected(std::move(at_head.error().message));
    for (const std::string& path : absent) {
      // An absent path counts only when HEAD has contents for it. A file that `main` has newly
      // added is also absent from the working tree, but the user deleted nothing there.
      if (const auto found = at_head->find(path); found != at_head->end() && found->second) edited->insert(path);
    }
  }
  std::erase_if(behind, [&](const std::string& path) { return !edited->contains(path); });
  return behind;
}

namespace {

// The snapshot the rows of `paths` are checked against: `taken` when a path names an
// artifact (the copy of the corpus is the expensive part), an empty one for side files
// alone, none when the workspace cannot be read.
std::optional<support::ValidationSnapshot> snapshot_for(
    lib::App& app, const std::vector<std::string>& paths,
    const std::function<std::expected<support::ValidationSnapshot, std::string>()>& take) {
  std::optional<support::ValidationSnapshot> snapshot;
  // If `take` fails, the result is none; the empty snapshot is not used as a substitute, since
  // artifacts would then be checked against a corpus that was never read.
  if (names_artifact(paths)) {
    if (auto taken = take()) snapshot = std::move(*taken);
  } else if (workspace_usable(app)) {
    // Makes the optional hold a default snapshot, which differs from leaving it empty: `rows_of`
    // still calls `blocked_file_record` for the side files.
    snapshot.emplace();
  }
  return snapshot;
}

std::vector<ipc::dto::pr::PrPullBlockedFileDto> rows_of(const std::filesystem::path& clone,
                                                        const std::optional<support::ValidationSnapshot>& snapshot,
                                                        const std::vector<std::string>& paths,
                                                        const std::set<std::string>& main_changed,
                                                        const std::set<std::string>& you_changed_paths) {
  // Sized up front so that each parallel step writes only its own slot and nothing reallocates;
  // row i belongs to path i whatever order the work finishes in.
  std::vector<ipc::dto::pr::PrPullBlockedFileDto> rows(paths.size());
  // Each row reads and validates its own file: independent of the others.
  veltrix::for_each_index(paths.size(), 32, [&](std::size_t i) {
    const std::string& path = paths[i];
    if (snapshot) {
      rows[i] = support::blocked_file_record(clone, *snapshot, path, main_changed, you_changed_paths);
    } else {
      // Without a snapshot only the path and the two memberships are filled in; the remaining
      // fields keep their defaults, so the row carries no verdict.
      rows[i].relative_path = path;
      rows[i].main_changed = main_changed.contains(path);
      rows[i].you_changed = you_changed_paths.contains(path);
    }
  });
  return rows;
}

}  // namespace

std::vector<ipc::dto::pr::PrPullBlockedFileDto> build_blocked_file_records(
    lib::App& app, const std::filesystem::path& clone, const std::vector<std::string>& paths,
    const std::set<std::string>& main_changed, const std::set<std::string>& you_changed_paths) {
  const auto snapshot = snapshot_for(app, paths, [&app] { return support::validation_snapshot(app); });
  return rows_of(clone, snapshot, paths, main_changed, you_changed_paths);
}

std::vector<ipc::dto::pr::PrPullBlockedFileDto> classify_blocked_files(lib::App& app,
                                                                       const git::GitRunner& git,
                                                                       const std::filesystem::path& clone,
                                                                       const std::vector<std::string>& paths) {
  // The rows describe an outcome already reached: without main's answer none is marked
  // as changed there.
  std::set<std::string> main_changed;
  if (auto behind = fetch::behind_files(git, clone)) {
    main_changed.insert(behind->begin(), behind->end());
  } else {
    veltrix::platform::log_warn(kLogModule, "blocked rows without main's changes: {}", behind.error());
  }
  // Without HEAD's answer every file is counted as the user's: no row hides an edit.
  auto edited = you_changed(git, clone, paths);
  if (!edited) {
    veltrix::platform::log_warn(kLogModule, "blocked rows without HEAD's contents: {}", edited.error());
    // Replacing the error with the full path set also makes the dereference below valid. With
    // paths a and b, both rows then say that the user changed them.
    edited = std::set<std::string>(paths.begin(), paths.end());
  }
  return build_blocked_file_records(app, clone, paths, main_changed, *edited);
}

std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string> divergent_invalid_files(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& clone) {
  // The lambda borrows `git` and `clone`, which is fine because the other overload calls it on
  // this thread before returning.
  return divergent_invalid_files(app, git, clone,
                                 [&] { return commands::publishable::files_ahead_of_main_impl(git, clone); });
}

std::expected<std::vector<ipc::dto::pr::PrPullBlockedFileDto>, std::string> divergent_invalid_files(
    lib::App& app, const git::GitRunner& git, const std::filesystem::path& clone, const AheadListing& list_ahead) {
  // The copy of the corpus depends on no git answer: it is taken while git lists the
  // files ahead.
  auto copied = std::async(std::launch::async, [&app] { return support::validation_snapshot(app); });
  auto listed = list_ahead();
  // The copy is collected before the listing's error is looked at, so the background task, which
  // borrows `app`, has ended on each path out of here. Its own failure is not returned: it becomes
  // a missing snapshot in `snapshot_for`.
  auto taken = copied.get();
  if (!listed) return std::unexpected(std::move(listed.error()));
  const std::vector<std::string>& ahead = *listed;
  // Nothing ahead means nothing can block, and the question about `main` is never started.
  if (ahead.empty()) return std::vector<ipc::dto::pr::PrPullBlockedFileDto>{};
  // What main changed is asked while the rows are validated; whether you changed a file
  // is asked only of the rows that stay, as a row's validity depends on neither.
  auto behind = std::async(std::launch::async, [&] { return fetch::behind_files(git, clone); });
  // `taken` is moved from at most once, and only when a path ahead names an artifact; it must not
  // be read after this line.
  const auto snapshot = snapshot_for(app, ahead, [&taken] { return std::move(taken); });
  // Both sets are passed empty, so the two change flags mean nothing until the loop near the end
  // sets them. Filter on them only after that.
  std::vector<ipc::dto::pr::PrPullBlockedFileDto> rows = rows_of(clone, snapshot, ahead, {}, {});
  // A valid row stays only with conflict markers; each check reads its own file.
  std::vector<char> blocks(rows.size());
  veltrix::for_each_index(rows.size(), 32, [&](std::size_t i) {
    // The flags are chars because neighbouring elements of a `vector<bool>` can share a byte, and
    // writing them from several threads would be a data race. The marker check is skipped for a
    // row that is already invalid; without a snapshot it is the only thing that can keep a row.
    blocks[i] = rows[i].hard_invalid || commands::publishable::file_has_conflict_markers(clone, rows[i].relative_path);
  });
  std::vector<ipc::dto::pr::PrPullBlockedFileDto> blocking;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are moved out in index order, which keeps the order of the listing. The old vector then
    // holds moved-from rows and is replaced at once.
    if (blocks[i]) blocking.push_back(std::move(rows[i]));
  }
  rows = std::move(blocking);
  const auto behind_paths = behind.get();
  if (!behind_paths) return std::unexpected(behind_paths.error());
  const std::set<std::string> main_changed(behind_paths->begin(), behind_paths->end());
  // Paths are collected from the surviving rows only, so git compares just those files with HEAD.
  std::vector<std::string> kept;
  for (const auto& row : rows) kept.push_back(row.relative_path);
  const auto edited = you_changed(git, clone, kept);
  if (!edited) return std::unexpected(std::move(edited.error()));
  for (auto& row : rows) {
    row.main_changed = main_changed.contains(row.relative_path);
    // Example: a row with `main_changed` true and `you_changed` false is erased below; true with
    // true, or false with false, stays. The second pair is a file ahead through commits alone,
    // with no edit against HEAD.
    row.you_changed = edited->contains(row.relative_path);
  }
  // The next pull clears a file that only main changed.
  std::erase_if(rows, [](const ipc::dto::pr::PrPullBlockedFileDto& row) { return row.main_changed && !row.you_changed; });
  return rows;
}

std::expected<void, std::string> realign_to_twin(lib::App& app, const git::GitRunner& git,
                                                 const std::filesystem::path& clone,
                                                 const fetch::RewrittenRemote& twin) {
  // Read before the reset, because afterwards HEAD no longer names the old commit that the event
  // reports.
  const auto from = git::head_commit(git, clone);
  if (!from) return std::unexpected("realign: could not resolve HEAD: " + from.error().message);
  auto reset = git::run_git(git, clone, {"reset", "--soft", twin.twin_sha});
  if (!reset) {
    veltrix::platform::log_warn(kLogModule, "git reset --soft failed to run: {}", reset.error().message);
    return std::unexpected(std::string("git reset --soft failed to run"));
  }
  // Git may start and still refuse, so the exit status is checked separately from the failure to
  // run above; only this case has error output worth logging.
  if (!reset->status.success()) {
    veltrix::platform::log_warn(kLogModule, "git reset --soft {} failed: {}", twin.twin_sha,
                                veltrix::platform::trim_white_space(veltrix::platform::decode_lossy(reset->stderr_bytes)));
    return std::unexpected("git reset --soft " + twin.twin_sha + " failed");
  }
  const auto now = git::head_commit(git, clone);
  if (!now) return std::unexpected("realign: could not resolve HEAD after the reset: " + now.error().message);
  // An exact string comparison, so `twin_sha` must be written in the same form that `head_commit`
  // returns; an abbreviated hash would be reported as a mismatch. The event goes out only once
  // this check has passed.
  if (*now != twin.twin_sha) {
    return std::unexpected("realign: HEAD is " + *now + " after the reset, expected " + twin.twin_sha);
  }
  (void)log::log_and_emit(app, {ipc::dto::pr_events::PrPullRealigned{*from, twin.twin_sha, twin.dropped_commits}});
  return {};
}

}  // namespace veltrix_lib::pr::pull_support
