#include "app/sync/quiet_cycle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <variant>

#include "app/data/target_layout.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/log.hpp"
#include "app/sync/pending_effects.hpp"
#include "app/sync/repository_guard.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/state_cache.hpp"
#include "app/sync/target.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "core/memory_meta.hpp"
#include "core/parallel.hpp"
#include "core/sync/provider.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/folder_entries.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::sync::quiet_cycle {

PathText::PathText(std::string_view text) {
  if (text.empty()) return;
  const auto size = static_cast<std::uint32_t>(text.size());
  block_ = std::make_unique_for_overwrite<char[]>(sizeof size + text.size() + 1);
  std::memcpy(block_.get(), &size, sizeof size);
  std::memcpy(block_.get() + sizeof size, text.data(), text.size());
  block_[sizeof size + text.size()] = '\0';
}

std::string_view PathText::view() const {
  if (!block_) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, block_.get(), sizeof size);
  return std::string_view(block_.get() + sizeof size, size);
}

const char* PathText::c_str() const { return block_ ? block_.get() + sizeof(std::uint32_t) : ""; }

// The wake-ups heard since a cycle last took them: one that may stand for any change,
// the paths of the changes the watcher saw, or the contexts of the targets a run synced.
struct Wakes {
  static constexpr std::size_t kMostPaths = 4096;
  std::mutex mutex;
  bool whole = false;
  std::vector<std::filesystem::path> changed;
  std::set<std::string, std::less<>> ran;

  void hear(const std::vector<std::filesystem::path>* paths) {
    std::lock_guard lock(mutex);
    if (paths == nullptr || whole || changed.size() + paths->size() > kMostPaths) {
      whole = true;
      changed.clear();
      return;
    }
    changed.insert(changed.end(), paths->begin(), paths->end());
  }
  void hear_run(std::string_view context) {
    std::lock_guard lock(mutex);
    ran.emplace(context);
  }
  bool pending() {
    std::lock_guard lock(mutex);
    return whole || !changed.empty() || !ran.empty();
  }
};

struct Memory {
  std::shared_ptr<Wakes> wakes = std::make_shared<Wakes>();
  std::map<std::string, Kept, std::less<>> by_context;
  std::uint64_t cleared = 0;  // the wake-ups that dropped `by_context`
  // The looks kept after one-target runs, by target id.
  std::map<std::string, Kept, std::less<>> by_target;
};

namespace {

using veltrix::platform::FileDescriptor;
using veltrix::sync::Provider;

// A settling wait longer than this is not worth a cycle's time.
constexpr std::int64_t kLongestSettleWaitNs = 25'000'000;

// The answer of one status call (links not followed).
struct Status {
  content_memo::Identity identity;
  std::int64_t settles = 0;
  int error = 0;
  bool folder = false;
};

Status status_at(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return Status{{}, 0, errno, false};
  return Status{content_memo::identity_of(status), content_memo::settles_at(status), 0, S_ISDIR(status.st_mode)};
}

// Builds a look entry by entry; while it agrees with `against` nothing is copied.
class Builder {
 public:
  explicit Builder(const Look* against) : against_(against), matching_(against != nullptr) {
    look_.settles_at = 0;
    started_ = content_memo::read_started();
    look_.taken_at = started_;
  }

  // `same`, when given, tells whether the entry equals the one `kept_ahead` held at its
  // place (compared on another thread).
  void add(std::string_view path, const Status& status, std::optional<bool> same = std::nullopt) {
    Entry entry{{}, status.identity, status.error, status.folder};
    if (status.error == 0) {
      look_.settles_at = std::max(look_.settles_at, status.settles);
      if (status.settles >= started_) look_.settled = false;
    } else if (status.error != ENOENT && status.error != ENOTDIR) {
      block();
    }
    push(path, std::move(entry), same);
  }

  // The compared look's entries from the next one on, while every entry so far matched.
  std::span<const Entry> kept_ahead() const {
    if (!matching_) return {};
    return std::span<const Entry>(against_->entries).subspan(at_);
  }
  static bool same_entry(const Entry& kept, std::string_view path, const content_memo::Identity& identity, int error) {
    return kept.path == path && kept.identity == identity && kept.error == error;
  }

  // Only the file (device and inode) counts: a target root's times move with every
  // file made in it.
  void add_folder_identity(std::string_view path, const Status& status) {
    Entry entry{{}, {}, status.error};
    if (status.error == 0) {
      entry.identity.device = status.identity.device;
      entry.identity.inode = status.identity.inode;
    } else if (status.error != ENOENT && status.error != ENOTDIR) {
      block();
    }
    push(path, std::move(entry));
  }

  // Starts a run of entries looked at from `base`.
  void begin_section(Section::Base base, std::size_t target = 0) {
    look_.sections.push_back(Section{matching_ ? at_ : look_.entries.size(), base, target});
  }

  // Whether every entry so far equals the compared look's.
  bool still_matching() const { return matching_; }
  // The entries so far once they differ from the compared look's (or without one).
  const std::vector<Entry>& entries() const { return look_.entries; }

  void block() {
    look_.settled = false;
    blocked_ = true;
  }
  bool blocked() const { return blocked_; }

  Taken done() && {
    Taken taken;
    if (matching_ && at_ == against_->entries.size()) {
      taken.matched = true;
    } else if (matching_) {
      copy_prefix();
    }
    taken.look = std::move(look_);
    taken.blocked = blocked_;
    if (blocked_) taken.look.settled = false;
    return taken;
  }

 private:
  void push(std::string_view path, Entry entry, std::optional<bool> same = std::nullopt) {
    if (matching_) {
      if (at_ < against_->entries.size()) {
        const Entry& kept = against_->entries[at_];
        if (same ? *same : same_entry(kept, path, entry.identity, entry.error)) {
          ++at_;
          return;
        }
      }
      copy_prefix();
    }
    entry.path = PathText(path);
    look_.entries.push_back(std::move(entry));
  }

  void copy_prefix() {
    matching_ = false;
    look_.entries.assign(against_->entries.begin(), against_->entries.begin() + static_cast<std::ptrdiff_t>(at_));
  }

  const Look* against_;
  bool matching_;
  std::size_t at_ = 0;
  bool blocked_ = false;
  std::int64_t started_ = 0;
  Look look_;
};

// Runs of at least this many status calls are spread over threads (a call is about a
// microsecond, a hand-over to another thread some tens), a block at a time so what waits
// to be added to the look stays small.
constexpr std::size_t kEntriesPerThread = 256;
constexpr std::size_t kBlock = 2048;

// The names in the open folder but "." and "..", unsorted; false when it cannot be read.
// The names are kept end to end in `text`, each followed by a NUL (so each view's data
// can be handed to a system call): a cycle lists every skill folder.
bool list_names(int folder, std::string& text, std::vector<std::string_view>& names) {
  const auto take = [&](std::string_view name, unsigned char) { text.append(name).append(1, '\0'); };
  if (!veltrix::platform::read_folder_entries(folder, take)) {
    return false;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    names.emplace_back(text.data() + at, end - at);
    at = end + 1;
  }
  return true;
}

// The statuses of one spread part of a walk, in walk order, until they are added to
// the look.
class Walked {
 public:
  void add(std::string_view path, const Status& status) {
    paths_.append(path);
    entries_.emplace_back(paths_.size(), status);
  }
  void block() { blocked_ = true; }

  template <class Sink>
  void move_into(Sink& sink) {
    if (blocked_) sink.block();
    std::size_t from = 0;
    for (const auto& [to, status] : entries_) {
      sink.add(std::string_view(paths_).substr(from, to - from), status);
      from = to;
    }
    paths_.clear();
    entries_.clear();
    blocked_ = false;
  }

 private:
  std::string paths_;                                     // the shown paths, end to end
  std::vector<std::pair<std::size_t, Status>> entries_;  // where each path ends, its status
  bool blocked_ = false;
};

// Adds the entry `name` in the open `folder` (shown as `path`) and, when it is a folder,
// every entry below it, names sorted, folders entered (links not followed). The first
// folders met with many entries have them looked at on several threads, each entry's
// subtree into its own part, the parts added in order; inside a part (`spread` false)
// everything is on its thread.
template <class Sink>
void look_below(Sink& out, int folder, const char* name, std::string& path, bool spread) {
  const Status status = status_at(folder, name);
  out.add(path, status);
  if (status.error != 0 || !status.folder) return;
  const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return out.block();
  FileDescriptor opened(inner);
  std::string text;
  std::vector<std::string_view> names;
  if (!list_names(inner, text, names)) return out.block();
  std::ranges::sort(names);
  if (spread && names.size() >= kEntriesPerThread) {
    std::vector<Walked> parts(std::min(names.size(), kBlock));
    for (std::size_t first = 0; first < names.size(); first += parts.size()) {
      const std::size_t count = std::min(parts.size(), names.size() - first);
      veltrix::for_each_index(count, kEntriesPerThread, [&](std::size_t i) {
        const std::string_view entry = names[first + i];
        std::string shown;
        shown.reserve(path.size() + entry.size() + 64);
        shown.append(path).append(1, '/').append(entry);
        look_below(parts[i], inner, entry.data(), shown, false);
      });
      for (std::size_t i = 0; i < count; ++i) parts[i].move_into(out);
    }
    return;
  }
  for (const std::string_view entry : names) {
    const std::size_t length = path.size();
    path.append(1, '/').append(entry);
    look_below(out, inner, entry.data(), path, spread);
    path.resize(length);
  }
}

// The places of one target looked at a block at a time: the names are gathered in
// order, their statuses taken on several threads and added in the same order.
class PlaceStatuses {
 public:
  PlaceStatuses(Builder& builder, int root) : builder_(builder), root_(root) { names_.reserve(kBlock); }

  // The first `length` bytes of `text`, which stays alive until the next flush; the
  // last one is the caller's.
  void add(const std::string& text, std::size_t length) {
    names_.push_back({&text, length});
    if (names_.size() == kBlock) flush();
  }

  // The statuses are compared with the kept look's on the threads too: that look's
  // paths are spread over memory, and reading them is most of an unchanged look's time.
  // The folders go first: what lies below one found missing is missing too, and is not
  // asked for (a new target's places are all below a few missing folders).
  void flush() {
    results_.assign(names_.size(), Result{});
    const std::span<const Entry> kept = builder_.kept_ahead();
    std::vector<std::size_t> folders;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (below_missing(shown(i))) continue;
      (names_[i].length == names_[i].text->size() ? places : folders).push_back(i);
    }
    const auto take = [&](const std::vector<std::size_t>& which) {
      veltrix::for_each_index(which.size(), kEntriesPerThread, [&](std::size_t at) {
        const std::size_t i = which[at];
        results_[i].status = status_of(names_[i]);
        results_[i].taken = true;
      });
    };
    take(folders);
    std::size_t next_place = 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      Result& result = results_[i];
      if (!result.taken && below_missing(shown(i))) {
        result.status = Status{{}, 0, ENOENT, false};
        result.taken = true;
      } else if (result.taken && result.status.error == ENOENT && !below_missing(shown(i))) {
        missing_.assign(shown(i));
      }
      // A place whose folder was found missing just now is not asked for either.
      if (next_place < places.size() && places[next_place] == i) {
        if (result.taken) places[next_place] = names_.size();
        ++next_place;
      }
    }
    std::erase(places, names_.size());
    take(places);
    veltrix::for_each_index(names_.size(), kEntriesPerThread, [&](std::size_t i) {
      Result& result = results_[i];
      result.same = i < kept.size() && Builder::same_entry(kept[i], shown(i), result.status.identity, result.status.error);
    });
    for (std::size_t i = 0; i < names_.size(); ++i) builder_.add(shown(i), results_[i].status, results_[i].same);
    names_.clear();
  }

 private:
  struct Name {
    const std::string* text;
    std::size_t length;
  };
  struct Result {
    Status status;
    bool same = false;
    bool taken = false;
  };
  std::string_view shown(std::size_t i) const { return std::string_view(names_[i].text->data(), names_[i].length); }

  Status status_of(const Name& name) const {
    if (name.length == name.text->size()) return status_at(root_, name.text->c_str());
    // A folder above a place: its path ends inside the place's text.
    if (name.length >= PATH_MAX) return Status{{}, 0, ENAMETOOLONG, false};
    char prefix[PATH_MAX];
    std::memcpy(prefix, name.text->data(), name.length);
    prefix[name.length] = '\0';
    return status_at(root_, prefix);
  }

  bool below_missing(std::string_view path) const {
    return !missing_.empty() && path.size() > missing_.size() && path.starts_with(missing_) &&
           path[missing_.size()] == '/';
  }

  Builder& builder_;
  int root_;
  std::vector<Name> names_;
  std::vector<Result> results_;
  std::string missing_;  // the last folder found missing, whose entries are not asked for
};

// The target-relative places the layouts give a context-relative key, in every
// provider, with the sibling Codex reads instead of an AGENTS.md.
void add_places(std::string_view context, std::string_view key, std::vector<std::string>& places) {
  std::string full = "contexts/";
  full.append(context).append(1, '/').append(key);
  for (const Provider provider : {Provider::claude, Provider::codex, Provider::antigravity}) {
    auto mapped = map_for_push(provider, full);
    if (!mapped) continue;
    std::string place = mapped->target_relative.generic_string();
    if (mapped->target_relative.filename() == "AGENTS.md") {
      places.push_back((mapped->target_relative.parent_path() / "AGENTS.override.md").generic_string());
    }
    places.push_back(std::move(place));
  }
}

// The places of a context's sources (`keys`) and of the copies recorded for its targets
// whose sources are gone, sorted, each once.
std::vector<std::string> places_of(lib::App& app, const std::filesystem::path& state_path, std::string_view context,
                                   const std::vector<apply::ActiveTarget>& targets, std::vector<std::string> keys,
                                   Builder& builder) {
  std::ranges::sort(keys);

  // The copies recorded for the targets whose sources are gone still have places.
  std::vector<std::string> recorded;
  auto read = storage::read_cached_state(app, state_path, [&](const veltrix::sync::SyncState& state) {
    const auto found = state.contexts.find(std::string(context));
    if (found == state.contexts.end()) return;
    for (const apply::ActiveTarget& target : targets) {
      const auto kept = found->second.targets.find(target.id);
      if (kept == found->second.targets.end()) continue;
      const auto note = [&](const veltrix::sync::SnapshotMap& files) {
        for (const auto& [key, snapshot] : files) {
          if (!std::ranges::binary_search(keys, key)) recorded.push_back(key);
        }
      };
      note(kept->second.files);
      for (const auto& [provider, files] : kept->second.provider_files) note(files);
    }
  });
  if (!read) builder.block();
  std::ranges::sort(recorded);
  recorded.erase(std::unique(recorded.begin(), recorded.end()), recorded.end());

  std::vector<std::string> places;
  places.reserve(keys.size() * 3 + recorded.size() * 3);
  for (const std::string& key : keys) add_places(context, key, places);
  for (const std::string& key : recorded) add_places(context, key, places);
  std::ranges::sort(places);
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

// What the runtime says a look depends on, copied out so the statuses are taken without
// its lock.
struct Inputs {
  std::filesystem::path state_path;
  std::vector<std::filesystem::path> profile_files;  // the state, its journal, the targets
  std::vector<repository_guard::RepositoryState> repositories;  // around each target
  // The exclude files the runtime keeps: those of the targets' repositories, and the
  // others, which only their names make part of the look.
  std::vector<std::filesystem::path> exclude_files;
  std::vector<std::filesystem::path> other_exclude_files;
};

std::optional<Inputs> inputs_of(ManagedSyncRuntime& runtime, const std::vector<apply::ActiveTarget>& targets) {
  auto held = runtime.lock();
  if (!held) return std::nullopt;
  const SyncRuntime& r = **held;
  Inputs inputs;
  inputs.state_path = r.state_path;
  inputs.profile_files = {r.state_path, storage::pending_effects_path(r.state_path), r.targets_path};
  inputs.repositories.reserve(targets.size());
  for (const apply::ActiveTarget& target : targets) {
    const auto found = r.clone.repository_states.find(repository_guard::folder_key(target.root));
    // A folder the guard keeps no view of (the global auto-target's) counts while no
    // repository appears around it.
    if (found == r.clone.repository_states.end()) {
      inputs.repositories.emplace_back(repository_guard::NoRepository{});
    } else {
      inputs.repositories.push_back(found->second.state);
    }
  }
  std::set<std::filesystem::path> own;
  for (const repository_guard::RepositoryState& state : inputs.repositories) {
    if (const auto* guarded = std::get_if<repository_guard::Guarded>(&state)) {
      own.insert(repository_guard::exclude_file_of(*guarded->view));
    }
  }
  for (const std::filesystem::path& file : r.clone.exclude_files) {
    (own.contains(file) ? inputs.exclude_files : inputs.other_exclude_files).push_back(file);
  }
  return inputs;
}

// The statuses of a look taken again are compared a run of this many at a time.
constexpr std::size_t kRecheckRun = 64;

// `kept` taken again without walking: the status at each of its places, spread over
// threads and compared there. A folder whose status is the same holds the same names
// (its times move with every entry made, removed or renamed in it, and a kept look was
// settled), so its listing need not be read again. The matched look, or none when
// anything differs or the look does not fit the inputs; the walk then decides.
// The folders a kept look's statuses are taken again from, opened, by section
// (`AT_FDCWD` for the absolute ones); none when the look does not fit the inputs: other
// files named by the runtime, another target or repository. With `excludes_anew`, the
// exclude files may be others (their runs are taken anew).
struct LookBases {
  std::vector<FileDescriptor> opened;
  std::vector<int> of;
};
std::optional<LookBases> open_look_bases(const Look& kept, const Inputs& inputs, const std::filesystem::path& data_root,
                                         const std::vector<apply::ActiveTarget>& targets, bool records_vouched,
                                         bool excludes_anew = false) {
  using Base = Section::Base;
  const std::vector<Section>& sections = kept.sections;
  if (sections.size() != 4 + 2 * targets.size()) return std::nullopt;
  // The same paths stand where the runtime names its files now.
  const auto same_files = [&](std::size_t s, Base base, const std::vector<std::filesystem::path>& files) {
    if (sections[s].base != base || kept.end_of(s) - sections[s].begin != files.size()) return false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (kept.entries[sections[s].begin + i].path.view() != files[i].native()) return false;
    }
    return true;
  };
  if (!same_files(0, Base::absolute, inputs.profile_files) || sections[1].base != Base::data_root ||
      (!excludes_anew && !same_files(sections.size() - 2, Base::absolute, inputs.exclude_files)) ||
      (!records_vouched && !excludes_anew && !same_files(sections.size() - 1, Base::named, inputs.other_exclude_files))) {
    return std::nullopt;
  }
  LookBases bases{{}, std::vector<int>(sections.size(), AT_FDCWD)};
  const auto open_base = [&](std::size_t s, const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bases.opened.emplace_back(fd);
    bases.of[s] = fd;
    return true;
  };
  if (!open_base(1, data_root)) return std::nullopt;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Section& root = sections[2 + 2 * i];
    const Section& places = sections[3 + 2 * i];
    if (root.base != Base::target_root || root.target != i || places.base != Base::target || places.target != i ||
        kept.end_of(2 + 2 * i) - root.begin != 1 || kept.entries[root.begin].path.view() != targets[i].root.native()) {
      return std::nullopt;
    }
    if (!repository_guard::view_still_holds(targets[i].root, inputs.repositories[i])) return std::nullopt;
    if (!open_base(3 + 2 * i, targets[i].root)) return std::nullopt;
  }
  return bases;
}

std::optional<Taken> take_again(const Look& kept, const Inputs& inputs, const std::filesystem::path& data_root,
                                const std::vector<apply::ActiveTarget>& targets, bool records_vouched) {
  using Base = Section::Base;
  const std::int64_t started = content_memo::read_started();
  const std::vector<Section>& sections = kept.sections;
  const std::size_t count = kept.entries.size();
  const std::optional<LookBases> bases = open_look_bases(kept, inputs, data_root, targets, records_vouched);
  if (!bases) return std::nullopt;
  const std::vector<int>& base_of = bases->of;

  struct Run {
    bool settled = true;
    std::int64_t settles_at = 0;
  };
  std::vector<Run> runs((count + kRecheckRun - 1) / kRecheckRun);
  std::atomic<bool> differs = false;
  veltrix::for_each_index(runs.size(), kEntriesPerThread / kRecheckRun, [&](std::size_t r) {
    Run& run = runs[r];
    std::size_t s = static_cast<std::size_t>(
        std::ranges::upper_bound(sections, r * kRecheckRun, {}, &Section::begin) - sections.begin() - 1);
    for (std::size_t i = r * kRecheckRun; i < std::min(count, (r + 1) * kRecheckRun); ++i) {
      if (differs.load(std::memory_order_relaxed)) return;
      while (kept.end_of(s) <= i) ++s;
      if (sections[s].base == Base::named) continue;
      // The state and its journal, whose statuses move with every target's commit.
      if (records_vouched && s == 0 && i < 2) continue;
      const Entry& entry = kept.entries[i];
      const Status status = status_at(base_of[s], entry.path.c_str());
      content_memo::Identity identity = status.identity;
      if (sections[s].base == Base::target_root) {
        // Only the file counts, as the walk has it.
        identity = content_memo::Identity{status.identity.device, status.identity.inode};
      } else if (status.error == 0) {
        run.settles_at = std::max(run.settles_at, status.settles);
        if (status.settles >= started) run.settled = false;
      }
      if (identity != entry.identity || status.error != entry.error) {
        differs.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  if (differs.load()) return std::nullopt;
  Taken taken;
  taken.matched = true;
  taken.look.sections = sections;
  taken.look.taken_at = started;
  for (const Run& run : runs) {
    taken.look.settled = taken.look.settled && run.settled;
    taken.look.settles_at = std::max(taken.look.settles_at, run.settles_at);
  }
  return taken;
}

// `kept` taken again in full: every status at its place, spread over threads, none
// compared or skipped, so a run that just wrote gets the look a walk would take now
// without listing a folder (one whose status is the same holds the same names; each one
// that moved differs from `kept` at its place). The exclude files are those the runtime
// names now (a run may guard a repository first). None when the look does not fit the
// inputs; the walk then decides.
std::optional<Taken> take_in_place(const Look& kept, const Inputs& inputs, const std::filesystem::path& data_root,
                                   const std::vector<apply::ActiveTarget>& targets) {
  using Base = Section::Base;
  const std::int64_t started = content_memo::read_started();
  const std::optional<LookBases> bases = open_look_bases(kept, inputs, data_root, targets, false, true);
  if (!bases) return std::nullopt;
  // Every section but the exclude files' two, which end the look.
  const std::vector<Section> sections(kept.sections.begin(), kept.sections.end() - 2);
  const std::size_t count = kept.sections[kept.sections.size() - 2].begin;
  const auto end_of = [&](std::size_t s) { return s + 1 < sections.size() ? sections[s + 1].begin : count; };
  Taken taken;
  taken.look.sections = sections;
  taken.look.places = kept.places;
  taken.look.taken_at = started;
  // Room for the exclude files too: growing past `count` would double the list.
  taken.look.entries.reserve(count + inputs.exclude_files.size() + inputs.other_exclude_files.size());
  taken.look.entries.resize(count);
  struct Run {
    bool settled = true;
    bool blocked = false;
    std::int64_t settles_at = 0;
  };
  std::vector<Run> runs((count + kRecheckRun - 1) / kRecheckRun);
  veltrix::for_each_index(runs.size(), kEntriesPerThread / kRecheckRun, [&](std::size_t r) {
    Run& run = runs[r];
    std::size_t s = static_cast<std::size_t>(
        std::ranges::upper_bound(sections, r * kRecheckRun, {}, &Section::begin) - sections.begin() - 1);
    for (std::size_t i = r * kRecheckRun; i < std::min(count, (r + 1) * kRecheckRun); ++i) {
      while (end_of(s) <= i) ++s;
      Entry& now = taken.look.entries[i];
      now.path = kept.entries[i].path;
      // What the walk puts there: a name alone, or a target root's file alone.
      if (sections[s].base == Base::named) continue;
      const Status status = status_at(bases->of[s], now.path.c_str());
      now.error = status.error;
      if (status.error != 0 && status.error != ENOENT && status.error != ENOTDIR) run.blocked = true;
      if (sections[s].base == Base::target_root) {
        if (status.error == 0) now.identity = content_memo::Identity{status.identity.device, status.identity.inode};
        continue;
      }
      now.identity = status.identity;
      now.folder = status.folder;
      if (status.error != 0) continue;
      run.settles_at = std::max(run.settles_at, status.settles);
      if (status.settles >= started) run.settled = false;
    }
  });
  for (const Run& run : runs) {
    taken.blocked = taken.blocked || run.blocked;
    taken.look.settled = taken.look.settled && run.settled && !run.blocked;
    taken.look.settles_at = std::max(taken.look.settles_at, run.settles_at);
  }
  taken.look.sections.push_back(Section{taken.look.entries.size(), Base::absolute});
  for (const std::filesystem::path& file : inputs.exclude_files) {
    const Status status = status_at(AT_FDCWD, file.c_str());
    if (status.error == 0) {
      taken.look.settles_at = std::max(taken.look.settles_at, status.settles);
      if (status.settles >= started) taken.look.settled = false;
    } else if (status.error != ENOENT && status.error != ENOTDIR) {
      taken.blocked = true;
      taken.look.settled = false;
    }
    taken.look.entries.push_back(Entry{file.native(), status.identity, status.error, status.folder});
  }
  taken.look.sections.push_back(Section{taken.look.entries.size(), Base::named});
  for (const std::filesystem::path& file : inputs.other_exclude_files) taken.look.entries.push_back(Entry{file.native(), {}, 0, false});
  return taken;
}

// Whether each copy a target's kept look notes as unverified holds the hash it was
// written with, read now (the content memo keeps what it reads, so later looks at them
// only look).
bool copies_hold(const Kept& kept) {
  if (kept.unverified.empty()) return true;
  if (kept.targets.size() != 1) return false;
  const std::filesystem::path& root = kept.targets.front().root;
  std::atomic<bool> differs = false;
  veltrix::for_each_index(kept.unverified.size(), 16, [&](std::size_t i) {
    if (differs.load(std::memory_order_relaxed)) return;
    const Kept::Unverified& copy = kept.unverified[i];
    veltrix::sync::ObservationMap seen;
    const auto looked = scan::observe_target_file(root / kept.look.entries[copy.entry].path.view(), "", seen);
    if (!looked || seen.empty() || copy.hash != seen.begin()->second.hash) differs.store(true);
  });
  return !differs.load();
}

// The entries of a look by where they were looked at from and their path.
std::map<std::pair<Section::Base, std::string_view>, const Entry*> entries_by_place(const Look& look) {
  std::map<std::pair<Section::Base, std::string_view>, const Entry*> out;
  for (std::size_t s = 0; s < look.sections.size(); ++s) {
    const std::size_t end = s + 1 < look.sections.size() ? look.sections[s + 1].begin : look.entries.size();
    for (std::size_t i = look.sections[s].begin; i < end; ++i) {
      out.emplace(std::pair{look.sections[s].base, std::string_view(look.entries[i].path)}, &look.entries[i]);
    }
  }
  return out;
}

// A run's written copies by their place below the target's root, sorted: views of the
// run's own list, which outlives them, so thousands of places are not held twice.
using WrittenByPlace = std::vector<std::pair<std::string_view, const apply::WrittenPlace*>>;

// `written` by place; a place written twice is found at its last write.
WrittenByPlace by_place(const std::deque<apply::WrittenPlace>& written) {
  WrittenByPlace out;
  out.reserve(written.size());
  for (const apply::WrittenPlace& place : written) out.emplace_back(place.target_relative, &place);
  std::ranges::stable_sort(out, {}, &WrittenByPlace::value_type::first);
  auto kept = out.begin();
  for (auto at = out.begin(); at != out.end(); ++at) {
    if (std::next(at) == out.end() || std::next(at)->first != at->first) *kept++ = *at;
  }
  out.erase(kept, out.end());
  return out;
}

const apply::WrittenPlace* written_at(const WrittenByPlace& written, std::string_view place) {
  const auto found = std::ranges::lower_bound(written, place, {}, &WrittenByPlace::value_type::first);
  return found != written.end() && found->first == place ? found->second : nullptr;
}

// Whether `after`, taken once a run wrote `written` into its one target, differs from
// `before`, taken before the run, only by what the run did (see `finish_written_run`).
bool changed_only_by_the_run(const Look& before, const Look& after, const Inputs& inputs,
                             const WrittenByPlace& written) {
  using Base = Section::Base;
  std::vector<std::string_view> above;  // the folders holding a written copy, sorted
  for (const auto& [place, copy] : written) {
    for (std::size_t slash = place.find('/'); slash != std::string_view::npos; slash = place.find('/', slash + 1)) {
      above.push_back(place.substr(0, slash));
    }
  }
  std::ranges::sort(above);
  above.erase(std::ranges::unique(above).begin(), above.end());
  const auto own_profile_file = [&](std::string_view path) {
    return inputs.profile_files.size() >= 2 &&
           (path == inputs.profile_files[0].native() || path == inputs.profile_files[1].native());
  };
  const auto agent_tool_folder = [](std::string_view path) {
    return target::is_agent_tool_dir_name(path.substr(0, path.find('/')));
  };
  // An entry of a look taken in place pairs with `before`'s at its index; the others (a
  // walked look's, the exclude files taken anew) are found by place.
  std::optional<decltype(entries_by_place(before))> kept;
  const auto base_in_before = [&](std::size_t i) {
    return (std::ranges::upper_bound(before.sections, i, {}, &Section::begin) - 1)->base;
  };
  for (std::size_t s = 0; s < after.sections.size(); ++s) {
    const Base base = after.sections[s].base;
    const std::size_t end = s + 1 < after.sections.size() ? after.sections[s + 1].begin : after.entries.size();
    for (std::size_t i = after.sections[s].begin; i < end; ++i) {
      const Entry& now = after.entries[i];
      const Entry* was = nullptr;
      if (i < before.entries.size() && before.entries[i].path == now.path && base_in_before(i) == base) {
        was = &before.entries[i];
      } else {
        if (!kept) kept = entries_by_place(before);
        if (const auto found = kept->find(std::pair{base, std::string_view(now.path)}); found != kept->end()) {
          was = found->second;
        }
      }
      if (was != nullptr && *was == now) {
        // What the run read must have settled before it began.
        if ((base == Base::data_root || base == Base::target) && now.error == 0 &&
            content_memo::settles_at(now.identity) >= before.taken_at) {
          return false;
        }
        continue;
      }
      switch (base) {
        case Base::named:
          continue;
        case Base::absolute:
          // The state and its journal are the run's to write; an exclude file may be new
          // to a repository the run guarded first.
          if (own_profile_file(now.path)) continue;
          if (was == nullptr && std::ranges::find(inputs.exclude_files, std::filesystem::path(now.path.view())) !=
                                    inputs.exclude_files.end()) {
            continue;
          }
          return false;
        case Base::data_root:
        case Base::target_root:
          return false;
        case Base::target:
          if (now.error != 0) return false;
          if (now.folder) {
            const bool same_folder = was == nullptr || was->error != 0 ||
                                     (was->folder && was->identity.device == now.identity.device &&
                                      was->identity.inode == now.identity.inode);
            if (!same_folder || !agent_tool_folder(now.path) || !std::ranges::binary_search(above, now.path.view())) {
              return false;
            }
            continue;
          }
          if (const apply::WrittenPlace* copy = written_at(written, now.path); copy == nullptr || copy->identity != now.identity) {
            return false;
          }
          continue;
      }
      std::unreachable();
    }
  }
  return true;
}


// A digest of the records of `targets` in `context` that the state holds now, or none
// when it cannot be read: a look stands for them, not for the state file, whose status
// every other target's commit moves.
std::optional<std::string> records_digest(lib::App& app, ManagedSyncRuntime& runtime, std::string_view context,
                                          const std::vector<apply::ActiveTarget>& targets) {
  std::filesystem::path state_path;
  {
    auto held = runtime.lock();
    if (!held) return std::nullopt;
    state_path = (*held)->state_path;
  }
  std::vector<std::string_view> ids;
  ids.reserve(targets.size());
  for (const apply::ActiveTarget& target : targets) ids.push_back(target.id);
  auto digest = storage::cached_records_digest(app, state_path, context, ids);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

}  // namespace

Taken take_look(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                std::string_view context, const std::vector<apply::ActiveTarget>& targets, const Look* against,
                bool records_vouched) {
  using Base = Section::Base;
  const std::optional<Inputs> inputs = inputs_of(runtime, targets);
  // A look that is still as it was is taken again place by place, without the walk.
  if (inputs && against != nullptr) {
    if (std::optional<Taken> again = take_again(*against, *inputs, data_root, targets, records_vouched)) {
      return std::move(*again);
    }
  }
  Builder builder(against);
  if (!inputs) {
    builder.block();
    return std::move(builder).done();
  }
  const std::filesystem::path& state_path = inputs->state_path;
  const auto add_file = [&](const std::filesystem::path& file) {
    builder.add(file.native(), status_at(AT_FDCWD, file.c_str()));
  };
  // The profile's sync files: the state (and its journal) and the targets.
  builder.begin_section(Base::absolute);
  for (const std::filesystem::path& file : inputs->profile_files) add_file(file);

  // The context's sources and the memory meta beside them.
  const std::string prefix = "contexts/" + std::string(context) + "/";
  const int root = ::open(data_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    builder.block();
  } else {
    FileDescriptor opened(root);
    builder.begin_section(Base::data_root);
    const std::string meta(veltrix::memory_meta::kFileName);
    builder.add(meta, status_at(root, meta.c_str()));
    builder.add("contexts", status_at(root, "contexts"));
    std::string path = prefix.substr(0, prefix.size() - 1);
    look_below(builder, root, path.c_str(), path, true);
  }
  // Sources and state file as they were: so are the places. A kept look holds none (they
  // were as many texts again as its target's entries): they are made again from its
  // sources, as the walk met them.
  std::vector<std::string> built;
  const std::vector<std::string>* places = &built;
  if (builder.still_matching() && !against->places.empty()) {
    places = &against->places;
  } else {
    std::span<const Entry> walked = builder.entries();
    if (const auto sources = builder.still_matching() ? against->first_section(Base::data_root) : std::nullopt) {
      const std::size_t begin = against->sections[*sources].begin;
      walked = std::span<const Entry>(against->entries).subspan(begin, against->end_of(*sources) - begin);
    }
    std::vector<std::string> keys;
    for (const Entry& entry : walked) {
      if (!entry.folder && entry.error == 0 && entry.path.view().starts_with(prefix)) {
        keys.emplace_back(entry.path.view().substr(prefix.size()));
      }
    }
    built = places_of(app, state_path, context, targets, std::move(keys), builder);
  }

  // Each target: its folder, the repository around it, then every place and the folders
  // between it and the root (a new entry in one moves its times).
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const apply::ActiveTarget& target = targets[i];
    if (!repository_guard::view_still_holds(target.root, inputs->repositories[i])) builder.block();
    builder.begin_section(Base::target_root, i);
    builder.add_folder_identity(target.root.native(), status_at(AT_FDCWD, target.root.c_str()));
    const int folder = ::open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      builder.block();
      continue;
    }
    FileDescriptor opened(folder);
    builder.begin_section(Base::target, i);
    PlaceStatuses statuses(builder, folder);
    std::string_view last_parent;
    for (const std::string& place : *places) {
      // The folders above, from the root down, each once.
      for (std::size_t slash = place.find('/'); slash != std::string::npos; slash = place.find('/', slash + 1)) {
        const std::string_view parent(place.data(), slash);
        if (last_parent.size() >= parent.size() && last_parent.substr(0, parent.size()) == parent &&
            (last_parent.size() == parent.size() || last_parent[parent.size()] == '/')) {
          continue;
        }
        statuses.add(place, slash);
      }
      const std::size_t end = place.rfind('/');
      last_parent = end == std::string::npos ? std::string_view() : std::string_view(place.data(), end);
      statuses.add(place, place.size());
    }
    statuses.flush();
  }

  // The exclude files the settle and the guard keep; another repository's file is not
  // looked at, so the look's cost does not grow with the number of other targets.
  builder.begin_section(Base::absolute);
  for (const std::filesystem::path& file : inputs->exclude_files) add_file(file);
  builder.begin_section(Base::named);
  for (const std::filesystem::path& file : inputs->other_exclude_files) builder.add(file.native(), Status{});
  Taken taken = std::move(builder).done();
  if (!taken.matched) taken.look.places = places == &built ? std::move(built) : *places;
  return taken;
}

namespace {

Memory& memory_of(SyncRuntime& r) {
  if (!r.quiet) {
    r.quiet = std::make_shared<Memory>();
    r.poll_notify->listen_to_changes(
        [wakes = r.quiet->wakes](const std::vector<std::filesystem::path>* paths) { wakes->hear(paths); });
  }
  return *r.quiet;
}

}  // namespace

void hear_run(SyncRuntime& runtime, std::string_view context) { memory_of(runtime).wakes->hear_run(context); }

void start_cycle(ManagedSyncRuntime& runtime) {
  auto held = runtime.lock();
  if (!held) return;
  SyncRuntime& r = **held;
  if (!r.quiet) {
    memory_of(r);
    return;
  }
  // The runs' own looks stay: every run wakes the poller, and a look holds only while
  // each status in it does.
  Wakes& wakes = *r.quiet->wakes;
  bool whole = false;
  std::vector<std::filesystem::path> changed;
  std::set<std::string, std::less<>> concerned;
  {
    std::lock_guard lock(wakes.mutex);
    whole = std::exchange(wakes.whole, false);
    changed = std::exchange(wakes.changed, {});
    concerned = std::exchange(wakes.ran, {});
  }
  if (!whole && changed.empty() && concerned.empty()) return;
  auto& looks = r.quiet->by_context;
  ++r.quiet->cleared;
  // A run wrote only into its own target; the watcher named what changed: only the
  // contexts whose sources or targets hold it pass in full. A path no kept look places
  // may be anyone's.
  for (const std::filesystem::path& path : changed) {
    bool placed = false;
    for (const auto& [context, kept] : looks) {
      const std::filesystem::path sources = kept.data_root / "contexts" / context;
      bool holds = veltrix::platform::path_is_under(path.native(), sources.native());
      for (const apply::ActiveTarget& target : kept.targets) {
        holds = holds || veltrix::platform::path_is_under(path.native(), target.root.native());
      }
      if (holds) concerned.insert(context);
      placed = placed || holds;
    }
    whole = whole || !placed;
  }
  if (whole) {
    looks.clear();
    return;
  }
  for (const std::string& context : concerned) looks.erase(context);
}

namespace {

// Whether the working sets hold nothing a later pass would act on without a change on
// disk: a withdrawal counting its cycles, an approval, a copy the migration still has to
// place, a conflict. (A copy whose write failed is tried, and reported, by every pass,
// so its pass is never quiet; a refused source waits for its own edit.)
bool nothing_waits(const CloneWorkingSets& clone) {
  if (clone.migration_unfinished || !clone.unreached_copies.empty()) return false;
  if (!clone.withdrawal_debounce.empty() || !clone.delete_approvals.empty()) return false;
  return clone.active_conflicts.empty() && clone.withheld_conflicts.empty();
}

using KeptLooks = std::map<std::string, Kept, std::less<>> Memory::*;

// A look taken out to be compared goes back unless a newer one took its place, or a
// wake-up dropped the poller's looks, meanwhile.
void put_back(ManagedSyncRuntime& runtime, KeptLooks looks, std::string_view key, Kept kept,
              std::optional<std::uint64_t> cleared = std::nullopt) {
  auto held = runtime.lock();
  if (!held || !(*held)->quiet) return;
  Memory& memory = *(*held)->quiet;
  if (cleared && memory.cleared != *cleared) return;
  (memory.*looks).try_emplace(std::string(key), std::move(kept));
}

std::optional<Kept> take_out(std::map<std::string, Kept, std::less<>>& looks, std::string_view key,
                             const std::function<bool(const Kept&)>& fits) {
  const auto found = looks.find(key);
  if (found == looks.end() || !fits(found->second)) return std::nullopt;
  return std::move(looks.extract(found).mapped());
}


// What `begin` and `begin_run` hand out for a look taken now.
Begun begun_with(Look look, std::uint64_t config_generation) {
  Begun begun;
  begun.events = log::events_handed_out();
  begun.before = std::move(look);
  begun.before->trim_for_keeping();  // held through the run and maybe kept
  begun.config_generation = config_generation;
  return begun;
}

// Keeps `begun`'s look under `key` when the passes sent no event, nothing waits and a
// look now equals it: a context's after its cycle, a target's after its own run.
void keep_if_quiet(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                   std::string_view context, const std::vector<apply::ActiveTarget>& targets, Begun begun,
                   KeptLooks looks, std::string_view key, std::optional<std::string> records = std::nullopt,
                   std::optional<Refusals> refusals = std::nullopt) {
  if (begun.skip || !begun.before || !begun.before->settled) return;
  if (log::events_handed_out() != begun.events) return;
  {
    auto held = runtime.lock();
    if (!held || !(*held)->quiet || (*held)->config_generation != begun.config_generation) return;
    if (!nothing_waits((*held)->clone)) return;
  }
  const Taken after = take_look(app, runtime, data_root, context, targets, &*begun.before);
  if (!after.matched || !after.look.settled) return;
  auto held = runtime.lock();
  if (!held || !(*held)->quiet || (*held)->config_generation != begun.config_generation) return;
  Kept kept{data_root, targets, begun.config_generation, std::move(*begun.before), 0};
  kept.records = std::move(records);
  kept.refusals = std::move(refusals);
  ((*(*held)->quiet).*looks).insert_or_assign(std::string(key), std::move(kept));
}

// Whether `kept`, the look a run of the one target of `own` kept, still stands for what
// the target's passes read: each status as it was, its records the state's, nothing
// waiting and every copy the run wrote holding its hash. `taken` is the look now.
bool run_look_stands(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                     std::string_view context, const std::vector<apply::ActiveTarget>& own, Kept& kept,
                     bool may_skip, Taken& taken) {
  const bool vouched = kept.records && kept.records == records_digest(app, runtime, context, own);
  taken = take_look(app, runtime, data_root, context, own, &kept.look, vouched);
  if (!may_skip || !taken.matched || !taken.look.settled || kept.skipped >= kMaxSkippedCycles ||
      !copies_hold(kept)) {
    return false;
  }
  ++kept.skipped;
  kept.unverified = {};
  return true;
}

bool holds(ManagedSyncRuntime& runtime, KeptLooks looks, std::string_view key) {
  auto held = runtime.lock();
  return held && (*held)->quiet && ((*(*held)->quiet).*looks).contains(key);
}

}  // namespace

Begun begin(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
            std::string_view context, const std::vector<apply::ActiveTarget>& targets) {
  std::optional<Kept> kept;
  std::optional<Kept> run_kept;
  std::uint64_t generation = 0;
  bool may_skip = false;
  {
    auto held = runtime.lock();
    if (!held || !(*held)->quiet) return {};
    SyncRuntime& r = **held;
    generation = r.config_generation;
    // Taken out while it is compared; only a skip puts it back.
    if (const auto found = r.quiet->by_context.find(context); found != r.quiet->by_context.end()) {
      kept = std::move(r.quiet->by_context.extract(found).mapped());
    } else if (targets.size() == 1) {
      // A context of one target looks as its run does: the look the run kept after it
      // serves the cycle that the run woke.
      run_kept = take_out(r.quiet->by_target, targets.front().id, [&](const Kept& look) {
        return look.data_root == data_root && look.config_generation == generation && look.targets == targets;
      });
      may_skip = nothing_waits(r.clone);
    }
  }
  if (run_kept) {
    Taken taken;
    if (run_look_stands(app, runtime, data_root, context, targets, *run_kept, may_skip, taken)) {
      put_back(runtime, &Memory::by_target, targets.front().id, std::move(*run_kept));
      return {true, std::nullopt, 0, generation};
    }
  }
  const bool same_frame = kept && kept->data_root == data_root && kept->targets == targets &&
                          kept->config_generation == generation && kept->skipped < kMaxSkippedCycles;
  // Another context's run moves the state file, not these targets' records.
  const bool vouched = same_frame && kept->records && kept->records == records_digest(app, runtime, context, targets);
  Taken taken = take_look(app, runtime, data_root, context, targets, same_frame ? &kept->look : nullptr, vouched);
  if (same_frame && taken.matched && taken.look.settled) {
    auto held = runtime.lock();
    if (!held || !(*held)->quiet) return {};
    ++kept->skipped;
    (*held)->quiet->by_context.insert_or_assign(std::string(context), std::move(*kept));
    return {true, std::nullopt, 0};
  }
  if (taken.matched) {
    taken.look.entries = std::move(kept->look.entries);
    taken.look.places = std::move(kept->look.places);
  }
  // Files changed just before the cycle (the last one's writes) settle within a tick:
  // one short wait lets this cycle's look be kept.
  if (!taken.look.settled && !taken.blocked) {
    const std::int64_t wait = taken.look.settles_at + 1'000'000 - content_memo::read_started();
    if (wait > 0 && wait <= kLongestSettleWaitNs) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
      taken = take_look(app, runtime, data_root, context, targets, nullptr);
    }
  }
  return begun_with(std::move(taken.look), generation);
}

void finish(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
            std::string_view context, const std::vector<apply::ActiveTarget>& targets, Begun begun) {
  keep_if_quiet(app, runtime, data_root, context, targets, std::move(begun), &Memory::by_context, context,
                records_digest(app, runtime, context, targets));
}

bool kept_for(ManagedSyncRuntime& runtime, std::string_view context) {
  return holds(runtime, &Memory::by_context, context);
}

Begun begin_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                std::string_view context, const apply::ActiveTarget& target) {
  const std::vector<apply::ActiveTarget> own{target};
  std::optional<Kept> shared;
  std::optional<Kept> kept;
  std::uint64_t generation = 0;
  std::uint64_t cleared = 0;
  bool may_skip = false;
  {
    auto held = runtime.lock();
    if (!held) return {};
    SyncRuntime& r = **held;
    Memory& memory = memory_of(r);
    generation = r.config_generation;
    const auto same_frame = [&](const Kept& look) {
      return look.data_root == data_root && look.config_generation == generation;
    };
    cleared = memory.cleared;
    // A wake-up the poller has not taken yet means its next cycle passes in full: its
    // looks no longer stand for the files.
    if (!memory.wakes->pending()) {
      shared = take_out(memory.by_context, context, [&](const Kept& look) {
        return same_frame(look) && std::ranges::find(look.targets, target) != look.targets.end();
      });
    }
    kept = take_out(memory.by_target, target.id,
                    [&](const Kept& look) { return same_frame(look) && look.targets == own; });
    may_skip = nothing_waits(r.clone);
  }
  bool skip = false;
  if (shared) {
    const Taken taken = take_look(app, runtime, data_root, context, shared->targets, &shared->look);
    skip = may_skip && taken.matched && taken.look.settled;
    put_back(runtime, &Memory::by_context, context, std::move(*shared), cleared);
  }
  Taken taken;
  const bool compared = kept && !skip;
  if (compared) {
    skip = run_look_stands(app, runtime, data_root, context, own, *kept, may_skip, taken);
    if (!skip) {
      if (taken.matched) {
        taken.look.entries = std::move(kept->look.entries);
        taken.look.places = std::move(kept->look.places);
      }
      kept.reset();
    }
  }
  // Only the target's own look, compared just now, vouches for the refusals kept with it.
  std::optional<Refusals> vouched = compared && skip ? kept->refusals : std::nullopt;
  if (kept) put_back(runtime, &Memory::by_target, target.id, std::move(*kept));
  if (skip) return {true, std::nullopt, 0, generation, std::move(vouched)};
  if (!compared) taken = take_look(app, runtime, data_root, context, own, nullptr);
  return begun_with(std::move(taken.look), generation);
}

void finish_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                std::string_view context, const apply::ActiveTarget& target, Begun begun, Refusals refusals) {
  const std::vector<apply::ActiveTarget> own{target};
  keep_if_quiet(app, runtime, data_root, context, own, std::move(begun), &Memory::by_target, target.id,
                records_digest(app, runtime, context, own), std::move(refusals));
}

void finish_written_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                        std::string_view context, const apply::ActiveTarget& target, Begun begun,
                        const std::deque<apply::WrittenPlace>& written, Refusals refusals) {
  if (begun.skip || !begun.before) return;
  const std::vector<apply::ActiveTarget> own{target};
  {
    auto held = runtime.lock();
    if (!held || !(*held)->quiet || (*held)->config_generation != begun.config_generation) return;
    if (!nothing_waits((*held)->clone)) return;
  }
  if (std::ranges::any_of(written, [&](const apply::WrittenPlace& place) { return place.by->root != target.root; })) {
    return;
  }
  const WrittenByPlace copies = by_place(written);
  const std::optional<Inputs> inputs = inputs_of(runtime, own);
  if (!inputs) return;
  std::optional<std::string> records = records_digest(app, runtime, context, own);
  // The look before the run, taken again where it was: the run changed only places it
  // looked at, and the folders above them.
  std::optional<Taken> in_place = take_in_place(*begun.before, *inputs, data_root, own);
  Taken after = in_place ? std::move(*in_place) : take_look(app, runtime, data_root, context, own, nullptr);
  if (after.blocked || !changed_only_by_the_run(*begun.before, after.look, *inputs, copies)) return;
  Kept kept{data_root, own, begun.config_generation, std::move(after.look), 0};
  kept.look.trim_for_keeping();  // kept until something moves
  kept.records = std::move(records);
  kept.refusals = std::move(refusals);
  // Each written copy by its entry among the target's places, which a look that changed
  // only by the run holds.
  const auto target_section = kept.look.first_section(Section::Base::target);
  if (!target_section) return;
  // The section's entries by path, sorted; a path looked at twice is its first entry.
  std::vector<std::pair<std::string_view, std::uint32_t>> entry_of;
  entry_of.reserve(kept.look.end_of(*target_section) - kept.look.sections[*target_section].begin);
  for (std::size_t i = kept.look.sections[*target_section].begin; i < kept.look.end_of(*target_section); ++i) {
    entry_of.emplace_back(kept.look.entries[i].path, static_cast<std::uint32_t>(i));
  }
  std::ranges::sort(entry_of);
  kept.unverified.reserve(copies.size());
  for (const auto& [place, copy] : copies) {
    const auto found = std::ranges::lower_bound(entry_of, place, {}, &decltype(entry_of)::value_type::first);
    if (found == entry_of.end() || found->first != place) return;
    kept.unverified.push_back({found->second, copy->record->target_hash});
  }
  auto held = runtime.lock();
  if (!held || !(*held)->quiet || (*held)->config_generation != begun.config_generation) return;
  (*held)->quiet->by_target.insert_or_assign(target.id, std::move(kept));
}

bool kept_for_target(ManagedSyncRuntime& runtime, std::string_view target_id) {
  return holds(runtime, &Memory::by_target, target_id);
}

}  // namespace veltrix_lib::sync::quiet_cycle
