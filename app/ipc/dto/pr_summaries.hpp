/*
 * Holds plain value types for followed pull requests, each paired with a `record_of` descriptor
 * that binds JSON keys to members. The summary is the largest: it contains the state, the file
 * rows and the side-file rows, so a change to one of those types changes the summary's JSON as
 * well. The commit, the behind-main counts and the rename pair are not part of it. The `Codec`
 * specializations at the end derive from codecs that are instantiated in a single source file.
 * Nothing here checks values, so whoever fills a record must keep its hashes, flags and counts
 * consistent.
 */
#pragma once
// The pull requests the application follows, on the wire: the summary of one open
// pull request (`PrSummaryDto`) with its state, its artifact-file rows and its
// side-file rows, one commit the clone is behind (`PrCommitDto`), the behind-main
// indicator (`PrBehindMainDto`) and one in-app rename (`RenamePairDto`). Summaries and
// the indicator are read back from the pull-request activity log: unknown keys are
// skipped, and the five side-file fields of a summary may be absent (summaries logged
// before they existed), reading as none or an empty list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/origins.hpp"
#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

// Written "open", "conflict", "ready_to_merge", "merged_pending_pull".
enum class PrStateDto { Open, Conflict, ReadyToMerge, MergedPendingPull };

// Pairs a stored hash with a flag derived from it. If content with hash A was pushed and the file
// is then edited to hash B, the next listing gives true; once B is pushed and recorded, the
// listing after that gives false. The flag takes part in `==`, so two rows for the same file and
// the same push differ when one was taken before the edit.
struct PrFileSummaryDto {
  ArtifactIdDto artifact_id;
  std::string relative_path;
  std::string last_pushed_sha;  // content hash, never a git object id
  // False does not prove that disk and branch agree: it also stands for a file missing on disk and
  // for a row without a stored hash.
  bool has_pending_update = false;  // recomputed from the working tree, never stored
  friend bool operator==(const PrFileSummaryDto&, const PrFileSummaryDto&) = default;
};

// The row of a side file at the data-folder root that a pull request ships.
struct PrRegistryFileDto {
  // The row carries no file name. Which file it describes follows from the `PrSummaryDto` member
  // that holds it, since `registry`, `memory_meta` and `workflow_denylist` share this type.
  std::string last_pushed_sha;
  bool has_pending_update = false;
  friend bool operator==(const PrRegistryFileDto&, const PrRegistryFileDto&) = default;
};

// A new side file takes a member here and a `field` entry in the descriptor below; a member
// without an entry is not described there and so has no key. The entry also needs `defaulted`,
// because summaries already in the activity log lack the new key.
struct PrSummaryDto {
  std::uint32_t number = 0;
  std::string title;
  std::string body;
  PrStateDto state = PrStateDto::Open;
  std::vector<PrFileSummaryDto> files;
  // An empty optional means the pull request does not ship the file, or that the summary was
  // logged before the field existed. A present row with a false flag means the file is shipped and
  // no later change was found, so test for the row before reading its flag.
  std::optional<PrRegistryFileDto> registry;     // categories.yaml
  std::optional<PrRegistryFileDto> memory_meta;  // memory-meta.yaml
  std::vector<context_sidecars::PrWorkflowTypeFileDto> workflow_types;
  std::optional<PrRegistryFileDto> workflow_denylist;  // workflow-type-denylist.yaml
  std::vector<context_sidecars::PrOriginsFileDto> origins;
  std::string branch;
  std::string created_at;  // RFC 3339 UTC
  std::string html_url;
  // Compares member by member, with vectors in order: the same files listed in another order make
  // two summaries unequal.
  friend bool operator==(const PrSummaryDto&, const PrSummaryDto&) = default;
};

// As git prints them: %H, %an, %aI, %s.
struct PrCommitDto {
  // A git object id, unlike the `last_pushed_sha` of the file rows, which hashes content; the two
  // must not be compared with each other.
  std::string sha;
  std::string author;
  // Text order is not time order, because each author's offset is kept: 01:00+02:00 is 23:00 UTC
  // of the day before, earlier than 23:30+00:00 on that day, yet it sorts later as text.
  std::string date;
  std::string summary;
  friend bool operator==(const PrCommitDto&, const PrCommitDto&) = default;
};

// The two counts do not imply each other. Two commits that change only line endings give
// `file_count` 0 and `commit_count` 2, so a zero file count alone does not mean that the clone is
// up to date.
struct PrBehindMainDto {
  std::uint32_t file_count = 0;  // line-ending-only differences not counted
  std::uint32_t commit_count = 0;
  friend bool operator==(const PrBehindMainDto&, const PrBehindMainDto&) = default;
};

// Identities, not paths: the old path no longer exists.
struct RenamePairDto {
  ArtifactIdDto old_id;
  ArtifactIdDto new_id;
  friend bool operator==(const RenamePairDto&, const RenamePairDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

// The constraint selects this initializer for exactly one type, and the lambda is called at once
// to build the descriptor. Because it stays a template, the initializer is instantiated only where
// the descriptor is used, not in every includer. The descriptors below follow the same pattern.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrStateDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The JSON text comes from the quoted names through `rename_all`, so "ReadyToMerge" is written
  // "ready_to_merge". Changing a quoted name changes the wire form and the form that logged
  // summaries are read by; reordering the enumerators does not. The language does not tie this
  // list to the enum, so a new state must be added in both places.
  return closed_set(
      "PrStateDto", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" The four-state classification that colours the pull-request page and the rows of\n My PRs."),
      rename_all(snake_case),
      unit("Open", S::Open, " Neither in conflict nor merged and waiting for a pull: the default."),
      unit("Conflict", S::Conflict, " Open, and the hosting service reports that it cannot merge cleanly."),
      unit("ReadyToMerge", S::ReadyToMerge, " Open, merges cleanly and has an approving review."),
      unit("MergedPendingPull", S::MergedPendingPull,
           " Merged, and its merge has not yet been pulled into the clone."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrFileSummaryDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("PrFileSummaryDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file of a summary's `files`: the service's per-file view plus the per-file\n"
                    " flow state. The last pushed commit is written on every push; the pending-update\n"
                    " flag is recomputed on every listing and never stored."),
                field("artifact_id", &F::artifact_id, " The artifact the file belongs to."),
                field("relative_path", &F::relative_path, " The file's path relative to the data folder."),
                field("last_pushed_sha", &F::last_pushed_sha,
                      " The content hash of the content last pushed to the pull-request branch."),
                field("has_pending_update", &F::has_pending_update,
                      " Whether the working-tree file's content hash differs from `last_pushed_sha`;\n"
                      " false when the file is missing on disk or no hash is stored."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrRegistryFileDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("PrRegistryFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The row of a pull request that ships `categories.yaml`, the registry's parallel of\n"
                    " the file summary, without an artifact identity."),
                field("last_pushed_sha", &R::last_pushed_sha,
                      " The content hash of the file the last time it was pushed to the branch."),
                field("has_pending_update", &R::has_pending_update,
                      " Whether the working-tree file has changed since that push."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrSummaryDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // `defaulted` marks the five keys that older log entries may lack. The other eight carry no such
  // mark, so removing or renaming one affects the reading of summaries already logged.
  return record(
      "PrSummaryDto", veltrix_lib::ipc::dto::pr::kPrModule,
      doc(" One open pull request: the elements of `pr_list_mine` and the payload that create,\n"
          " update and close answer with. Every new path-only file needs a field here."),
      field("number", &S::number, " The pull request's number on the hosting service."),
      field("title", &S::title, " Its title."), field("body", &S::body, " Its description."),
      field("state", &S::state, " The four-state classification."),
      field("files", &S::files, " The artifact files the pull request touches."),
      field("registry", &S::registry, " The row of `categories.yaml` when the pull request ships it.",
            defaulted),
      field("memory_meta", &S::memory_meta, " The row of `memory-meta.yaml` when the pull request ships it.",
            defaulted),
      field("workflow_types", &S::workflow_types,
            " One row per context whose `workflow-type.json` the pull request ships.", defaulted),
      field("workflow_denylist", &S::workflow_denylist,
            " The row of `workflow-type-denylist.yaml` when the pull request ships it.", defaulted),
      field("origins", &S::origins, " One row per context whose `origins.yaml` the pull request ships.",
            defaulted),
      field("branch", &S::branch, " The pull request's head branch on the remote."),
      field("created_at", &S::created_at, " When the pull request was created (RFC 3339, UTC)."),
      field("html_url", &S::html_url, " The pull request's web address on the hosting service."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrCommitDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("PrCommitDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One commit of origin's main that the local HEAD is behind, listed by the pull\n preview."),
                field("sha", &C::sha, " The full commit id."), field("author", &C::author, " The author's name."),
                field("date", &C::date, " The author date in strict ISO 8601, with the author's offset."),
                field("summary", &C::summary, " The subject line."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::PrBehindMainDto>
inline const auto record_of<Self> = [] {
  using B = Self;
  return record("PrBehindMainDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The cached behind-main indicator: files changed on origin's main since the last\n"
                    " pull (line-ending noise filtered) and the commit count."),
                field("file_count", &B::file_count,
                      " The number of files `origin/main` changed since the last pull."),
                field("commit_count", &B::commit_count,
                      " The number of commits by which the local `HEAD` is behind `origin/main`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::RenamePairDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // Both members have the same type, so the compiler would accept the two pointers swapped, and
  // the rename would then run backwards on the wire.
  return record("RenamePairDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One rename inside the application, shown as a single rename row: old and new\n"
                    " artifact identities (identities, not paths)."),
                field("old_id", &R::old_id, " The identity the rename moved from; the file no longer exists."),
                field("new_id", &R::new_id, " The identity the rename moved to; the live file."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_summaries_codecs.cpp.
namespace veltrix::record {
// An explicit specialization must be declared before any use that would instantiate the general
// `Codec` for the same type. Keeping it in the header that defines the type lets every includer
// see the same choice.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrStateDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrStateDto> {};
// Stops includers from implicitly instantiating the codec's non-inline members; they link to the
// one explicit instantiation instead. Without a matching `template struct` line in the codecs
// source file, a use of those members fails at link time.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrStateDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrFileSummaryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileSummaryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileSummaryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrRegistryFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::PrRegistryFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRegistryFileDto>;
// Stands after the specializations for the state, file and registry rows that a summary contains,
// so those are already declared if this codec's base needs them.
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrSummaryDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrSummaryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrSummaryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrCommitDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrCommitDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrCommitDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::PrBehindMainDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::PrBehindMainDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrBehindMainDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::RenamePairDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::RenamePairDto> {};
// Seven types have a specialization and an extern declaration here, and the same seven are
// instantiated in the codecs source file; a type added to or removed from one list must change in
// the other.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RenamePairDto>;
}  // namespace veltrix::record
