/*
 * Holds plain value types that cross between the core and the interface, and tells the record
 * library how to handle them. The first part declares the structs and enums, which own their data
 * and compare member by member. The second part gives each of them a record_of descriptor that
 * ties written names to member pointers. The last part routes codecs through CompiledCodec and
 * keeps includers from compiling the bodies. A change to a member therefore usually means a change
 * to its descriptor as well, and the written names must stay stable because stored log entries are
 * read through them.
 */
#pragma once
// The sync records between the core and the interface. Target rows and their states:
// `SyncTargetDto`, `AddTargetOutcomeDto`, `SyncStatusDto`, `SyncFileStateDto`,
// `ImportInvalidDto`, the on-demand run's `SyncTargetReportDto` with its
// `NotDeployableDto` and `FailedCopyDto` rows. Collisions: `SyncConflictDto` with its sides
// `ConflictDataSideDto` and `ConflictTargetSideDto`, the divergence class
// `FileDivergenceDto`, the key `SyncConflictKeyDto`, the index row
// `SyncConflictIndexDto`, the post-transition row `ResolvedTargetStateDto` and the
// internal `ConflictParticipant`. Pending deletions of earlier versions:
// `SyncDeletePendingDto` with its `DeletePendingTargetDto` rows and its
// `DeletePendingCauseDto`. Their JSON forms, readers (the activity log reads
// collisions and pending deletions back), debug texts and typed descriptions come
// from the descriptors below.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"
#include "core/sync/file_divergence.hpp"

namespace veltrix_lib::ipc::dto::sync {

// Passed to every descriptor below as the module of the type. It repeats the enclosing namespace
// as plain text that the compiler does not check, so a move of the types to another namespace has
// to be followed here by hand.
inline constexpr const char* kSyncModule = "veltrix_lib::ipc::dto::sync";

// One sync target as a row of the targets list: its stored settings and the facts
// computed when the row is built.
struct SyncTargetDto {
  std::string id;
  std::string context;
  std::string path;
  // Null has two meanings: no label was given, or the stored one was refused. Only label_fault
  // tells them apart.
  std::optional<std::string> label;
  // Not always a timestamp: the built-in global target carries the word auto here, so code that
  // parses or sorts by this member must handle that text first.
  std::string added_at;
  bool paused = false;
  bool read_only = false;
  std::optional<std::string> canonical_path;
  // Independent of root_missing, because this looks at the entry itself while root_missing follows
  // links. A link whose destination was deleted gives true here, true for root_missing and null
  // for canonical_path.
  bool is_reparse_point = false;  // the root entry is a symbolic link
  bool root_missing = false;
  std::optional<std::string> repository_error;
  // Kept ascending and without duplicates by whoever fills it. The defaulted comparison goes
  // position by position, so the same paths in another order would make two otherwise equal rows
  // differ.
  std::vector<std::string> repository_published;
  std::vector<std::string> repository_leftovers;
  // Written only when there is a fault. The other optional members, such as label and
  // repository_error, are not marked omit_if_none in the descriptor, so they can appear as null,
  // while this one is left out.
  std::optional<std::string> label_fault{};
  // Takes in the computed facts as well as the stored settings. Two rows of the same unchanged
  // target compare unequal when, for instance, its folder was removed between the two builds.
  friend bool operator==(const SyncTargetDto&, const SyncTargetDto&) = default;
};

// The outcome of adding a target, tagged by "status"; a folder that is already a
// target is an outcome, not an error.
struct AddTargetOutcomeDto {
  // Wraps the row in a type of its own, so that the variant alternative says what happened and not
  // merely which data is present.
  struct Added {
    SyncTargetDto target;
    friend bool operator==(const Added&, const Added&) = default;
  };
  // Carries no target id, only what is needed to tell the user where the folder is already in use.
  struct Duplicate {
    std::string context;  // the context that already configures the folder
    std::string display;  // the existing target's label, or its path
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
  };
  // A default-constructed outcome holds the first alternative, Added, with an empty row. That
  // would read as success, so a producer has to assign the real outcome. Outcomes holding
  // different alternatives never compare equal.
  std::variant<Added, Duplicate> value;
  friend bool operator==(const AddTargetOutcomeDto&, const AddTargetOutcomeDto&) = default;
};

// The sync state of one (target, artifact) pair, written as its snake_case name.
enum class SyncFileStateDto { Failed, Synced, Pending, Conflict, NeverSynced, NotDeployable };

// The pair of target_id and artifact_id says what the row is about; neither is enough alone, since
// one artifact can go to several targets and one target can hold many artifacts.
struct SyncStatusDto {
  std::string target_id;
  ArtifactIdDto artifact_id;
  // The empty braces give the enumerator with value zero, which is Failed as the enum is ordered
  // now. A row whose state was never set thus shows a failure and not a false success; putting
  // another enumerator first would change that.
  SyncFileStateDto state{};
  // Adds what state cannot say. NotDeployable with true means that an earlier valid copy is still
  // in the target; NotDeployable with false means that the artifact was never deployed there.
  bool copy_in_place = false;
  friend bool operator==(const SyncStatusDto&, const SyncStatusDto&) = default;
};

// One deployable of the data folder that fails import validation.
struct ImportInvalidDto {
  std::string context;
  // Relative to the folder of the context, not to the data folder, so it needs context to be
  // resolved: context work with skills/foo/SKILL.md stands for contexts/work/skills/foo/SKILL.md.
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::string reason;
  friend bool operator==(const ImportInvalidDto&, const ImportInvalidDto&) = default;
};

// One source a sync run did not deploy because its validation refuses it.
struct NotDeployableDto {
  // There is no context, target or provider here because the refusal concerns the source itself
  // and the row sits inside the report of a single target.
  ArtifactIdDto artifact_id;
  std::string reason;
  friend bool operator==(const NotDeployableDto&, const NotDeployableDto&) = default;
};

// One copy a sync run could not write or withdraw, for another reason than its source.
struct FailedCopyDto {
  ArtifactIdDto artifact_id;
  // Null stands for the native layout. Because a copy is identified by artifact and layout
  // together, one artifact can fill several rows, for example one with null and one with codex.
  std::optional<std::string> provider;
  std::string reason;
  friend bool operator==(const FailedCopyDto&, const FailedCopyDto&) = default;
};

// What an on-demand sync of one target did.
struct SyncTargetReportDto {
  // Says in words what the other members hold as data. With label Docs, copies_written 1,
  // copies_in_place 5, two refused sources and no failed copy, the described format gives: Synced
  // Docs: 1 copy written, 5 in place, 2 sources not deployable. The part about failed copies is
  // left out because there are none.
  std::string summary;
  // Counts work done, while copies_in_place counts the final state. A run that finds nothing to do
  // on a target with five copies reports 0 here and 5 there, which is not a failure.
  std::uint32_t copies_written = 0;
  std::uint32_t copies_in_place = 0;
  std::vector<NotDeployableDto> not_deployable;
  // Kept apart from not_deployable because the remedy differs: a refused source has to be
  // corrected, whereas these copies failed for a reason outside their source.
  std::vector<FailedCopyDto> failed;
  friend bool operator==(const SyncTargetReportDto&, const SyncTargetReportDto&) = default;
};

// The interface mirror of veltrix::sync::FileDivergence: the same eight values in the
// same order.
enum class FileDivergenceDto {
  // Being first, this is the value that an empty-brace initializer gives to the divergence members
  // of the structs below.
  Synced,
  OutboundOnly,
  InboundOnly,
  Conflict,
  OutboundNew,
  InboundNew,
  OutboundDelete,
  InboundDelete
};

// Has no way to report an error: the argument must be one of the eight named values. An integer
// cast to the enum with any other value leads to undefined behaviour, not to a fallback class.
FileDivergenceDto to_file_divergence_dto(veltrix::sync::FileDivergence divergence);
// The way back, with the same precondition. A class added to the core enum needs an enumerator in
// the mirror, a case in both conversions and a unit in the closed set of the descriptor.
veltrix::sync::FileDivergence to_file_divergence(FileDivergenceDto divergence);

// Equal texts do not prove equal files. A file holding a, CR, LF and one holding a, LF both give
// the text a after normalisation, so text serves for display and must not be written back as if it
// were the file.
struct ConflictDataSideDto {
  std::string hash;
  std::string text;  // display-normalised, never source content
  friend bool operator==(const ConflictDataSideDto&, const ConflictDataSideDto&) = default;
};

// Unlike the data side, this needs to say whose file it is and how that file was classified, since
// one collision can list several targets with different classes.
struct ConflictTargetSideDto {
  std::string target_id;
  // Shows the name as it was at detection. After a later rename it still gives the old label, so
  // target_id is the member to use for finding the target.
  std::optional<std::string> target_label;  // frozen at detection; none for the global auto-target
  std::string hash;
  std::string text;
  // Starts as Synced, which makes little sense for a side of a collision, so the producer has to
  // set it explicitly.
  FileDivergenceDto divergence{};
  friend bool operator==(const ConflictTargetSideDto&, const ConflictTargetSideDto&) = default;
};

// A target taking part in a collision. Never sent nor stored: its debug text feeds
// the fingerprint that tells a repeated detection from a changed one.
struct ConflictParticipant {
  std::string target_id;
  // Optional here but required in ConflictTargetSideDto, so a target without a hash to report can
  // be a participant but cannot be given as a side with a real hash.
  std::optional<std::string> hash;
  FileDivergenceDto divergence{};
  friend bool operator==(const ConflictParticipant&, const ConflictParticipant&) = default;
};

// One collision per conflicted (context, relative_path). The last three members live
// in memory only: never written, and empty or 0 once read.
struct SyncConflictDto {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::optional<ConflictDataSideDto> data;  // none when the data folder has no file there
  std::vector<ConflictTargetSideDto> targets;
  // Carries hashes and classes without file texts, for use inside the process. It may name targets
  // in a form that targets cannot hold, namely with no hash.
  std::vector<ConflictParticipant> participants;
  // Guards against a change of the target settings, while expected_revision guards against a
  // change of this one collision. Both are compared at commit, and a mismatch in either drops the
  // transition.
  std::uint64_t target_config_revision = 0;
  std::uint64_t expected_revision = 0;
  // Includes the three members that are not written. A collision that had participants or a
  // nonzero revision therefore does not equal the copy obtained by writing it and reading it back.
  friend bool operator==(const SyncConflictDto&, const SyncConflictDto&) = default;
};

// A collision's key; active collisions are ordered by it.
struct SyncConflictKeyDto {
  // Both parts are needed because the same relative path, such as agents/foo.md, can exist in
  // several contexts.
  std::string context;
  std::string relative_path;
  friend bool operator==(const SyncConflictKeyDto&, const SyncConflictKeyDto&) = default;
  // Compares members in the order of declaration, context first and relative_path only on a tie.
  // The key of context a with path z thus comes before that of context b with path a. Swapping the
  // two declarations would reorder the active collisions.
  friend auto operator<=>(const SyncConflictKeyDto&, const SyncConflictKeyDto&) = default;
};

// The body-free index row of one active collision.
struct SyncConflictIndexDto {
  SyncConflictKeyDto key;
  ArtifactIdDto artifact_id;
  std::vector<std::string> target_ids;  // in participant order
  // Tells a changed collision from one already seen under the same key, so that the file bodies
  // need not be sent with the index.
  std::uint64_t revision = 0;
  friend bool operator==(const SyncConflictIndexDto&, const SyncConflictIndexDto&) = default;
};

// One surviving target's exact state after a conflict transition.
struct ResolvedTargetStateDto {
  std::string target_id;
  // Defaults to Failed, as in SyncStatusDto, so a row that nobody filled in does not claim that
  // the target is synced.
  SyncFileStateDto state{};
  friend bool operator==(const ResolvedTargetStateDto&, const ResolvedTargetStateDto&) = default;
};

// Why a target-side removal was raised, so that a drafted artifact's copy is never
// called deleted.
enum class DeletePendingCauseDto { Deleted, Drafted };

// One target's side of a pending deletion: the target still holds a file that the
// data folder no longer has. The last two members were added later and read as their
// defaults when a stored entry lacks them.
struct DeletePendingTargetDto {
  std::string target_id;
  std::optional<std::string> target_label;  // none for the global auto-target
  std::string target_path;
  // False can mean two things in an old entry: the file lay outside a nested worktree, or the
  // entry was written before this member existed.
  bool inside_git_worktree = false;
  friend bool operator==(const DeletePendingTargetDto&, const DeletePendingTargetDto&) = default;
};

// A target-side removal that an earlier version deferred for confirmation. Nothing
// produces one any more; it exists so that those activity-log entries still read. The
// last three members read as their defaults when a stored entry lacks them.
struct SyncDeletePendingDto {
  std::string context;
  std::string relative_path;
  ArtifactIdDto artifact_id;
  std::vector<DeletePendingTargetDto> targets;
  // This initializer is also the value given to stored entries that have no cause. Changing it
  // would change how old log entries read, not only how new objects start.
  DeletePendingCauseDto cause = DeletePendingCauseDto::Deleted;
  std::optional<std::string> provider;  // none: the Claude layout
  // Null for a provider layout means that the file is deployed at relative_path itself; a value is
  // present only where the two paths differ, as when a memory goes to src/Api/AGENTS.md.
  std::optional<std::string> deployed_relative_path;
  friend bool operator==(const SyncDeletePendingDto&, const SyncDeletePendingDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::sync

namespace veltrix::record {

// A constrained partial specialisation, used for all descriptors here. Since it remains a
// template, the descriptor is built only in a translation unit that asks for it, whereas a full
// specialisation would be defined and initialised in each includer. The lambda is called on the
// spot, and auto takes the type of what it returns.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncTargetDto>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Each field pairs a written name with a member pointer. Renaming the C++ member leaves the JSON
  // alone, whereas editing the string changes it for the interface. A new member needs a field
  // here, since the struct declaration alone does not make it part of the record.
  return record(
      "SyncTargetDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" One sync target as a row of the targets list: its stored settings and the facts\n"
          " computed when the row is built (where the folder really resolves to, whether it\n"
          " is a symbolic link, whether it still exists, what the target's own git repository\n"
          " says)."),
      field("id", &T::id,
            " The target's unique id: a UUID v4 for a target the user configured, the constant\n"
            " \"global-auto\" for the built-in target of the `global` context."),
      field("context", &T::context, " The context the target belongs to: a context slug, or \"global\"."),
      field("path", &T::path, " The absolute path of the target's root folder."),
      field("label", &T::label,
            " The user's own label; when null the interface shows the last folder name of\n"
            " `path`. Always null for the built-in global target, which the interface names\n"
            " from its own catalogue."),
      field("added_at", &T::added_at,
            " When the target was first added (RFC 3339, UTC); the fixed text \"auto\" for the\n"
            " built-in global target."),
      field("paused", &T::paused,
            " Whether the target is paused; persists across restarts. Always false for the\n"
            " built-in global target."),
      field("read_only", &T::read_only,
            " True only for the built-in global target, which cannot be removed or\n"
            " reconfigured and whose label cannot be changed."),
      field("canonical_path", &T::canonical_path,
            " The final physical path of the root folder with symbolic links resolved, as\n"
            " text (unrepresentable characters replaced by U+FFFD); null when the folder\n"
            " cannot be resolved, such as when it does not exist. Computed, never stored."),
      field("is_reparse_point", &T::is_reparse_point,
            " True when the root folder entry itself, read without following it, is a\n"
            " symbolic link, which may point at a folder another tool also manages; false when\n"
            " it cannot be read. Informational only: the target is synced all the same and the\n"
            " interface shows a badge."),
      field("root_missing", &T::root_missing,
            " True when `path` is not an existing folder (links followed; a file in its place\n"
            " counts as missing). Sync skips such a target, so as not to recreate the deleted\n"
            " folder; the interface offers remove and reconfigure. Always false for the\n"
            " built-in global target, whose folder is meant to be recreated."),
      field("repository_error", &T::repository_error,
            " Why the sync passes of this target are skipped: git failed in the target (the\n"
            " text names the `.git` entry found) or writing the managed block of its\n"
            " `info/exclude` failed. Null while the repository can be read; in memory only."),
      field("repository_published", &T::repository_published,
            " Target-relative paths of outputs distributed into this target that the target's\n"
            " own git tracks, as of the last pass; ascending, each once."),
      field("repository_leftovers", &T::repository_leftovers,
            " Target-relative paths of untracked files the application wrote into a published\n"
            " skill folder and that someone has changed since; they stay until deleted.\n"
            " Ascending, each once."),
      field("label_fault", &T::label_fault,
            " Why the stored label is not shown, when the registry file (the user's to edit)\n"
            " holds one that breaks the label rule; `label` is null then. Absent otherwise.",
            defaulted, omit_if_none));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::AddTargetOutcomeDto>
inline const auto record_of<Self> = [] {
  using A = Self;
  // Added lists no fields and points to its target member instead, so the row's own descriptor
  // supplies them and a field added to SyncTargetDto needs no second entry here. Duplicate has no
  // descriptor of its own and spells out both fields. A folder already used by context work under
  // the label Docs gives status duplicate, context work and display Docs.
  return tagged_union(
      "AddTargetOutcomeDto", veltrix_lib::ipc::dto::sync::kSyncModule, &A::value,
      doc(" The `add_target` result. A folder that is already a target of any context is not\n"
          " an error but `duplicate`, naming where it is configured; only `added` is success."),
      rename_all(snake_case), tag("status"),
      record_variant<typename A::Added>("Added", " A new target was stored; the record is its row.", &A::Added::target),
      variant<typename A::Duplicate>(
          "Duplicate", " The folder is already a target, of this context or of another one.",
          field("context", &A::Duplicate::context,
                " The context that already configures the folder: a slug, or \"global\"."),
          field("display", &A::Duplicate::display,
                " The existing target's label, or its path when it has no label.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncFileStateDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The strings pass through the snake_case rule before they are written: NeverSynced becomes
  // never_synced and NotDeployable becomes not_deployable. The string and the enumerator are
  // separate arguments, so they have to be kept in step by hand.
  return closed_set(
      "SyncFileStateDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" The sync state of one (target, artifact) pair, shown by the sync indicators."),
      rename_all(snake_case),
      unit("Failed", S::Failed, " The latest push or pull failed; an older synced snapshot does not clear it."),
      unit("Synced", S::Synced, " The data folder and the target agree; nothing to do."),
      unit("Pending", S::Pending, " A change was observed and not yet reconciled."),
      unit("Conflict", S::Conflict,
           " Both sides changed since the last sync; produced only from legacy conflict records."),
      unit("NeverSynced", S::NeverSynced,
           " The target was never in sync with this artifact: the state of the initial sync."),
      unit("NotDeployable", S::NotDeployable,
           " The source cannot be deployed: its validation refuses it. A copy already in the\n"
           " target stays as it was; no retry helps until the file is fixed. Neither a conflict\n"
           " nor a pending retry."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncStatusDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  return record("SyncStatusDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The sync state of one (target, artifact) pair."),
                field("target_id", &S::target_id, " The target the status is for."),
                field("artifact_id", &S::artifact_id, " The artifact the status is for."),
                field("state", &S::state,
                      " The state of the pair: one value for the whole artifact, even when it spans\n"
                      " several files in the target."),
                field("copy_in_place", &S::copy_in_place,
                      " Whether the sync state records a copy of the artifact in the target, in some\n"
                      " layout: a not deployable artifact keeps its last valid copy there; without one\n"
                      " it was never deployed there."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::ImportInvalidDto>
inline const auto record_of<Self> = [] {
  using I = Self;
  // The texts given to doc and field are part of the program, not comments: they feed the typed
  // description, so rewording them changes what that description says.
  return record("ImportInvalidDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" One deployable in the data folder that fails import validation; the interface\n"
                    " rebuilds its import-invalid badges from these at start-up."),
                field("context", &I::context, " The context slug (\"global\" for the built-in context)."),
                field("relative_path", &I::relative_path,
                      " The file's path relative to its context's folder `contexts/<slug>/`."),
                field("artifact_id", &I::artifact_id, " The invalid artifact."),
                field("reason", &I::reason,
                      " Why the sync refuses it: the first hard finding's message, the parser's\n"
                      " message, or \"The source is not valid UTF-8\"."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::NotDeployableDto>
inline const auto record_of<Self> = [] {
  using N = Self;
  return record("NotDeployableDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" One source that a sync run did not deploy: its validation refuses it."),
                field("artifact_id", &N::artifact_id, " The refused artifact."),
                field("reason", &N::reason, " The refusal with the finding's own text."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::FailedCopyDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("FailedCopyDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" One copy that a sync run could not write or withdraw, for another reason than\n"
                    " its source's refusal."),
                field("artifact_id", &F::artifact_id, " The artifact of the copy."),
                field("provider", &F::provider, " The layout of the copy: none for the native one."),
                field("reason", &F::reason, " Why the copy failed, as the writer said it."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncTargetReportDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("SyncTargetReportDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The target's whole state after an on-demand sync, whether the call wrote, joined\n"
                    " a run in flight or found nothing to do: the copies written, the copies in\n"
                    " place, the refused sources and the failed copies, each with its reason."),
                field("summary", &R::summary,
                      " \"Synced <target>: <n> copies written, <p> in place\", followed by \", <m>\n"
                      " sources not deployable\" and \", <f> copies failed\" when there are any (one:\n"
                      " \"copy\", \"source\"); the target by its label, else its path."),
                field("copies_written", &R::copies_written,
                      " The copies written by the run, in every layout (a joined run's own)."),
                field("copies_in_place", &R::copies_in_place,
                      " The copies the target holds as recorded once the run ended, in every layout."),
                field("not_deployable", &R::not_deployable,
                      " Every source of the target's context that its validation refuses, each once,\n"
                      " in source order."),
                field("failed", &R::failed, " The copies the run could not write or withdraw, in the order met."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::FileDivergenceDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  // The same renaming applies, so OutboundOnly is written as outbound_only. The units have no
  // texts of their own; the meaning of each class is left to the core enum.
  return closed_set("FileDivergenceDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                    doc(" The divergence class of one file of one target, mirroring the core\n"
                        " `sync::FileDivergence` one to one."),
                    rename_all(snake_case), unit("Synced", F::Synced), unit("OutboundOnly", F::OutboundOnly),
                    unit("InboundOnly", F::InboundOnly), unit("Conflict", F::Conflict),
                    unit("OutboundNew", F::OutboundNew), unit("InboundNew", F::InboundNew),
                    unit("OutboundDelete", F::OutboundDelete), unit("InboundDelete", F::InboundDelete));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::ConflictDataSideDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  return record("ConflictDataSideDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The data folder's side of a collision; absent when the data folder has no file\n"
                    " at the path."),
                field("hash", &D::hash, " The content hash of the data folder's current file."),
                field("text", &D::text,
                      " The current file text, display-normalised (byte-order mark removed, line\n"
                      " endings folded to LF, trailing newlines trimmed). Not the raw content: never\n"
                      " source content, never permission to replace a copy."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::ConflictTargetSideDto>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record("ConflictTargetSideDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" One target's side of a collision."), field("target_id", &T::target_id, " The target id."),
                field("target_label", &T::target_label,
                      " The target's label when the collision was detected, frozen so that the\n"
                      " conflict list needs no lookup; null for the global auto-target."),
                field("hash", &T::hash, " The content hash of the target's current file."),
                field("text", &T::text,
                      " The target's current file text, display-normalised like the data side's; never\n"
                      " sent back as data-folder text for a side the user did not edit."),
                field("divergence", &T::divergence, " The class the per-target classification gave this path."));
}();

// Only its debug text is used; it is never described.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::ConflictParticipant>
inline const auto record_of<Self> = [] {
  using P = Self;
  // These three fields decide what the debug text contains. Dropping one would let a change in
  // that member alone pass as a repeated detection, because the fingerprint would no longer see
  // it.
  return record("ConflictParticipant", veltrix_lib::ipc::dto::sync::kSyncModule, field("target_id", &P::target_id),
                field("hash", &P::hash), field("divergence", &P::divergence));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncConflictDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // Options come after the description text, so participants passes an empty text to reach the
  // skipped option. A collision with expected_revision 7 comes back from storage with 0, so one
  // that was read from the log cannot stand in for the producer's original when a transition is
  // committed.
  return record(
      "SyncConflictDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" One sync collision: a file, by context and path, whose copies in the data folder\n"
          " and in one or more targets (or in several targets alone) diverged since the last\n"
          " sync. One per conflicted (context, relative_path), never one per pair of targets."),
      field("context", &C::context, " The context slug."),
      field("relative_path", &C::relative_path,
            " The file's path relative to its context's folder, such as \"skills/foo/SKILL.md\",\n"
            " \"commands/foo.md\", \"agents/foo.md\" or a memory's `AGENTS.md` under \"memories/\"."),
      field("artifact_id", &C::artifact_id,
            " The skill, command, agent or memory to which the conflicted path belongs."),
      field("data", &C::data,
            " The data folder's side when it has a file at the path; null when only targets\n"
            " created the file, with different bodies."),
      field("targets", &C::targets,
            " Every divergent target's side, in the order the polling cycle gathered them:\n"
            " contexts by slug, then targets in their order in `sync-targets.json`."),
      field("participants", &C::participants, "", skipped),
      field("target_config_revision", &C::target_config_revision,
            " The target configuration revision captured by the producer; a transition whose\n"
            " value no longer matches at commit is dropped. 0 after reading.",
            skipped),
      field("expected_revision", &C::expected_revision,
            " The key's last committed revision as the producer saw it; a transition whose value\n"
            " no longer matches at commit is dropped. 0 after reading.",
            skipped));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncConflictKeyDto>
inline const auto record_of<Self> = [] {
  using K = Self;
  return record("SyncConflictKeyDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The stable identity of one collision."), field("context", &K::context),
                field("relative_path", &K::relative_path));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncConflictIndexDto>
inline const auto record_of<Self> = [] {
  using I = Self;
  // The described_as option names std::int32_t for the description of revision, while the member
  // itself stays a std::uint64_t. The empty text before it again only fills the place of the
  // description.
  return record("SyncConflictIndexDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The body-free index row of one active collision, for the interface's\n"
                    " level-triggered refreshes: a new or revised body has a revision the interface\n"
                    " has not seen."),
                field("key", &I::key), field("artifact_id", &I::artifact_id), field("target_ids", &I::target_ids),
                field("revision", &I::revision, "", described_as<std::int32_t>));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::ResolvedTargetStateDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("ResolvedTargetStateDto", veltrix_lib::ipc::dto::sync::kSyncModule,
                doc(" The exact state of one surviving target after a conflict transition; a\n"
                    " resolution does not imply that the target is synced."),
                field("target_id", &R::target_id), field("state", &R::state));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::DeletePendingCauseDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // These names occur in log entries that already exist, written as deleted and drafted. Renaming
  // a unit would break the match with those entries even though nothing produces new ones.
  return closed_set(
      "DeletePendingCauseDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" Why a target-side removal was raised, so that a drafted artifact's copy is never\n"
          " described as deleted (a drafted withdrawal is reported as `UndeployedDraft`).\n"
          " Carried by historical `DeletePending` entries."),
      rename_all(snake_case),
      unit("Deleted", C::Deleted,
           " The artifact was removed from the data folder: a genuine delete. The default, so\n"
           " that older entries without `cause` read unchanged."),
      unit("Drafted", C::Drafted,
           " The artifact is still in the data folder but was marked draft; drafts must not\n"
           " deploy, so its deployed copies are being withdrawn."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::DeletePendingTargetDto>
inline const auto record_of<Self> = [] {
  using T = Self;
  // Only the last two fields are marked defaulted, which lets entries without them still be read.
  // Any field added to this record would need the same mark, because the existing entries cannot
  // contain it.
  return record(
      "DeletePendingTargetDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" One target's side of a pending deletion: the target still holds a file that the\n"
          " data folder no longer has. Kept to read `DeletePending` log entries."),
      field("target_id", &T::target_id, " The id of the target that would lose the file."),
      field("target_label", &T::target_label,
            " The target's label when the deletion was detected; null for the built-in global\n"
            " target."),
      field("target_path", &T::target_path,
            " The target's absolute root folder, the physical place the file lives in, so that\n"
            " the entry names the target by its folder rather than by an opaque id or a logical\n"
            " relative path.",
            defaulted),
      field("inside_git_worktree", &T::inside_git_worktree,
            " True when the file's physical location lies inside a nested git worktree under\n"
            " this target. The delete guard refuses to remove a file there, so confirming the\n"
            " deletion would have done nothing.",
            defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::sync::SyncDeletePendingDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  // An entry holding just context, relative_path, artifact_id and targets still reads: cause
  // becomes Deleted, and provider and deployed_relative_path become null. It is then understood as
  // a genuine delete in the Claude layout.
  return record(
      "SyncDeletePendingDto", veltrix_lib::ipc::dto::sync::kSyncModule,
      doc(" Historical: a target-side removal that an earlier version deferred for\n"
          " confirmation. This version emits no `DeletePending` and keeps the record to read\n"
          " those log entries."),
      field("context", &P::context, " The context slug."),
      field("relative_path", &P::relative_path,
            " The artifact's path relative to its context's folder in the data folder."),
      field("artifact_id", &P::artifact_id, " The artifact whose file would be removed from the targets."),
      field("targets", &P::targets, " Every target that still holds the file; the removal would take it from each."),
      field("cause", &P::cause,
            " Why the removal was raised: a delete or a draft. Entries written before the field\n"
            " existed read as a delete.",
            defaulted),
      field("provider", &P::provider,
            " The provider layout the removal belongs to: null is the native Claude layout,\n"
            " otherwise the provider id (\"codex\", \"antigravity\"). Pending deletions are held\n"
            " per provider, because a provider copy's divergence is judged against that\n"
            " provider's own snapshot, never against the Claude one.",
            defaulted),
      field("deployed_relative_path", &P::deployed_relative_path,
            " The provider-side path, relative to the target root, at which the file is\n"
            " deployed (such as `src/Api/AGENTS.md` for a Codex memory) when it differs from\n"
            " `relative_path`; null for the Claude layout.",
            defaulted));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in sync_codecs.cpp.
namespace veltrix::record {
// Makes the general Codec for this type inherit everything from CompiledCodec. The specialisation
// has to be visible before any code uses Codec with this type, since specialising a template after
// its implicit instantiation is an error; keeping it in the same header as the type ensures that.
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncTargetDto> : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetDto> {};
// Stops includers from instantiating the codec's non-inline members and leaves them as references
// for the linker. Each such line needs one matching explicit instantiation, a template struct line
// without extern, in a source file; without it the program fails to link as soon as a member is
// used.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::AddTargetOutcomeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::AddTargetOutcomeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::AddTargetOutcomeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncFileStateDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncFileStateDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncFileStateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncStatusDto> : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncStatusDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::ImportInvalidDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::ImportInvalidDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ImportInvalidDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::NotDeployableDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::NotDeployableDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::NotDeployableDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncTargetReportDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetReportDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetReportDto>;
// The enums take the same route as the structs, so code that handles a member can ask for Codec of
// its type without regard to which kind it is.
template <>
struct Codec<veltrix_lib::ipc::dto::sync::FileDivergenceDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::FileDivergenceDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::FileDivergenceDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::ConflictDataSideDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictDataSideDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictDataSideDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::ConflictTargetSideDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictTargetSideDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictTargetSideDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::ConflictParticipant>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictParticipant> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictParticipant>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncConflictDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncConflictKeyDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictKeyDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictKeyDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncConflictIndexDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictIndexDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictIndexDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::ResolvedTargetStateDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::ResolvedTargetStateDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ResolvedTargetStateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::DeletePendingCauseDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingCauseDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingCauseDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::sync::DeletePendingTargetDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingTargetDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingTargetDto>;
// Stands after the specialisations for the cause and the target rows that this record contains, so
// those are already declared wherever handling this record calls for them.
template <>
struct Codec<veltrix_lib::ipc::dto::sync::SyncDeletePendingDto>
    : CompiledCodec<veltrix_lib::ipc::dto::sync::SyncDeletePendingDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncDeletePendingDto>;
}  // namespace veltrix::record
