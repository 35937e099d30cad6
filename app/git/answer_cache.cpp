/*
 * Serves a repeated question from a kept value while its generation (the watch number, two change
 * counts and the git files' stamps) equals the current one. A caller takes the generation first,
 * looks for a kept answer, then joins a running computation or leads one, keeps the result and
 * lands the flight last, so that woken waiters find the answer. The watch and the kept answers
 * share one lock, the running computations have another, and the two are not held together.
 */
#include "app/git/answer_cache.hpp"

#include <cstdio>
#include <ctime>
#include <utility>

#include <sys/stat.h>

#include "app/fs/self_writes.hpp"

namespace veltrix_lib::git {
namespace {

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

GitFileStamp stamp_of(const std::filesystem::path& file) {
  // A file that cannot be read gets the same zeros as a missing one; once it becomes readable its
  // stamp differs and the generation changes.
  auto stamp = fs::file_stamp(file);
  return stamp && *stamp ? **stamp : GitFileStamp{};
}

// The ref that HEAD's text names ("ref: refs/heads/main"), when it is a plain one.
std::optional<std::string> head_ref(const std::filesystem::path& git_folder) {
  std::string text;
  if (FILE* head = std::fopen((git_folder / "HEAD").c_str(), "re")) {
    char buffer[512];
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, head);
    std::fclose(head);
    text.assign(buffer, read);
  } else {
    return std::nullopt;
  }
  constexpr std::string_view prefix = "ref: ";
  if (!text.starts_with(prefix)) return std::string();  // detached: HEAD's own stamp covers it
  // "ref: refs/heads/main" with its line end becomes refs/heads/main, which is also the loose
  // ref's path below the git folder.
  std::string ref = text.substr(prefix.size());
  while (!ref.empty() && (ref.back() == '\n' || ref.back() == '\r')) ref.pop_back();
  // The name is appended to the git folder, so one that could climb out of refs is not followed;
  // its slot then stays zero.
  if (!ref.starts_with("refs/") || ref.find("..") != std::string::npos) return std::string();
  return ref;
}

}  // namespace

std::optional<GitStamps> git_file_stamps(const std::filesystem::path& root) {
  if (root.empty()) return std::nullopt;
  const std::filesystem::path git_folder = root / ".git";
  struct stat folder {};
  // In a linked worktree .git is a file, so nothing is cached there.
  if (::stat(git_folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return std::nullopt;
  const std::optional<std::string> ref = head_ref(git_folder);
  if (!ref) return std::nullopt;
  GitStamps stamps;
  // There are seven slots in a fixed order whatever exists, because generations compare the lists
  // position by position.
  for (const std::filesystem::path& file : {git_folder / "HEAD",
                                            ref->empty() ? std::filesystem::path() : git_folder / *ref,
                                            git_folder / "index", git_folder / "packed-refs",
                                            git_folder / "refs/remotes/origin/main", git_folder / "config",
                                            git_folder / "info/exclude"}) {
    stamps.files.push_back(file.empty() ? GitFileStamp{} : stamp_of(file));
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // With the 2 s window, a file modified 1.5 s before now is racy and one modified 3 s before is
  // not; the zero stamp of a missing file lies far in the past and is not racy either.
  const std::int64_t trusted_before = nanoseconds(now) - kGitRacyWindowNanoseconds;
  // Only the modification time counts: a later write stamps it anew, so an old one that
  // still matches means the same content.
  for (const GitFileStamp& file : stamps.files) stamps.racy = stamps.racy || file.modified_ns >= trusted_before;
  return stamps;
}

std::uint64_t GitAnswerCache::watched(std::filesystem::path root,
                                      std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes,
                                      std::function<bool()> caught_up) {
  auto state = state_.lock_even_if_poisoned();
  // Numbers only grow and start at 1, so a late unwatched call for a replaced watch matches
  // nothing, and 0 stays free to mean no watch.
  state->number = ++state->last_number;
  state->root = std::move(root);
  state->self_writes = std::move(self_writes);
  state->caught_up = std::move(caught_up);
  state->kept.clear();
  return state->number;
}

void GitAnswerCache::unwatched(std::uint64_t watch) {
  auto state = state_.lock_even_if_poisoned();
  if (state->number != watch) return;
  state->number = 0;
  state->root.clear();
  state->self_writes.reset();
  state->caught_up = nullptr;
  state->kept.clear();
}

void GitAnswerCache::worktree_changed() {
  auto state = state_.lock_even_if_poisoned();
  // Clearing alone would not be enough: the higher count makes keep refuse an answer that is still
  // being computed.
  ++state->worktree_changes;
  state->kept.clear();
}

std::optional<GitAnswerCache::Generation> GitAnswerCache::generation(const std::filesystem::path& root) {
  Generation now;
  {
    auto state = state_.lock_even_if_poisoned();
    // The root must equal the watched one as written; another spelling of the same folder, such as
    // through a link, is not cached.
    if (state->number == 0 || root.empty() || state->root != root) return std::nullopt;
    // A change whose event is still on its way would not be counted below.
    if (state->caught_up && !state->caught_up()) return std::nullopt;
    now.watch = state->number;
    now.worktree_changes = state->worktree_changes;
    now.own_writes = state->self_writes ? state->self_writes->records_made() : 0;
  }
  // The stamps are read after the lock is released, so a slow disk does not hold up the watcher's
  // calls.
  std::optional<GitStamps> stamps = git_file_stamps(root);
  if (!stamps) return std::nullopt;
  now.git_files = std::move(stamps->files);
  now.racy = stamps->racy;
  return now;
}

std::shared_ptr<const std::any> GitAnswerCache::find(std::string_view question, const Generation& now) {
  auto state = state_.lock_even_if_poisoned();
  auto found = state->kept.find(question);
  // An outdated answer stays in the map until keep replaces it or a change or a new watch clears
  // them all.
  if (found == state->kept.end() || !found->second.generation.same(now)) return nullptr;
  return found->second.value;
}

GitAnswerCache::Flight GitAnswerCache::join(std::string_view question, const Generation& now) {
  // A racy answer is never kept, so there would be nothing to wait for.
  if (now.racy) return {};
  std::unique_lock lock(flights_mutex_);
  auto found = flights_.find(question);
  if (found == flights_.end()) {
    // The first to ask leads. Its thread id is kept so that the same question asked from within
    // the computation is noticed; waiting there would block the thread on itself.
    auto led = std::make_shared<InFlight>(InFlight{now, std::this_thread::get_id(), false});
    flights_.emplace(std::string(question), led);
    return Flight{std::string(question), std::move(led), false};
  }
  // The waiter holds its own reference, because land removes the flight from the map before the
  // waiter wakes.
  const std::shared_ptr<InFlight> other = found->second;
  // The question asked again inside its own computation, or at another generation:
  // computed apart, as before.
  if (other->leader == std::this_thread::get_id() || !other->generation.same(now)) return {};
  landed_.wait(lock, [&] { return other->landed; });
  return Flight{{}, nullptr, true};
}

void GitAnswerCache::land(const Flight& flight) {
  if (!flight.led) return;
  {
    std::lock_guard lock(flights_mutex_);
    flight.led->landed = true;
    auto found = flights_.find(flight.question);
    if (found != flights_.end() && found->second == flight.led) flights_.erase(found);
  }
  // One condition variable serves all questions, so everyone is woken and each waiter checks the
  // flag of its own flight.
  landed_.notify_all();
}

void GitAnswerCache::keep(std::string_view question, const Generation& at, std::shared_ptr<const std::any> value) {
  auto state = state_.lock_even_if_poisoned();
  // A change counted while the answer was computed makes it stale already.
  if (state->number != at.watch || state->worktree_changes != at.worktree_changes) return;
  state->kept.insert_or_assign(std::string(question), Kept{at, std::move(value)});
}

}  // namespace veltrix_lib::git
