/*
 * Carries a pull of main from preview to result. The preview sorts changed files into buckets and
 * names the commit it was made for; the pull then ends in one outcome, a variant whose type says
 * what happened and whose fields say to which files. Two functions read that outcome, one for
 * whether HEAD moved and one for the closing event. Edits that a pull left off the disk have their
 * own types, for the notice and for the result of bringing them back. The record descriptions and
 * codec declarations follow the types they serve.
 */
#pragma once
// Catching up with `main` on the wire: the pull preview (`PrPullPreviewDto` with its
// `PrPreviewFileDto` buckets and the `PrRewrittenRemoteDto` note), the outcome of
// `pr_pull_main` (`PrPullOutcomeDto`, tagged by "kind") and `PrPullBlockedFileDto`,
// one file blocking a pull, or a divergent file found hard-invalid, with the why
// flags. Only the blocked-file row is read back (from the activity log, inside the
// "pr_pull_blocked" event); the others are written only.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_events {
// A forward declaration is enough, because PrEvent appears here only in the return type of a
// declared function. Code that calls pull_terminal_event needs the complete type and must include
// pr_events.hpp.
struct PrEvent;  // app/ipc/dto/pr_events.hpp
}  // namespace veltrix_lib::ipc::dto::pr_events

namespace veltrix_lib::ipc::dto::pr {

// The rows are read back from the log, so the field names are a storage format too: renaming one
// affects entries already written. The two change flags are independent, and both true means that
// main and the user each changed the file.
struct PrPullBlockedFileDto {
  std::string relative_path;
  // False has two meanings, valid or not checked, so it is no proof that the content passed
  // validation.
  bool hard_invalid = false;  // false outside the artifact corpus
  // A file that went from LF to CRLF with the same text counts as unchanged on that side.
  bool main_changed = false;  // line-ending differences ignored
  bool you_changed = false;   // line-ending differences ignored
  // Goes with hard_invalid. A file with three hard findings still gives one code, so this is not a
  // full report.
  std::optional<std::string> invalid_reason;  // the first hard finding's code, untranslated
  friend bool operator==(const PrPullBlockedFileDto&, const PrPullBlockedFileDto&) = default;
};

// Has no change flags, unlike the blocked-file row: the bucket that holds it already tells which
// side changed the file.
struct PrPreviewFileDto {
  std::string relative_path;
  bool hard_invalid = false;
  friend bool operator==(const PrPreviewFileDto&, const PrPreviewFileDto&) = default;
};

struct PrRewrittenRemoteDto {
  // The two-dot range counts commits reachable from HEAD but not from origin/main. If HEAD has 3
  // commits of the old history and the rewritten main has 5 new ones, the count is 3.
  std::uint32_t dropped_commits = 0;  // the count of origin/main..HEAD
  friend bool operator==(const PrRewrittenRemoteDto&, const PrRewrittenRemoteDto&) = default;
};

// The buckets split the files by who changed them. If main changed a and b while the user edited b
// and c, then a goes to `updated_from_main`, c to `your_changes_kept` and b to `conflicts`.
struct PrPullPreviewDto {
  std::vector<PrPreviewFileDto> updated_from_main;
  std::vector<PrPreviewFileDto> your_changes_kept;
  std::vector<PrPreviewFileDto> conflicts;
  std::vector<PrCommitDto> commits;
  // The preview's side of Synced::merged_prs: here the numbers that the pull would clear, there
  // those it did clear.
  std::vector<std::uint32_t> merged_prs;
  // Presence is the signal that main was rewritten, so test for the value itself and not for a
  // count above zero.
  std::optional<PrRewrittenRemoteDto> rewritten_remote;
  // Ties a later pull to the state the user was shown. A stale preview can still carry a commit,
  // that of main as last fetched, so a value here does not prove that the fetch worked.
  std::optional<std::string> origin_main_sha;  // none: the reference did not resolve
  // A failed fetch does not empty the other fields. Check this flag before reading empty buckets
  // as being up to date with the server.
  bool stale = false;  // the fetch before it failed: main as last fetched
  friend bool operator==(const PrPullPreviewDto&, const PrPullPreviewDto&) = default;
};

// The user's edits that a pull took off the disk and did not put back.
struct PrKeptEditsDto {
  std::string folder;
  std::vector<std::string> files;
  // A three-way merge needs the common starting version, which the recorded progress supplies.
  // False is the default, so an unset flag points to restoring by hand and not to a merge without
  // a base.
  bool restorable = false;  // the pull recorded its progress: the edits can be merged back
  friend bool operator==(const PrKeptEditsDto&, const PrKeptEditsDto&) = default;
};

// What the way back of kept edits did: merged or written back cleanly, or left with
// conflict markers (or over a file main deleted) for the resolver.
struct PrKeptRestoreDto {
  std::vector<std::string> restored;
  // Not every row here has conflict markers: an edit written back over a file that main deleted
  // has nothing to merge with. Searching the files for markers would miss those.
  std::vector<PrPullBlockedFileDto> conflicts;
  friend bool operator==(const PrKeptRestoreDto&, const PrKeptRestoreDto&) = default;
};

// A default-constructed outcome holds Synced with an empty list, which reads as success. Every
// path that builds an outcome must therefore set `value`, above all the ones that fail.
struct PrPullOutcomeDto {
  struct Synced {
    std::vector<std::uint32_t> merged_prs;
    friend bool operator==(const Synced&, const Synced&) = default;
  };
  struct Conflict {  // git's own conflicts: plain paths
    std::vector<std::string> files;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  // Holds the same data as MergeConflicts but means the opposite for HEAD: advanced_head is false
  // for this type and true for that one. Tell them apart by type, not by their files.
  struct WorkingTreeBlocked {
    std::vector<PrPullBlockedFileDto> files;
    friend bool operator==(const WorkingTreeBlocked&, const WorkingTreeBlocked&) = default;
  };
  // Needs no data, because the way forward is a new preview, which brings its own commit and
  // buckets.
  struct MainAdvancedDuringPull {
    friend bool operator==(const MainAdvancedDuringPull&, const MainAdvancedDuringPull&) = default;
  };
  struct MergeConflicts {  // HEAD advanced; files left for the resolver: rows
    std::vector<PrPullBlockedFileDto> files;
    friend bool operator==(const MergeConflicts&, const MergeConflicts&) = default;
  };
  // Failed does not mean that nothing changed. HEAD is at the new commit while the listed files
  // have their bytes from before the pull, so they may differ from what HEAD holds.
  struct PartialMergeFailed {
    std::vector<std::string> files;
    friend bool operator==(const PartialMergeFailed&, const PartialMergeFailed&) = default;
  };
  // Counts commits that origin's main lacks, much like dropped_commits, but with another result:
  // here the pull refuses, while for a rewritten remote it realigns first.
  struct LocalCommitsBlocked {
    std::uint32_t ahead_count = 0;
    friend bool operator==(const LocalCommitsBlocked&, const LocalCommitsBlocked&) = default;
  };
  // Carries the full description of the kept edits, so whoever gets the refusal can see from
  // `restorable` whether a merge back is possible or the copies must be put back by hand.
  struct EditsKept {  // an earlier pull left the user's edits off the disk
    PrKeptEditsDto kept;
    friend bool operator==(const EditsKept&, const EditsKept&) = default;
  };
  struct AlreadyRunning {
    friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
  };
  // A new alternative also needs an entry in the union's description below and a branch in
  // pull_terminal_event, where the build stops without one. advanced_head gives no such warning
  // and returns false for it.
  std::variant<Synced, Conflict, WorkingTreeBlocked, MainAdvancedDuringPull, MergeConflicts, PartialMergeFailed,
               LocalCommitsBlocked, EditsKept, AlreadyRunning>
      value;
  friend bool operator==(const PrPullOutcomeDto&, const PrPullOutcomeDto&) = default;
};

// Whether the pull moved the local HEAD: true for "synced", "merge_conflicts" and
// "partial_merge_failed".
bool advanced_head(const PrPullOutcomeDto& outcome);

// The one event that ends a pull with this outcome; none for "already_running", which
// took no lock and sends nothing.
std::optional<pr_events::PrEvent> pull_terminal_event(const PrPullOutcomeDto& outcome);

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

// The descriptions below share one pattern: a template constrained to a single type, with a lambda
// called on the spot. Members are named through an alias of Self, so they are looked up when the
// description is instantiated.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto>
inline const auto record_of<Self> = [] {
  using B = Self;
  return record("PrPullBlockedFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file blocking a pull, or a divergent file found hard-invalid, with the why\n flags."),
                field("relative_path", &B::relative_path, " The file's path relative to the data folder."),
                field("hard_invalid", &B::hard_invalid,
                      " Whether the file's disk content fails hard validation; false for files outside\n"
                      " the artifact corpus."),
                field("main_changed", &B::main_changed,
                      " Whether `origin/main` changed the path and the local HEAD has not pulled it."),
                field("you_changed", &B::you_changed,
                      " Whether the working-tree copy is a genuine local edit relative to HEAD."),
                field("invalid_reason", &B::invalid_reason,
                      " The code of the first hard validation finding, which the interface translates;\n"
                      " null when the file is not hard-invalid or lies outside the corpus."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPreviewFileDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("PrPreviewFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file of a preview bucket: path and hard invalidity."),
                field("relative_path", &F::relative_path, " The file's path relative to the data folder."),
                field("hard_invalid", &F::hard_invalid,
                      " Whether the file's disk content fails hard validation, such as conflict markers\n"
                      " left by an interrupted resolution."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrRewrittenRemoteDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("PrRewrittenRemoteDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The preview's note that origin's main was rewritten and the pull realigns first;\n"
                    " informational only."),
                field("dropped_commits", &R::dropped_commits,
                      " How many old-history commits the realign moves HEAD past."));
}();

// The names of the buckets are what a reader of the record sees, and a file's bucket is the only
// place that tells which side changed it. Renaming or merging buckets would lose that information
// for the rows.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullPreviewDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  return record(
      "PrPullPreviewDto", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" The pull preview: the main-changed and you-changed files in three buckets, the\n"
          " incoming commits, the merged pull requests the pull will clear."),
      field("updated_from_main", &P::updated_from_main,
            " Files main changed that the working tree did not touch; they come in clean."),
      field("your_changes_kept", &P::your_changes_kept,
            " Local edits to files main did not touch; the pull keeps them as they are."),
      field("conflicts", &P::conflicts,
            " Files changed both locally and on main; merged three-way unless the user takes\n main."),
      field("commits", &P::commits, " The commits the local HEAD is behind `origin/main`."),
      field("merged_prs", &P::merged_prs, " The merged pull requests waiting for a pull that this pull clears."),
      field("rewritten_remote", &P::rewritten_remote,
            " Present when `origin/main` was rewritten under the clone; the buckets then list what\n"
            " the fast-forward after the realign brings in."),
      field("origin_main_sha", &P::origin_main_sha,
            " The commit `origin/main` resolved to for this preview, sent back by the pull as\n"
            " `expected_origin_main`; null only when it did not resolve."),
      field("stale", &P::stale,
            " The fetch before this preview failed (or could not run): it shows `main` as last\n"
            " fetched, which may be behind the server's."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrKeptEditsDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  return record("PrKeptEditsDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The user's edits that a pull took off the disk and never put back: it was cut\n"
                    " short, or could not write them."),
                field("folder", &K::folder, " The folder that holds the kept copies."),
                field("files", &K::files, " The data-relative paths of the kept edits."),
                field("restorable", &K::restorable,
                      " The pull recorded where it started, so `pr_restore_kept_edits` can merge each\n"
                      " edit onto the current main; false for a folder without that record, whose\n"
                      " copies are put back by hand."));
}();

// Conflicts use the blocked-file rows, so the resolver gets the same shape from a restore as from
// a pull that ended in MergeConflicts.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrKeptRestoreDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("PrKeptRestoreDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" What `pr_restore_kept_edits` did with each kept edit."),
                field("restored", &R::restored, " Edits back on disk, merged cleanly with main where it moved."),
                field("conflicts", &R::conflicts,
                      " Edits merged with conflict markers, or written back over a file main deleted:\n"
                      " they go to the resolver."));
}();

// `typename` is required before O::Synced and the others: O depends on Self, so the compiler
// cannot otherwise tell that these names are types. The entries keep the order of the variant's
// nine alternatives.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullOutcomeDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  // A reader must look at "kind" before "files". That field is a list of plain paths for
  // "conflict" and "partial_merge_failed", but a list of row objects for "working_tree_blocked"
  // and "merge_conflicts".
  return tagged_union(
      "PrPullOutcomeDto", veltrix_lib::ipc::dto::pr::kPrModule, &O::value, tag("kind"), rename_all(snake_case),
      doc(" The outcome of `pr_pull_main`."),
      variant<typename O::Synced>("Synced", " The pull succeeded; the listed pull requests' files now match main.",
                         field("merged_prs", &O::Synced::merged_prs, " The pull requests cleared.")),
      variant<typename O::Conflict>("Conflict", " Git reported merge conflicts; the pull-request state is unchanged.",
                           field("files", &O::Conflict::files, " The conflicting paths.")),
      variant<typename O::WorkingTreeBlocked>("WorkingTreeBlocked",
                                     " Git refused the pull because local changes would be overwritten.",
                                     field("files", &O::WorkingTreeBlocked::files,
                                           " The divergences that remain after the pull's own heal.")),
      variant<typename O::MainAdvancedDuringPull>(
          "MainAdvancedDuringPull",
          " The remote moved after the preview; nothing was merged and the preview reopens."),
      variant<typename O::MergeConflicts>("MergeConflicts",
                                 " HEAD advanced, but files marked for a three-way merge were left unresolved.",
                                 field("files", &O::MergeConflicts::files, " The unresolved files.")),
      variant<typename O::PartialMergeFailed>("PartialMergeFailed",
                                     " The merge tool could not start after HEAD advanced; the conflict files were\n"
                                     " restored to their bytes from before the pull.",
                                     field("files", &O::PartialMergeFailed::files, " The restored files.")),
      variant<typename O::LocalCommitsBlocked>("LocalCommitsBlocked",
                                      " Refused before any change: HEAD has commits that are not on origin's main.",
                                      field("ahead_count", &O::LocalCommitsBlocked::ahead_count, " How many.")),
      variant<typename O::EditsKept>("EditsKept",
                            " Refused before any change: an earlier pull did not finish and the user's edits\n"
                            " are still kept; they must be brought back before the next pull.",
                            field("kept", &O::EditsKept::kept, " The kept edits.")),
      variant<typename O::AlreadyRunning>("AlreadyRunning",
                                 " Another pull-request write held the write lock; this call did nothing."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_pull_codecs.cpp.
namespace veltrix::record {
// Deriving from CompiledCodec gives Codec its whole behaviour, and the specialization adds nothing
// of its own. It must come before any use of the codec for this type.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto> {};
// Promises that the members are instantiated in another source file. Each type in this list needs
// its `template struct` line there, and a missing one shows up when linking, not when this header
// is compiled.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPreviewFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPreviewFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPreviewFileDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrRewrittenRemoteDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrRewrittenRemoteDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRewrittenRemoteDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullPreviewDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullPreviewDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullPreviewDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrKeptEditsDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptEditsDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptEditsDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrKeptRestoreDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptRestoreDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptRestoreDto>;
// Covers the outcome with all its nested structs, which have no Codec specialization of their own
// here; they are described as entries of the union.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullOutcomeDto>;
}  // namespace veltrix::record
