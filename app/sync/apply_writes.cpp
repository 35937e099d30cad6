// The verified copy write and removal, and the write batch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <variant>

#include "app/fs/identity.hpp"
#include "app/fs/path_identity.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/util.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/registry_checks.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/target.hpp"
#include "app/sync/target_writer/target_file.hpp"
#include "core/content_hash.hpp"
#include "core/lower_case.hpp"
#include "core/parallel.hpp"
#include "core/sync/provider.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::sync::apply {
namespace {

namespace target_file = target_writer::target_file;
using veltrix::sync::FileSyncSnapshot;

constexpr std::string_view kLogTarget = "veltrix_lib::sync::apply";
constexpr std::string_view kInvalidSource = "Invalid target-write source";
constexpr std::string_view kInvalidPath = "Invalid target-relative path";
constexpr std::string_view kRootGone = "The target folder no longer exists";

void step(const std::string& what) {
  if (target_file::testing::on_step) target_file::testing::on_step(what);
}

// Plain names only: no root, no "..", no leading ".", and never into a git folder,
// which the observation skips and so would see as missing on every pass.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  if (path == "." || path.starts_with("./")) return false;
  const auto parts = veltrix::platform::path_components(path);
  if (parts.empty()) return false;
  for (const std::string_view part : parts) {
    if (part == ".." || veltrix::equals_ignoring_ascii_case(part, ".git")) return false;
  }
  return true;
}

// Compared with the bound identity, one reading of the root and one of its `.git` tell
// as much as a fresh inspection's two of each, at half the path walks per copy. Once
// they matched, the clone stays held, and a later check that finds it still at its
// paths has found the same folders.
std::expected<void, std::string> check_clone(EffectContext& context) {
  if (!context.clone) return {};
  const data_folder::selection::BoundClone& clone = *context.clone;
  if (context.held_clone && context.held_clone->clone() == clone && context.held_clone->still_at_paths()) return {};
  context.held_clone.reset();
  auto held = storage::HeldClone::open(clone);
  if (!held) {
    return std::unexpected(held.error() == storage::HeldClone::Refusal::unreadable
                               ? "Could not verify the physical data clone"
                               : "The saved data clone was replaced");
  }
  context.held_clone = std::move(*held);
  return {};
}

using target::is_folder;

// Whether the sync may write beneath `folder`: the rules of a folder offered as a target
// (not `/`, nothing of /proc, /sys or /dev, not the data clone, in it or holding it),
// beside the mounted clone. The home folder of the auto-target may hold the clone.
std::expected<void, std::string> check_write_place(const EffectContext& context, const TargetWrite& request,
                                                   const std::filesystem::path& folder) {
  const std::filesystem::path clone = context.clone ? context.clone->path : std::filesystem::path();
  return commands::target::check_target_root(folder, clone, request.global_auto);
}

// A folder the open is about to make or open below a judged root or alias, by its
// canonical path: one that is the clone or inside it (possible only beneath a home that
// holds it), or one of /proc, /sys or /dev. Compared as text: it may not exist yet.
std::expected<void, std::string> check_folder_below(EffectContext& context, const std::filesystem::path& folder) {
  const auto within = [&folder](std::string_view top) {
    const std::string& text = folder.native();
    return text == top || (text.starts_with(top) && text.size() > top.size() && text[top.size()] == '/');
  };
  for (std::string_view top : {"/proc", "/sys", "/dev"}) {
    if (within(top)) return std::unexpected(std::string(commands::target::kSystemFolderTarget));
  }
  if (!context.clone) return {};
  if (!context.clone_canonical) {
    context.clone_canonical = path_identity::canonical_path_text(context.clone->path).value_or(context.clone->path.string());
  }
  if (within(*context.clone_canonical)) {
    return std::unexpected(std::string(commands::target::kDataFolderTarget));
  }
  return {};
}

// The refusal of a place a `.claude` link leads to names the link.
std::string refused_alias(const std::filesystem::path& link, std::string_view why) {
  return link.string() + " leads elsewhere: " + std::string(why);
}

// The check of each folder an open writes beneath: the root and a `.claude` alias once
// per context while each pins to the folder it was judged with (judged again, before
// anything below it is made, when it is another folder), the copy's folder every time.
// A refusal's text is kept in `refused`.
// `judged_now`: the root was judged right before this open.
target_file::RootCheck write_place_check(EffectContext& context, const TargetWrite& request, bool judged_now,
                                         std::optional<std::string>& refused) {
  return [&context, &request, judged_now, &refused](
             const std::filesystem::path& path,
             const target_file::PinnedFolder* pinned) -> std::optional<target_file::OpenFailure> {
    const auto refuse = [&refused](std::string text) {
      refused = text;
      return target_file::OpenFailure{std::move(text), 0};
    };
    if (pinned == nullptr) {
      if (auto below = check_folder_below(context, path); !below) return refuse(below.error());
      return std::nullopt;
    }
    const bool root = path == request.root;
    const auto judged = context.outside_clone.find(path);
    if (judged == context.outside_clone.end() ? root && judged_now : judged->second == pinned->identity) {
      context.outside_clone.insert_or_assign(path, pinned->identity);
      return std::nullopt;
    }
    if (auto placed = check_write_place(context, request, path); !placed) {
      return refuse(root ? placed.error() : refused_alias(path, placed.error()));
    }
    context.outside_clone.insert_or_assign(path, pinned->identity);
    return std::nullopt;
  };
}

// The check before the root is pinned, only for a root not judged yet in this context;
// answers whether it ran.
std::expected<bool, std::string> check_root_once(EffectContext& context, const TargetWrite& request) {
  if (context.outside_clone.contains(request.root)) return false;
  if (auto placed = check_write_place(context, request, request.root); !placed) {
    return std::unexpected(placed.error());
  }
  return true;
}

// Keeps the copy's folder's file system in the batch before its first write there.
void track_filesystem(EffectContext& context, const target_file::OpenedTarget& opened) {
  if (context.filesystems.contains(opened.folder_device)) return;
  veltrix::platform::FileDescriptor folder(::openat(opened.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.is_open()) context.filesystems.emplace(opened.folder_device, std::move(folder));
}

void sweep_once(EffectContext& context, const target_file::OpenedTarget& opened) {
  if (!context.swept_folders.emplace(opened.folder_device, opened.folder_inode).second) return;
  // A folder made just now holds no sibling a gone process left.
  if (!opened.made_folder) target_file::remove_stale_temp_siblings(opened);
}

// Whether the bytes at the copy's place are not the ones the sync last wrote there:
// nothing recorded (a file of someone else's), or a copy edited in the target since.
// Distribution stays one way, but an edit is never overwritten without a trace.
bool not_ours(const FileSyncSnapshot* previous, std::string_view existing) {
  return previous == nullptr || previous->target_hash != veltrix::file_hash_for_sync(existing);
}

// The refusal of the writer's own checks: never a system failure that may pass.
std::unexpected<CopyFailure> refused_place(std::string text) {
  return std::unexpected(CopyFailure{FailureKind::refused_place, std::move(text)});
}

// An open's failure as a copy failure, of the kind its system code gives.
std::unexpected<CopyFailure> open_failure(std::string_view prefix, const target_file::OpenFailure& failure) {
  return std::unexpected(CopyFailure{kind_of_system_error(failure.code), std::string(prefix) + failure.text});
}

// The commit of a batch failed: what it recorded may record next time.
std::unexpected<CopyFailure> unrecorded(std::string text) {
  return std::unexpected(CopyFailure{FailureKind::io_may_pass, std::move(text)});
}

// The backup's path when the copy's bytes were kept before it is replaced.
std::expected<std::optional<std::string>, CopyFailure> keep_foreign_bytes(
    target_file::OpenedTarget& opened, const TargetWrite& request, std::string_view content,
    const FileSyncSnapshot* previous, fs::self_writes::RecentSelfWrites* self_writes) {
  if (!opened.existing) return std::nullopt;
  auto existing = target_file::read_existing(opened);
  if (!existing) return std::unexpected(CopyFailure{FailureKind::system, "backup target: " + existing.error()});
  if (*existing == content || !not_ours(previous, *existing)) return std::nullopt;
  const std::filesystem::path copy = request.root / request.target_relative;
  const std::filesystem::path folder = copy.parent_path();
  if (self_writes != nullptr) self_writes->record(folder);
  auto backup = target_file::back_up_copy(opened, *existing);
  if (!backup) return std::unexpected(CopyFailure{FailureKind::system, "backup target: " + backup.error()});
  veltrix::platform::log_warn(kLogTarget, "sync push: kept {} as {} before replacing it", copy.string(),
                              (folder / *backup).string());
  return (folder / *backup).string();
}

// The receipt the batch keeps whole for the removal of `request`'s copy, from `previous`
// to none, until the batch is recorded.
storage::Receipt removal_receipt_of(const TargetWrite& request, std::string_view target_id,
                                    const FileSyncSnapshot* previous) {
  return storage::waiting_receipt({std::string(request.context), std::string(request.source_relative),
                                   *veltrix::sync::provider_from_id(request.provider), std::string(target_id),
                                   previous != nullptr ? std::optional(*previous) : std::nullopt, std::nullopt});
}

// The deferred removal: the copy moved aside and checked, its receipt queued behind the
// batch's, so one commit records every removal of a pass.
std::expected<CopyRemoval, CopyFailure> set_aside_removal(EffectContext& context, const TargetWrite& request,
                                                          const FileSyncSnapshot* previous,
                                                          std::optional<std::string_view> expected_hash,
                                                          std::string_view target_id, bool judged_now) {
  if (context.set_aside.copies.size() >= kMostSetAside) {
    if (auto committed = commit_write_batch(context); !committed) return unrecorded(committed.error());
  }
  storage::Receipt effect = removal_receipt_of(request, target_id, previous);
  std::optional<veltrix::sync::CopyParent> expected;
  if (previous != nullptr) expected = previous->parent;
  std::optional<std::string> refused;
  const target_file::RootCheck outside = write_place_check(context, request, judged_now, refused);
  auto opened =
      target_file::open_for_removal(request.root, request.target_relative, expected, &context.pinned,
                                    &outside, &context.pinned_chains);
  if (!opened) {
    if (refused) return refused_place(std::move(*refused));
    if (opened.error().code != ENOENT) return open_failure("open target: ", opened.error());
    context.batch.push_back(std::move(effect));
    return CopyRemoval::removed;
  }
  sweep_once(context, *opened);
  if (!opened->existing) {
    context.batch.push_back(std::move(effect));
    target_file::prune_empty_parents(*opened);
    return CopyRemoval::removed;
  }
  // The move joins the flush of its file system, so the folder is kept before it.
  track_filesystem(context, *opened);
  auto aside = target_file::set_aside_copy(*opened, expected_hash);
  if (!aside) {
    if (aside.error().code != ENOENT) return open_failure("", aside.error());
    context.batch.push_back(std::move(effect));
    return CopyRemoval::removed;
  }
  if (const auto* kept = std::get_if<target_file::Removal>(&*aside)) {
    return *kept == target_file::Removal::changed ? CopyRemoval::changed : CopyRemoval::unreadable;
  }
  context.batch.push_back(std::move(effect));
  context.set_aside.copies.push_back(SetAsideCopy{std::move(*opened), std::move(std::get<std::string>(*aside))});
  return CopyRemoval::removed;
}

}  // namespace

std::expected<EffectContext, std::string> effect_context(lib::App& app, const std::filesystem::path& state_file) {
  EffectContext context;
  context.journal = storage::pending_effects_path(state_file);
  if (auto mounted = app.state<data_folder::selection::MountedClone>()) {
    auto clone = mounted->verified_clone();
    if (!clone) return std::unexpected(std::string(data_folder::selection::display_text(clone.error())));
    if (!*clone) return std::unexpected("Select a data clone before writing a target");
    context.clone = std::move(**clone);
  }
  return context;
}

std::expected<void, std::string> validate_target_write(const TargetWrite& request) {
  if (!veltrix::sync::provider_from_id(request.provider) || request.context.empty()) {
    return std::unexpected(std::string(kInvalidSource));
  }
  if (!plain_relative(request.target_relative.native()) || !plain_relative(request.source_relative)) {
    return std::unexpected(std::string(kInvalidPath));
  }
  return {};
}

std::expected<void, std::string> check_target_place(const std::filesystem::path& root,
                                                    const std::filesystem::path& clone, bool global_auto) {
  if (auto placed = commands::target::check_target_root(root, clone, global_auto); !placed) return placed;
  const std::filesystem::path link = root / ".claude";
  struct stat entry {};
  if (::lstat(link.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return {};
  if (auto placed = commands::target::check_target_root(link, clone, global_auto); !placed) {
    return std::unexpected(refused_alias(link, placed.error()));
  }
  return {};
}

namespace {

// A write whose place is checked and opened (and whose foreign bytes were kept), waiting
// for its bytes.
struct PreparedWrite {
  target_file::OpenedTarget opened;
  std::optional<std::string> backup;
  bool backup_of_user_file = false;
};

std::expected<PreparedWrite, CopyFailure> prepare_write(EffectContext& context, const TargetWrite& request,
                                                        std::string_view content, const FileSyncSnapshot* previous,
                                                        fs::self_writes::RecentSelfWrites* self_writes) {
  if (auto valid = validate_target_write(request); !valid) return refused_place(valid.error());
  if (auto clone = check_clone(context); !clone) return refused_place(clone.error());
  // The root's status, links followed, serves the opener's check of its pin too.
  struct stat root_status {};
  if (request.root_seen != nullptr) root_status = *request.root_seen;
  const bool present =
      request.root_seen != nullptr ? S_ISDIR(root_status.st_mode) : is_folder(request.root, root_status);
  if (!present) context.outside_clone.erase(request.root);  // made below: judged first
  const auto judged = check_root_once(context, request);
  if (!judged) return refused_place(judged.error());
  if (!present) {
    if (!request.global_auto) return std::unexpected(CopyFailure{FailureKind::system, std::string(kRootGone)});
    std::error_code error;
    std::filesystem::create_directories(request.root, error);
    if (error) {
      return std::unexpected(
          CopyFailure{kind_of_system_error(error.value()), "create target: " + system_error_text(error.value())});
    }
  }
  std::optional<veltrix::sync::CopyParent> expected;
  if (previous != nullptr) expected = previous->parent;
  std::optional<std::string> refused;
  const target_file::RootCheck outside = write_place_check(context, request, *judged, refused);
  auto opened = target_file::open_for_write(request.root, request.target_relative, expected, &context.pinned,
                                            &outside, &context.pinned_chains, present ? &root_status : nullptr);
  if (!opened) {
    if (refused) return refused_place(std::move(*refused));
    return open_failure("open target: ", opened.error());
  }
  track_filesystem(context, *opened);
  sweep_once(context, *opened);
  auto kept = keep_foreign_bytes(*opened, request, content, previous, self_writes);
  if (!kept) return std::unexpected(std::move(kept.error()));
  const bool user_file = kept->has_value() && previous == nullptr;
  return PreparedWrite{std::move(*opened), std::move(*kept), user_file};
}

// The outcome of a certified write, its receipt queued in the batch.
TargetWriteOutcome record_write(EffectContext& context, const TargetWrite& request, std::string_view content,
                                const FileSyncSnapshot* previous, std::string_view target_id,
                                PreparedWrite& prepared, target_file::WrittenCopy& written) {
  // The bytes read back are the content, so a hash the caller has of it is theirs.
  TargetWriteOutcome outcome{prepared.opened.copy_parent, snapshot_time(written.status),
                             request.content_hash.empty() ? veltrix::file_hash_for_sync(content)
                                                          : std::string(request.content_hash),
                             std::move(prepared.backup), prepared.backup_of_user_file};
  // The write's record as `snapshot_from_outcome` gives it with the copy's hash as the
  // data's, kept once for the written copy and its waiting receipt.
  const WrittenRecord* neighbour = context.written.empty() ? nullptr : context.written.back().record.get();
  std::shared_ptr<const veltrix::sync::CopyParent> parent =
      neighbour != nullptr && *neighbour->parent == outcome.parent
          ? neighbour->parent
          : std::make_shared<const veltrix::sync::CopyParent>(outcome.parent);
  auto record = std::make_shared<const WrittenRecord>(
      WrittenRecord{std::string(request.source_relative), std::chrono::system_clock::now(),
                    veltrix::platform::modification_time(written.status),
                    veltrix::sync::SnapshotText(outcome.target_hash), std::move(parent)});
  // A run writes thousands of copies beneath one root for one target: they share its one record.
  std::shared_ptr<const WrittenBy> by;
  if (!context.written.empty()) {
    const WrittenBy& last = *context.written.back().by;
    if (last.root.native() == request.root.native() && last.context == request.context &&
        last.provider == request.provider && last.target_id == target_id && last.global_auto == request.global_auto) {
      by = context.written.back().by;
    }
  }
  if (!by) {
    by = std::make_shared<const WrittenBy>(WrittenBy{request.root, std::string(request.context),
                                                     std::string(request.provider), std::string(target_id),
                                                     request.global_auto});
  }
  context.batch.add_write(by, record, previous);
  context.written.push_back(WrittenPlace{std::move(by), request.target_relative.native(), std::move(record),
                                         content_memo::identity_of(written.status)});
  return outcome;
}

// A write takes some tens of microseconds; a hand-over to another thread about as long.
constexpr std::size_t kWritesPerThread = 8;

// A copy's place by the components of its root and its relative path, so two spellings
// of one place meet; cheaper to build and compare than a path's own components.
std::string place_key(const TargetWrite& request) {
  std::string key;
  key.reserve(request.root.native().size() + request.target_relative.native().size() + 2);
  for (const std::string* path : {&request.root.native(), &request.target_relative.native()}) {
    for (const std::string_view part : veltrix::platform::path_components(*path)) {
      key += '/';
      key += part;
    }
  }
  return key;
}

}  // namespace

std::expected<TargetWriteOutcome, CopyFailure> write_target_file(EffectContext& context, const TargetWrite& request,
                                                                 std::string_view content,
                                                                 const FileSyncSnapshot* previous,
                                                                 std::string_view target_id,
                                                                 fs::self_writes::RecentSelfWrites* self_writes) {
  auto prepared = prepare_write(context, request, content, previous, self_writes);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto written = target_file::write_copy(prepared->opened, content, request.executable);
  if (!written) return open_failure("", written.error());
  return record_write(context, request, content, previous, target_id, *prepared, *written);
}

struct WriteRun::Waiting {
  std::function<void()> step;  // a step in its place, else a write:
  TargetWrite request;  // its views point into the texts below
  std::string context;
  std::string source_relative;
  std::string provider;
  std::string content_hash;
  struct stat root_seen {};
  std::string place;  // `place_key`
  std::string content;
  std::optional<FileSyncSnapshot> previous;
  Done done;
  std::optional<std::expected<PreparedWrite, CopyFailure>> prepared;
  std::optional<std::expected<target_file::WrittenCopy, target_file::OpenFailure>> written;
};

struct WriteRun::Flight {
  Run run;
  std::promise<void> opening;
  std::shared_future<void> opened = opening.get_future().share();
  std::shared_future<void> written;  // after `opened`
};

namespace {

void wait_for(const std::shared_future<void>& done) {
  if (done.valid()) done.wait();
}

}  // namespace

WriteRun::WriteRun(EffectContext& context, std::string_view target_id, fs::self_writes::RecentSelfWrites* self_writes)
    : context_(context), target_id_(target_id), self_writes_(self_writes) {}

WriteRun::~WriteRun() {
  // A later flight holds the futures of the ones before it: each is waited for here, so
  // none outlives its run.
  for (const auto& flight : in_flight_) wait_for(flight->written);
}

void WriteRun::add(TargetWrite request, std::string content, const FileSyncSnapshot* previous, Done done) {
  // The second write of a place opens it after the first is in place.
  std::string place = place_key(request);
  if (places_.contains(place)) finish();
  auto waiting = std::make_unique<Waiting>();
  waiting->context = request.context;
  waiting->source_relative = request.source_relative;
  waiting->provider = request.provider;
  waiting->content_hash = request.content_hash;
  if (request.root_seen != nullptr) waiting->root_seen = *request.root_seen;
  // The paths move in whole; the views are pointed at the run's own texts.
  waiting->request = std::move(request);
  waiting->request.context = waiting->context;
  waiting->request.source_relative = waiting->source_relative;
  waiting->request.provider = waiting->provider;
  waiting->request.content_hash = waiting->content_hash;
  if (waiting->request.root_seen != nullptr) waiting->request.root_seen = &waiting->root_seen;
  waiting->content = std::move(content);
  if (previous != nullptr) waiting->previous = *previous;
  waiting->done = std::move(done);
  places_.insert(place);
  waiting->place = std::move(place);
  waiting_.push_back(std::move(waiting));
  if (waiting_.size() < kMostWaiting) return;
  launch(std::exchange(waiting_, {}));
  while (in_flight_.size() > kMostInFlight) settle();
}

void WriteRun::then(std::function<void()> step) {
  if (waiting_.empty() && in_flight_.empty()) {
    step();
    return;
  }
  auto waiting = std::make_unique<Waiting>();
  waiting->step = std::move(step);
  waiting_.push_back(std::move(waiting));
}

void WriteRun::launch(Run run) {
  auto flight = std::make_unique<Flight>();
  flight->run = std::move(run);
  // The checks go in order, so a run is opened after the one before it; and after the
  // writes of the one before that, so no place is opened more than one run ahead of the
  // copies in place: a place swapped meanwhile is looked at anew soon after.
  std::shared_future<void> before_opened;
  std::shared_future<void> before_written;
  std::shared_future<void> two_before_written;
  if (!in_flight_.empty()) {
    before_opened = in_flight_.back()->opened;
    before_written = in_flight_.back()->written;
  }
  if (in_flight_.size() >= 2) two_before_written = in_flight_[in_flight_.size() - 2]->written;
  Flight& mine = *flight;
  mine.written = std::async(std::launch::async, [this, &mine, before_opened, before_written, two_before_written] {
                   wait_for(before_opened);
                   wait_for(two_before_written);
                   try {
                     prepare(mine.run);
                   } catch (...) {
                     mine.opening.set_exception(std::current_exception());
                     throw;
                   }
                   mine.opening.set_value();
                   // One run's copies are written at a time.
                   wait_for(before_written);
                   write(mine.run);
                 }).share();
  in_flight_.push_back(std::move(flight));
}

void WriteRun::prepare(Run& run) {
  for (const auto& one : run) {
    if (one->step) continue;
    const FileSyncSnapshot* before = one->previous ? &*one->previous : nullptr;
    one->prepared = prepare_write(context_, one->request, one->content, before, self_writes_);
  }
}

void WriteRun::settle() {
  std::unique_ptr<Flight> flight = std::move(in_flight_.front());
  in_flight_.pop_front();
  flight->written.get();
  for (const auto& one : flight->run) {
    if (!one->step) places_.erase(one->place);
  }
  report(flight->run);
}

void WriteRun::finish() {
  Run rest = std::exchange(waiting_, {});
  if (in_flight_.empty()) {
    // Nothing to follow: a short run is opened and written here, without a thread of its own.
    places_.clear();
    prepare(rest);
    write(rest);
    report(rest);
    return;
  }
  if (!rest.empty()) launch(std::move(rest));
  while (!in_flight_.empty()) settle();
}

void WriteRun::write(Run& run) {
  std::vector<Waiting*> ready;
  for (const auto& one : run) {
    if (!one->step && one->prepared->has_value()) ready.push_back(one.get());
  }
  // Only the file writes run apart: each touches its own opened place and bytes.
  veltrix::for_each_index(ready.size(), kWritesPerThread, [&](std::size_t i) {
    Waiting& one = *ready[i];
    one.written = target_file::write_copy((*one.prepared)->opened, one.content, one.request.executable);
  });
}

void WriteRun::report(Run& run) {
  for (const auto& one : run) {
    if (one->step) {
      one->step();
      continue;
    }
    auto& prepared = *one->prepared;
    if (!prepared) {
      one->done(std::unexpected(std::move(prepared.error())));
      continue;
    }
    auto& written = *one->written;
    if (!written) {
      one->done(open_failure("", written.error()));
      continue;
    }
    const FileSyncSnapshot* before = one->previous ? &*one->previous : nullptr;
    one->done(record_write(context_, one->request, one->content, before, target_id_, *prepared, *written));
  }
}

std::expected<CopyRemoval, CopyFailure> remove_target_file(EffectContext& context, const TargetWrite& request,
                                                           const FileSyncSnapshot* previous,
                                                           std::optional<std::string_view> expected_hash,
                                                           std::string_view target_id) {
  if (auto valid = validate_target_write(request); !valid) return refused_place(valid.error());
  if (auto clone = check_clone(context); !clone) return refused_place(clone.error());
  const auto judged = check_root_once(context, request);
  if (!judged) return refused_place(judged.error());
  if (!is_folder(request.root)) return std::unexpected(CopyFailure{FailureKind::system, std::string(kRootGone)});
  if (context.defer_removals) return set_aside_removal(context, request, previous, expected_hash, target_id, *judged);
  // The batch's receipts go first, so the journal holds the effects in their order.
  if (!context.batch.empty()) {
    if (auto committed = commit_write_batch(context); !committed) return unrecorded(committed.error());
  }
  const storage::PendingEffect effect{std::string(request.context), std::string(request.source_relative),
                                      *veltrix::sync::provider_from_id(request.provider), std::string(target_id),
                                      previous != nullptr ? std::optional(*previous) : std::nullopt, std::nullopt};
  const auto record = [&]() -> std::expected<void, std::string> {
    step("record receipts");
    return storage::record_pending_effect(context.journal, effect);
  };
  const auto gone = [&]() -> std::expected<CopyRemoval, CopyFailure> {
    if (auto recorded = record(); !recorded) return unrecorded(recorded.error());
    return CopyRemoval::removed;
  };
  std::optional<veltrix::sync::CopyParent> expected;
  if (previous != nullptr) expected = previous->parent;
  std::optional<std::string> refused;
  const target_file::RootCheck outside = write_place_check(context, request, *judged, refused);
  auto opened =
      target_file::open_for_removal(request.root, request.target_relative, expected, &context.pinned,
                                    &outside, &context.pinned_chains);
  if (!opened) {
    if (refused) return refused_place(std::move(*refused));
    if (opened.error().code == ENOENT) return gone();
    return open_failure("open target: ", opened.error());
  }
  sweep_once(context, *opened);
  if (!opened->existing) {
    auto recorded = gone();
    if (recorded) target_file::prune_empty_parents(*opened);
    return recorded;
  }
  auto removed = target_file::remove_copy(*opened, expected_hash, record);
  if (!removed) {
    if (removed.error().code == ENOENT) return gone();
    return open_failure("", removed.error());
  }
  switch (*removed) {
    case target_file::Removal::changed:
      return CopyRemoval::changed;
    case target_file::Removal::unreadable:
      return CopyRemoval::unreadable;
    case target_file::Removal::removed:
      break;
  }
  target_file::prune_empty_parents(*opened);
  return CopyRemoval::removed;
}

std::expected<void, std::string> withdraw_written(EffectContext& context) {
  context.batch.clear();
  context.set_aside.put_back();
  const WrittenPlaces written = std::exchange(context.written, {});
  const bool deferred = std::exchange(context.defer_removals, true);
  std::expected<void, std::string> out;
  for (const WrittenPlace& copy : written) {
    const WrittenBy& by = *copy.by;
    const TargetWrite request{by.root, copy.target_relative, by.context, copy.record->source_relative, by.provider,
                              by.global_auto};
    const FileSyncSnapshot recorded = copy.snapshot();
    veltrix::sync::SnapshotText::Spelling room;
    auto removed = remove_target_file(context, request, &recorded, recorded.target_hash.view(room), by.target_id);
    if (!removed && out) out = std::unexpected(std::move(removed.error().text));
  }
  if (auto committed = commit_write_batch(context); !committed && out) out = std::move(committed);
  context.defer_removals = deferred;
  return out;
}

std::expected<void, std::string> flush_write_batch(EffectContext& context) {
  if (context.batch.empty()) return {};
  for (const auto& [device, folder] : context.filesystems) {
    step("flush target");
    if (::syncfs(folder.get()) != 0) {
      const int code = errno;
      // Unrecorded removals never happened: a failure puts their copies back.
      context.batch.clear();
      context.set_aside.put_back();
      return std::unexpected("flush target: " + system_error_text(code));
    }
  }
  return {};
}

std::expected<void, std::string> settle_write_batch(EffectContext& context, bool journal) {
  if (context.batch.empty()) return {};
  // The journal keeps the batch and makes each receipt as it writes it; left out, the
  // receipts are never made.
  std::shared_ptr<const WaitingReceipts> batch;
  if (journal) batch = std::make_shared<const WaitingReceipts>(std::move(context.batch));
  context.batch = {};
  SetAsideCopies aside = std::move(context.set_aside);
  context.set_aside.copies.clear();
  context.recorded.clear();
  if (journal) {
    step("record receipts");
    auto recorded = storage::record_waiting_receipts(context.journal, std::move(batch));
    if (!recorded) {
      aside.put_back();
      return std::unexpected(std::move(recorded.error()));
    }
    context.recorded = std::move(*recorded);
  }
  // Recorded: a sibling a failed unlink leaves is swept once this process is gone.
  for (const SetAsideCopy& copy : aside.copies) {
    if (target_file::unlink_set_aside(copy.opened, copy.temp)) target_file::prune_empty_parents(copy.opened);
  }
  aside.copies.clear();
  return {};
}

std::expected<void, std::string> commit_write_batch(EffectContext& context) {
  if (auto flushed = flush_write_batch(context); !flushed) return flushed;
  return settle_write_batch(context, true);
}

SetAsideCopies& SetAsideCopies::operator=(SetAsideCopies&& other) noexcept {
  if (this != &other) {
    put_back();
    copies = std::move(other.copies);
    other.copies.clear();
  }
  return *this;
}

SetAsideCopies::~SetAsideCopies() { put_back(); }

void SetAsideCopies::put_back() {
  for (const SetAsideCopy& copy : copies) target_file::put_back_copy(copy.opened, copy.temp);
  copies.clear();
}

FileSyncSnapshot WrittenRecord::snapshot() const {
  return FileSyncSnapshot{util::rfc3339_text(synced_at), "", target_hash, snapshot_time(target_modified), target_hash,
                          *parent};
}

void WaitingReceipts::push_back(storage::Receipt receipt) {
  waiting_.push_back(Waiting{{}, {}, {}, std::make_unique<storage::Receipt>(std::move(receipt))});
}

void WaitingReceipts::add_write(std::shared_ptr<const WrittenBy> by, std::shared_ptr<const WrittenRecord> record,
                                const FileSyncSnapshot* before) {
  waiting_.push_back(Waiting{std::move(by), std::move(record),
                             before != nullptr ? std::make_unique<FileSyncSnapshot>(*before) : nullptr, {}});
}

void WaitingReceipts::set_last_after(FileSyncSnapshot after) {
  Waiting& last = waiting_.back();
  if (!last.whole) last = Waiting{{}, {}, {}, std::make_unique<storage::Receipt>(receipt(waiting_.size() - 1))};
  last.whole->after = std::move(after);
}

storage::Receipt WaitingReceipts::receipt(std::size_t i) const {
  const Waiting& one = waiting_[i];
  if (one.whole) return *one.whole;
  storage::Receipt out{{},
                       one.by->context,
                       one.by->target_id,
                       one.record->source_relative,
                       one.by->provider,
                       std::nullopt,
                       one.record->snapshot()};
  if (one.before) out.before = *one.before;
  return out;
}

std::vector<storage::Receipt> WaitingReceipts::receipts() const {
  std::vector<storage::Receipt> out;
  out.reserve(waiting_.size());
  for (std::size_t i = 0; i < waiting_.size(); ++i) out.push_back(receipt(i));
  return out;
}

storage::ReceiptKey WaitingReceipts::key(std::size_t i) const {
  const Waiting& one = waiting_[i];
  if (one.whole) return storage::receipt_key(*one.whole);
  return {one.by->context, one.by->target_id, one.by->provider, one.record->source_relative};
}

const FileSyncSnapshot* WaitingReceipts::written_snapshot(const Waiting& one,
                                                          const veltrix::sync::SyncState& state) const {
  const WrittenBy& by = *one.by;
  return storage::effect_snapshot(state, by.context, by.target_id, by.provider, one.record->source_relative);
}

// `snapshots_match` compares the two hashes, and a write's `after` has the copy's hash as
// both: its record needs no snapshot made to be compared.
bool WaitingReceipts::held_by(std::size_t i, const veltrix::sync::SyncState& state) const {
  const Waiting& one = waiting_[i];
  if (one.whole) return storage::state_holds_effect(*one.whole, state);
  const FileSyncSnapshot* held = written_snapshot(one, state);
  if (held == nullptr) return false;
  const veltrix::sync::SnapshotText& hash = one.record->target_hash;
  return held->data_hash == hash && held->target_hash == hash;
}

bool WaitingReceipts::consumed_by(std::size_t i, const veltrix::sync::SyncState& state) const {
  const Waiting& one = waiting_[i];
  if (one.whole) return storage::consumed_by_commit(*one.whole, state);
  if (held_by(i, state)) return true;
  return !veltrix::sync::snapshots_match(written_snapshot(one, state), one.before.get());
}

FileSyncSnapshot snapshot_from_outcome(const TargetWriteOutcome& outcome, std::string data_mtime,
                                       std::string data_hash) {
  return FileSyncSnapshot{util::now_rfc3339(), std::move(data_mtime), std::move(data_hash), outcome.target_mtime,
                          outcome.target_hash, outcome.parent};
}

}  // namespace veltrix_lib::sync::apply
