/*
 * Defines what the interface and the core exchange about pull requests, in both directions.
 * Outward go the state of an artifact file and the content of a working file. Inward come three
 * requests: a creation, which nests buckets and their file changes; an update, which reuses the
 * same file changes; and a pull of main, which carries per-file decisions and the commit they were
 * based on. Decoding settles shape and defaults, and the operations do the judging afterwards. As
 * in the sibling headers, `record_of` describes each type and the codecs at the end are compiled
 * in one source file.
 */
#pragma once
// Pull-request records on the wire. `PrFileStateDto`: the pull-request state of one
// artifact file, carried by the artifact summary; `WorkingFileDto`: one file of the
// data folder as the diff editor's working side reads it. Written only.
//
// The argument records of `pr_create` (`PrCreateSpec` with its `PrBucketSpec`s),
// `pr_update` (`PrUpdateSpec`) and `pr_pull_main` (`PrPullMainSpec`), with their file
// changes and decisions. Read from an object only, keys snake_case and exact, unknown
// keys skipped, a repeated key's last value taken; they judge nothing but shapes. The
// slugs of `include_workflow_types` and `include_origins` and the artifact ids of
// `PrFileChangeDto` are outside input that becomes paths under `contexts/` and
// hosting-service URLs: the create and update operations check them before any disk
// or network use.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

// Shared by the descriptions below as the module name. Being `inline`, it is one object across all
// source files that include the header.
inline constexpr const char* kPrModule = "veltrix_lib::ipc::dto::pr";

// The fields are independent. A file with a `last_pushed_sha` but no `pending_pr` is a normal
// state: it was pushed at some time and no open pull request carries it now.
struct PrFileStateDto {
  std::optional<std::uint32_t> pending_pr;     // the open pull request holding the file
  std::optional<std::string> last_pushed_sha;  // content hash of the last pushed text
  bool conflict = false;                       // conflicts with main on the remote
  friend bool operator==(const PrFileStateDto&, const PrFileStateDto&) = default;
};

// Look at `exists` first, then `is_binary`, then `text`. Absent text signals binary content and
// not an absent file, and `exists` is what separates a file that is not there from one that is
// empty.
struct WorkingFileDto {
  std::optional<std::string> text;  // none when the bytes are binary
  // Text in UTF-16 usually counts as binary too, because its ASCII characters are stored with a
  // zero byte.
  bool is_binary = false;           // a NUL byte, or not UTF-8
  // A file of 4294967296 bytes reports 4294967295, so that top value means "at least this many".
  // Do not use the number to allocate or to compare exact sizes.
  std::uint32_t size_bytes = 0;     // saturates at the u32 maximum
  bool exists = false;              // false: no file there; `text` is then empty
  friend bool operator==(const WorkingFileDto&, const WorkingFileDto&) = default;
};

// Written "create", "update", "delete"; a rename travels as a delete plus a create.
enum class PrFileOp { Create, Update, Delete };

// Renaming an artifact from A to B takes two of these: one with A's identity and `Delete`, one
// with B's identity and `Create`. Nothing in the type links the two, so a caller that drops one of
// them turns the rename into a copy or a loss.
struct PrFileChangeDto {
  ArtifactIdDto artifact_id;
  PrFileOp operation = PrFileOp::Create;
  friend bool operator==(const PrFileChangeDto&, const PrFileChangeDto&) = default;
};

// One pull request of a creation. Each `include_` selection names a side file whose
// operation is derived when the branch is pushed.
struct PrBucketSpec {
  // The limits on title and description are not enforced by decoding: a title of 76 characters
  // still arrives here unchanged.
  std::string title;        // the interface keeps it within 75 characters
  std::string description;  // the interface keeps it within 2000 characters
  std::vector<PrFileChangeDto> file_changes;
  // The side files come in two kinds. Those that exist once per data folder are selected by a
  // flag, those that exist once per context by a list of slugs. Selecting one states no operation,
  // unlike an entry in `file_changes`.
  bool include_registry = false;
  bool include_memory_meta = false;
  // A slug is untrusted text at this point and must be checked before it is joined into a path. A
  // repeated slug stays in the vector, as nothing here removes duplicates.
  std::vector<std::string> include_workflow_types;  // context slugs
  bool include_workflow_denylist = false;
  std::vector<std::string> include_origins;  // context slugs
  friend bool operator==(const PrBucketSpec&, const PrBucketSpec&) = default;
};

// `hold_for_review` belongs to the whole creation; a bucket cannot choose differently from its
// neighbours.
struct PrCreateSpec {
  std::vector<PrBucketSpec> buckets;  // may be empty; the create operation refuses that
  bool hold_for_review = false;
  friend bool operator==(const PrCreateSpec&, const PrCreateSpec&) = default;
};

// Repeats the `include_` selections of `PrBucketSpec` without a title or description. The two
// structs share no base, so a new kind of side file has to be added to both, and to both
// descriptions below.
struct PrUpdateSpec {
  // The 0 is just the C++ starting value. The description does not mark the key as defaulted, so
  // the caller has to send the number.
  std::uint32_t pr_number = 0;
  std::vector<PrFileChangeDto> file_changes;
  // With three file changes, a given string yields three commits with the same message, while none
  // yields three composed ones. An empty string is still a string and differs from none.
  std::optional<std::string> commit_message;  // none: one composed message per file
  bool include_registry = false;
  bool include_memory_meta = false;
  std::vector<std::string> include_workflow_types;
  bool include_workflow_denylist = false;
  std::vector<std::string> include_origins;
  friend bool operator==(const PrUpdateSpec&, const PrUpdateSpec&) = default;
};

// Written "merge", "take_main".
enum class PrPullFileDecisionDto { Merge, TakeMain };

// The vector that holds these allows two entries for the same path, and this type does not decide
// between them.
struct PrPullDecisionDto {
  std::string relative_path;
  // Starts at the choice that keeps the local edit, so an entry built in C++ without a decision
  // does not discard work.
  PrPullFileDecisionDto decision = PrPullFileDecisionDto::Merge;
  friend bool operator==(const PrPullDecisionDto&, const PrPullDecisionDto&) = default;
};

struct PrPullMainSpec {
  // If A and B conflict and the list holds just B with `TakeMain`, then A is merged and B takes
  // main's version.
  std::vector<PrPullDecisionDto> decisions;  // a conflicting file without one is merged
  // Guards against deciding on stale information: if the preview saw commit X and the local
  // `origin/main` is now Y, the decisions may no longer fit the conflicts, so the pull stops and
  // reports it.
  std::optional<std::string> expected_origin_main;
  friend bool operator==(const PrPullMainSpec&, const PrPullMainSpec&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

// The constraint restricts this `record_of` to one type, and the dependent `Self` postpones
// building the description until it is used. Every description below has this form.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrFileStateDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  return record("PrFileStateDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" Per-file PR-flow attribution shown on the artifact summaries."),
                field("pending_pr", &P::pending_pr,
                      " The number of the open PR that carries the file; `None` when none does."),
                field("last_pushed_sha", &P::last_pushed_sha,
                      " The content hash of the file's content when it was last pushed; `None`\n"
                      " when it never was."),
                field("conflict", &P::conflict, " Whether the file conflicts with `main` on the remote."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::WorkingFileDto>
inline const auto record_of<Self> = [] {
  using W = Self;
  // The keys are fixed by the strings, not by the member names, so the C++ side can be renamed
  // without touching the interface.
  return record("WorkingFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file of the data folder, read by data-relative path for the diff\n"
                    " editor's working (modified) side."),
                field("text", &W::text, " The file's text; `None` when the bytes are binary."),
                field("is_binary", &W::is_binary,
                      " Whether the bytes contain a NUL byte or are not valid UTF-8."),
                field("size_bytes", &W::size_bytes, " The file's byte length, shown in the binary placeholder."),
                field("exists", &W::exists,
                      " Whether the path exists on disk; when it does not, `text` is empty."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrFileOp>
inline const auto record_of<Self> = [] {
  using O = Self;
  // Ties each enumerator to its wire text; `rename_all` turns "Create" into "create". A new
  // enumerator needs a `unit` line here as well, or it has no wire name.
  return closed_set("PrFileOp", veltrix_lib::ipc::dto::pr::kPrModule,
                    doc(" The operation of a file change: create, update or delete. A rename travels as a\n"
                        " delete of the old identity plus a create of the new one."),
                    rename_all(snake_case),
                    unit("Create", O::Create,
                         " The file is added to the pull request for the first time; a new blob is created\n"
                         " for it."),
                    unit("Update", O::Update, " The file already exists on the branch and is written again."),
                    unit("Delete", O::Delete, " The file is removed from the branch."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrFileChangeDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // Both keys are required, as neither is marked `defaulted`. The `Create` that the struct starts
  // with therefore does not stand in for an operation the caller left out. The identity and the
  // operation are decoded by the codecs of their own types.
  return record("PrFileChangeDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file change inside a bucket or an update: an artifact identity and its\n"
                    " explicit operation."),
                object_only, field("artifact_id", &C::artifact_id, " The artifact whose file is changed."),
                field("operation", &C::operation, " The operation to apply to that file on the branch."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrBucketSpec>
inline const auto record_of<Self> = [] {
  using B = Self;
  // `defaulted` splits the keys in two groups. An object with just title, description and
  // file_changes decodes, with the flags false and the slug lists empty; leaving out one of those
  // three does not. A new selection should be `defaulted` too, so that callers that do not know it
  // keep working.
  return record(
      "PrBucketSpec", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" One bucket of a create specification: one pull request. Every new path-only file\n"
          " needs its own include flag."),
      object_only, field("title", &B::title, " The pull request's title, at most 75 characters."),
      field("description", &B::description, " The pull request's description, at most 2000 characters."),
      field("file_changes", &B::file_changes,
            " The artifact files that this pull request carries, each with its operation."),
      field("include_registry", &B::include_registry,
            " This bucket also ships the categories registry `categories.yaml`.", defaulted),
      field("include_memory_meta", &B::include_memory_meta,
            " This bucket also ships the memory-metadata side file `memory-meta.yaml`.", defaulted),
      field("include_workflow_types", &B::include_workflow_types,
            " Context slugs whose `contexts/<slug>/workflow-type.json` this bucket also ships.", defaulted),
      field("include_workflow_denylist", &B::include_workflow_denylist,
            " This bucket also ships the workflow-type denylist `workflow-type-denylist.yaml`.", defaulted),
      field("include_origins", &B::include_origins,
            " Context slugs whose `contexts/<slug>/origins.yaml` this bucket also ships.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrCreateSpec>
inline const auto record_of<Self> = [] {
  using S = Self;
  // An object whose sole key is `buckets` with an empty array is enough to decode:
  // `hold_for_review` then stays false. The order of the array is kept, since it sets the order in
  // which pull requests are opened.
  return record("PrCreateSpec", veltrix_lib::ipc::dto::pr::kPrModule, doc(" The argument of `pr_create`."),
                object_only,
                field("buckets", &S::buckets,
                      " The pull requests to open, one per bucket and in this order: one bucket in\n"
                      " single mode, several in split mode. An empty array decodes; the create\n"
                      " operation refuses it."),
                field("hold_for_review", &S::hold_for_review,
                      " Keep the hosting server from completing the pull requests on its own: on Azure\n"
                      " DevOps every created pull request gets the label \"no-auto-merge\"; GitHub has no\n"
                      " auto-completion, so there the flag has no effect.",
                      defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrUpdateSpec>
inline const auto record_of<Self> = [] {
  using U = Self;
  // The selections are `defaulted` as in a bucket, so an update that names none of them touches
  // the listed file changes alone.
  return record(
      "PrUpdateSpec", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" The argument of `pr_update`; without a commit message each file gets its own\n"
          " generated message."),
      object_only, field("pr_number", &U::pr_number, " The number of the pull request being updated."),
      field("file_changes", &U::file_changes,
            " The file changes to apply to the pull request's branch, one commit per change."),
      field("commit_message", &U::commit_message,
            " None: a message is composed for each file's commit (\"Update <kind>: <slug>\"). A\n"
            " string: that one message is used for the commit of every file of this update."),
      field("include_registry", &U::include_registry,
            " This update also pushes `categories.yaml`, as a path-only operation derived at\n"
            " push time like a bucket's.",
            defaulted),
      field("include_memory_meta", &U::include_memory_meta,
            " This update also pushes `memory-meta.yaml`, derived the same way.", defaulted),
      field("include_workflow_types", &U::include_workflow_types,
            " Context slugs whose `contexts/<slug>/workflow-type.json` this update also pushes.", defaulted),
      field("include_workflow_denylist", &U::include_workflow_denylist,
            " This update also pushes `workflow-type-denylist.yaml`, derived the same way.", defaulted),
      field("include_origins", &U::include_origins,
            " Context slugs whose `contexts/<slug>/origins.yaml` the caller selects for this\n"
            " update.",
            defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullFileDecisionDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  // The quoted names give the wire text, so `TakeMain` travels as "take_main". The C++ enumerator
  // can be renamed freely, the quoted name cannot.
  return closed_set("PrPullFileDecisionDto", veltrix_lib::ipc::dto::pr::kPrModule,
                    doc(" Merge the local edit onto main (the default) or take main's version."),
                    rename_all(snake_case),
                    unit("Merge", D::Merge,
                         " Three-way merge of the local edit onto `main` (`git merge-file`); the lossless\n"
                         " choice, and the one applied to a conflicting file that has no entry."),
                    unit("TakeMain", D::TakeMain,
                         " Discard the local edit and take `main`'s version verbatim: the file is reverted\n"
                         " before the pull and is never captured or merged."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullDecisionDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  // Merge as a fallback applies to a file without an entry, not to an entry without a decision:
  // `decision` is not `defaulted`, so an entry has to state it.
  return record("PrPullDecisionDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One conflict file's resolution choice."), object_only,
                field("relative_path", &D::relative_path,
                      " The path of the conflicting file relative to the data folder."),
                field("decision", &D::decision, " What to do with the file's local edit."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrPullMainSpec>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The two parts belong together: the commit must come from the same preview that the decisions
  // answer. Sending a fresher one with old decisions would pass the check and defeat it.
  return record(
      "PrPullMainSpec", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" The argument of `pr_pull_main`: per-conflict decisions and the main commit they\n"
          " were made against; a missing decision means merge."),
      object_only,
      field("decisions", &S::decisions,
            " One choice per conflicting file; may be empty. A conflicting file without an\n"
            " entry is merged, so an omitted decision never discards a local edit."),
      field("expected_origin_main", &S::expected_origin_main,
            " The `origin_main_sha` of the pull preview the user decided on. When it differs\n"
            " from the local `origin/main` the pull answers that main advanced instead of\n"
            " merging; none only when the preview had no sha, and the check is skipped."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_codecs.cpp.
namespace veltrix::record {
// From here on each type gets a `Codec` that inherits the compiled one. These specialisations must
// come before code that uses `Codec` for the types, so new ones belong here and not in an
// includer.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrFileStateDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileStateDto> {};
// Keeps includers from instantiating the codec themselves; the one instantiation belongs in
// pr_codecs.cpp. A type added here without its line there shows up as an unresolved symbol at link
// time.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileStateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::WorkingFileDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::WorkingFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::WorkingFileDto>;
// Enums get a codec of their own too, which is what lets `PrFileChangeDto` hold one as an ordinary
// field.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrFileOp> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileOp> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileOp>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrFileChangeDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileChangeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileChangeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrBucketSpec> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrBucketSpec> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrBucketSpec>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrCreateSpec> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrCreateSpec> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrCreateSpec>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrUpdateSpec> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateSpec> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateSpec>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullFileDecisionDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullFileDecisionDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullFileDecisionDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullDecisionDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullDecisionDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullDecisionDto>;
// The outermost type of the pull request's argument. Decoding it also relies on the codecs for the
// decision entry and its enum above, so the three have to be kept together.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrPullMainSpec> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullMainSpec> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullMainSpec>;
}  // namespace veltrix::record
