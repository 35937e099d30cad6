#pragma once
// A poller cycle over a context that nothing touched only looks once: the status of
// everything its passes depend on (the context's folder in the data clone and the
// memory meta, every place a layout maps a source or a recorded copy to and the
// folders above it, the repository around each target and its exclude files, the
// sync files of the profile) is kept after a pass that changed none of it, sent no
// event and left nothing waiting, and while a later look finds exactly the same, the
// context's passes are skipped. A status changed within the timestamp granularity of
// its look keeps nothing; a wake-up of the poller for changes the watcher names makes the
// next cycle pass the contexts whose sources or targets hold them in full, any other
// wake-up (a command's) every context but the wake-up after a one-target run, which
// passes that target's context, and so does every 20th cycle in a row.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/active_targets.hpp"
#include "app/sync/content_memo.hpp"
#include "app/sync/managed_runtime.hpp"
#include "app/sync/refusals.hpp"
#include "core/sync/snapshot_text.hpp"

namespace veltrix_lib::sync::apply {
struct WrittenPlace;  // app/sync/apply.hpp
}

namespace veltrix_lib::sync::quiet_cycle {

// Skipped cycles in a row after which one passes in full all the same.
inline constexpr std::uint32_t kMaxSkippedCycles = 19;

// A look's path: one allocation of its length, its bytes and a NUL, behind one pointer.
// Kept looks hold tens of thousands of entries, and a string object was most of each.
class PathText {
 public:
  PathText() = default;
  PathText(std::string_view text);          // NOLINT(google-explicit-constructor)
  PathText(const std::string& text) : PathText(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  PathText(const char* text) : PathText(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  PathText(const PathText& other) : PathText(other.view()) {}
  PathText& operator=(const PathText& other) {
    if (this != &other) *this = PathText(other.view());
    return *this;
  }
  PathText(PathText&&) noexcept = default;
  PathText& operator=(PathText&&) noexcept = default;
  ~PathText() = default;

  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  const char* c_str() const;  // NUL-terminated

  friend bool operator==(const PathText& a, const PathText& b) { return a.view() == b.view(); }
  friend bool operator==(const PathText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PathText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const PathText& text) { return out << text.view(); }

 private:
  std::unique_ptr<char[]> block_;  // the length (4 bytes), the bytes, a NUL; none when empty
};

// One status in a look: the entry's path, its identity (links not followed) and the
// status call's errno (0 when it answered).
struct Entry {
  PathText path;
  content_memo::Identity identity;
  int error = 0;
  bool folder = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Where a run of a look's entries was looked at from: a path of its own (absolute), the
// data root, a target's folder (its file alone counts), or that folder's places; or
// paths that count by name alone (the exclude files of repositories around none of the
// look's targets, which its passes never read).
struct Section {
  enum class Base { absolute, data_root, target_root, target, named };
  std::size_t begin = 0;  // the run's first entry
  Base base = Base::absolute;
  std::size_t target = 0;  // for the targets' runs
  friend bool operator==(const Section&, const Section&) = default;
};

// Every status a context's passes depend on, in a fixed order.
struct Look {
  std::vector<Entry> entries;
  // The runs of `entries` in order, so a kept look can be taken again status by status.
  std::vector<Section> sections;
  // Where section `s`'s run of entries ends.
  std::size_t end_of(std::size_t s) const { return s + 1 < sections.size() ? sections[s + 1].begin : entries.size(); }
  // The index of the first section with `base`, or none.
  std::optional<std::size_t> first_section(Section::Base base) const {
    const auto found = std::ranges::find(sections, base, &Section::base);
    if (found == sections.end()) return std::nullopt;
    return static_cast<std::size_t>(found - sections.begin());
  }
  // Drops what a look held through a run or kept for later comparison needs no more: the
  // spare room of its entries, and its places, made again when it is compared.
  void trim_for_keeping() {
    entries.shrink_to_fit();
    places = {};
  }
  // The target-relative places looked at in each target, sorted; the same while the
  // sources and the state file are. A look kept for later comparison holds none.
  std::vector<std::string> places;
  // Every entry older than the timestamp granularity at the look's start, and nothing
  // that forbids keeping (an unreadable folder, a repository that needs git).
  bool settled = true;
  std::int64_t settles_at = 0;  // the latest instant an entry settles (ns, wall clock)
  std::int64_t taken_at = 0;    // when its statuses began to be taken (ns, wall clock)
};

// The kept look of one context, with what it was taken for.
struct Kept {
  std::filesystem::path data_root;
  std::vector<apply::ActiveTarget> targets;
  std::uint64_t config_generation = 0;
  Look look;
  std::uint32_t skipped = 0;
  // The copies a run wrote just before the look, each as the index of its entry among
  // the target's places, with the hash it was written with: a status taken within the
  // timestamps' granularity of a write cannot vouch for the file, so each is read once
  // before the look is trusted. No path of its own: a look of thousands of copies is
  // kept per target.
  struct Unverified {
    std::uint32_t entry = 0;
    veltrix::sync::SnapshotText hash;
  };
  std::vector<Unverified> unverified = {};
  // For a target's own look: a digest of its records in the state when the look was kept.
  std::optional<std::string> records = std::nullopt;
  // For a target's own look: the validation's refusals among the context's sources, as
  // the run that kept it judged them.
  std::optional<Refusals> refusals = std::nullopt;
};

// The runtime's memory of quiet contexts and the wake-up seen since the last cycle.
struct Memory;

// The look of a context's inputs now. When `against` is given and the look equals it,
// its entries are not copied (`Look::entries` stays empty and `matched` is set). Against
// a look, each of its statuses is first taken again where it was, spread over threads,
// without reading a listing (a folder whose status is the same holds the same names);
// only when one differs is the context walked. With `records_vouched` (the one target's
// records are the ones the kept look was taken with), what only other targets move is
// not compared again: the statuses of the state file and its journal, and the names of
// the other repositories' exclude files.
struct Taken {
  Look look;
  bool matched = false;
  bool blocked = false;  // something forbids keeping whatever the times
};
Taken take_look(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
                const std::vector<apply::ActiveTarget>& targets, const Look* against, bool records_vouched = false);

// What `begin` decided for one context.
struct Begun {
  bool skip = false;
  std::optional<Look> before;  // the look to keep after a quiet pass
  std::uint64_t events = 0;    // the events handed out when it was taken
  std::uint64_t config_generation = 0;
  // A run skipped over its target's own look: the refusals kept with it.
  std::optional<Refusals> refusals = std::nullopt;
};

// Called once per cycle before the contexts: a wake-up since the last cycle drops the
// kept looks of the contexts its changed paths concern (each one's sources or targets
// holding one of them), or every kept look for a wake-up that names none or a path no
// kept look places.
void start_cycle(ManagedSyncRuntime& runtime);

// A run of one target of `context` is over: the poller's next cycle passes that context
// in full unless it has that one target and the look the run kept still holds, while
// every other context keeps its look (the run wrote into its own target, and a look
// stands for its targets' records rather than the state file's status).
// Called under the runtime's lock, before the wake-up that follows the run.
void hear_run(SyncRuntime& runtime, std::string_view context);

// Whether the context's passes may be skipped (a look now equals the one kept for the
// context, or, for a context of one target, the one its runs keep, as `begin_run` trusts
// it); otherwise the look to hand to `finish` after them. A look taken within the
// granularity of a change waits once for it to settle (at most 25 ms).
Begun begin(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
            const std::vector<apply::ActiveTarget>& targets);

// After the passes: keeps the look when the passes sent no event, nothing waits for a
// later cycle and a new look equals the one taken before them.
void finish(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root, std::string_view context,
            const std::vector<apply::ActiveTarget>& targets, Begun begun);

// Whether a look is kept for the context now.
bool kept_for(ManagedSyncRuntime& runtime, std::string_view context);

// A one-target run over files nothing touched only looks once too: it is skipped while a
// look now equals the one the poller keeps for the target's context, or the one kept
// after a run of the target that found nothing to do (that one at most
// `kMaxSkippedCycles` times in a row), nothing waits and the journal is folded.
// Otherwise the look of the target alone, for `finish_run`.
Begun begin_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                std::string_view context, const apply::ActiveTarget& target);

// After a run that sent no event (its closing `cycle_completed` aside): keeps the
// target's look as `finish` keeps a context's.
void finish_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                std::string_view context, const apply::ActiveTarget& target, Begun begun, Refusals refusals);

// After a run whose every event told of a copy it wrote (`written`, as the writer
// certified each): keeps the look of the target taken now (each status of `begun`'s look
// taken again at its place, or a walk when that look no longer fits the runtime's files)
// when nothing changed since `begun`'s look but by the run itself, so the next run over
// the same files only looks.
// Kept only when the sources and every unwritten place are as they were and had settled
// then, each changed place is a written copy as certified, each changed folder a folder
// of an agent tool's above one (its inode kept), only the state, its journal and a newly
// guarded repository's exclude file changed besides, and nothing waits. The next run
// reads each written copy once before it trusts the look.
void finish_written_run(lib::App& app, ManagedSyncRuntime& runtime, const std::filesystem::path& data_root,
                        std::string_view context, const apply::ActiveTarget& target, Begun begun,
                        const std::deque<apply::WrittenPlace>& written, Refusals refusals);

// Whether a look is kept for the target's own runs now.
bool kept_for_target(ManagedSyncRuntime& runtime, std::string_view target_id);

}  // namespace veltrix_lib::sync::quiet_cycle
