/*
 * Describes how `origins.yaml` data crosses to the interface in three layers: plain structs that
 * hold values, `record_of` descriptions that give each struct its wire names, and `Codec`
 * specialisations that bind it to a codec compiled elsewhere. The editing path is a loop: a read
 * yields URLs and a hash, a save is judged against that hash, and the outcome carries the hash for
 * the next save. The pull-request rows use the context name as identity. A new record needs a
 * struct, a description, a `Codec` with its extern line, and an instantiation in
 * origins_codecs.cpp.
 */
#pragma once
// The records of the per-context origins files on the wire (module
// `veltrix_lib::ipc::dto::context_sidecars`): one context's file as the editor reads it
// (`ContextOriginsFileDto`), the end of saving it (`SaveContextOriginsOutcome`), the
// overview rows of every context (`ContextOriginsSummaryDto`), the origin picker's
// entries (`KnownOrigin`), a folder's own origin (`FolderOriginDto`), the normalisation
// preview (`NormalizeOriginPreviewDto`) and the two pull-request rows
// (`PrOriginsFileDto`, also read back from the activity log, and `OriginsPrStatusDto`).
// URLs in them are shown to the user, so their producers strip credentials first.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::context_sidecars {

// The fields have to be read together. An existing file without URLs and an absent file both give
// an empty list, and `exists` and `hash` tell them apart. The hash is what a later save presents
// as its expected value, so it must travel with the URLs it was read with.
struct ContextOriginsFileDto {
  // Order is part of the value: the defaulted comparison goes element by element, so a list of A
  // then B differs from B then A even though the same URLs are registered.
  std::vector<std::string> origin_urls;  // in file order
  // The default agrees with the empty `hash`, so a default-constructed record already describes an
  // absent file.
  bool exists = false;
  std::optional<std::string> parse_error;
  std::optional<std::string> hash;  // none exactly when the file does not exist
  friend bool operator==(const ContextOriginsFileDto&, const ContextOriginsFileDto&) = default;
};

// Exactly one alternative holds at a time, so a caller branches on the alternative first and reads
// the payload afterwards. Two refusals sound alike but differ: `DiskConflict` is about the version
// of this context's own file, `Conflict` about a URL that another context owns.
struct SaveContextOriginsOutcome {
  // An empty hash is still a success. A caller that remembers the hash for its next save must take
  // over the empty value too, because a deleted file also reads back without one.
  struct Saved {
    std::optional<std::string> hash;  // none when the file was deleted or stayed absent
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  struct RepoMissing {
    std::string message;
    friend bool operator==(const RepoMissing&, const RepoMissing&) = default;
  };
  // Carries no data, neither the present content nor its hash, so a caller has to read the file
  // again before it can base a new save on the disk's state.
  struct DiskConflict {
    friend bool operator==(const DiskConflict&, const DiskConflict&) = default;
  };
  // Has room for one URL and one owner. If several URLs collide, this answer names a single pair,
  // so solving it does not prove that the next save will pass.
  struct Conflict {
    std::string url;
    std::string owning_context;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  // A list, unlike `Conflict`, so several faults of the same input can be reported in one answer.
  struct Invalid {
    std::vector<std::string> errors;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // The order of the alternatives matters for default construction: a fresh outcome holds `Saved`
  // without a hash, which reads as a successful delete, so a producer must assign the real result.
  // An alternative added here also needs its own `variant` entry in the description below to get a
  // status string.
  std::variant<Saved, RepoMissing, DiskConflict, Conflict, Invalid> value;
  // Compares the held alternative first and its content second. Two `DiskConflict` values are
  // equal, while `DiskConflict` and a `Saved` without a hash differ although neither carries data.
  friend bool operator==(const SaveContextOriginsOutcome&, const SaveContextOriginsOutcome&) = default;
};

// `parse_error` and `collision_with` are separate optionals, and the type allows both, one or
// neither. A reader should test them independently and not treat one as ruling out the other.
struct ContextOriginsSummaryDto {
  std::string context_slug;
  std::string title;
  std::vector<std::string> origin_urls;
  std::optional<std::string> parse_error;
  // Holds one slug, so a context that lost URLs to two owners can show just one of them here.
  std::optional<std::string> collision_with;
  friend bool operator==(const ContextOriginsSummaryDto&, const ContextOriginsSummaryDto&) = default;
};

// The URL and the label are always present as strings; the optional slug is what separates a
// canonical entry from a suggestion. A reader must handle its absence and not take an empty string
// for it.
struct KnownOrigin {
  std::optional<std::string> context_slug;
  std::string origin_url;
  std::string label;
  friend bool operator==(const KnownOrigin&, const KnownOrigin&) = default;
};

// `raw` is for display and `normalized` for matching against registered URLs. Because `raw`
// arrives with its credentials already removed, looking at it cannot reveal that there were some;
// `had_credentials` is the trace that remains.
struct FolderOriginDto {
  std::string raw;
  std::string normalized;
  bool had_credentials = false;
  std::optional<std::string> already_registered_in;
  friend bool operator==(const FolderOriginDto&, const FolderOriginDto&) = default;
};

// The same two findings as in `FolderOriginDto`, without the raw text, which the caller has just
// typed, and without a registration lookup. A preview therefore says nothing about whether another
// context owns the URL.
struct NormalizeOriginPreviewDto {
  std::string normalized;
  bool had_credentials = false;
  friend bool operator==(const NormalizeOriginPreviewDto&, const NormalizeOriginPreviewDto&) = default;
};

// Keyed by the context name. Since the record is also read back from the activity log, its key
// names are a stored format as well as a wire format: renaming one affects entries that were
// logged under the old name.
struct PrOriginsFileDto {
  std::string context;
  std::string last_pushed_sha;
  bool has_pending_update = false;
  friend bool operator==(const PrOriginsFileDto&, const PrOriginsFileDto&) = default;
};

// The flags answer different questions and can both be true: a file may differ from main and still
// be unfit to push. Code that offers the file for publishing has to look at `divergent_from_main`
// and `blocked_invalid` together.
struct OriginsPrStatusDto {
  std::string context;
  // Must agree with `context`: for the context "billing" it is contexts/billing/origins.yaml.
  std::string relative_path;  // contexts/<context>/origins.yaml
  bool divergent_from_main = false;
  // Moves in step with `divergent_from_main`; a producer that sets one without the other breaks
  // the pairing that readers rely on.
  std::optional<RegistryOpDto> operation;  // none when not divergent
  bool blocked_invalid = false;
  // Absence is expressed by the optional and not by the number 0, so test for a value before
  // showing it.
  std::optional<std::uint32_t> in_pr;
  friend bool operator==(const OriginsPrStatusDto&, const OriginsPrStatusDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::context_sidecars

namespace veltrix::record {

// A constrained partial specialisation of `record_of` that matches exactly one type. Keeping
// `Self` a template parameter delays the lambda until the description is used, so a file that just
// includes the header does not build it. The other descriptions follow the same pattern, and their
// constraints name different types, so they cannot become ambiguous.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::ContextOriginsFileDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // Each `field` pairs a wire key with a member pointer. The string fixes the wire name, so
  // renaming the C++ member leaves the wire alone, while changing the string changes the contract
  // with the interface.
  return record(
      "ContextOriginsFileDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
      doc(" One context's `origins.yaml` in its wire shape, the result of the `context_origins`\n"
          " read. When the file is absent the record degrades to empty: `exists` false and no\n"
          " hash. A broken file keeps its hash, so that a save that repairs it passes the\n"
          " optimistic gate, and carries a `parse_error`. Bytes that are not valid UTF-8 may\n"
          " still yield URLs; YAML that does not parse yields an empty list."),
      field("origin_urls", &C::origin_urls,
            " The match-key URLs in authored order; when the bytes are not valid UTF-8 they are\n"
            " still read, by decoding with replacement characters, provided the resulting YAML\n"
            " parses."),
      field("exists", &C::exists, " Whether the file exists on disk."),
      field("parse_error", &C::parse_error, " The encoding or parse error, set even when URLs could still be read."),
      field("hash", &C::hash,
            " `file_hash_for_sync` of the file as read from disk, for the optimistic-save gate:\n"
            " over the normalized text when the bytes are valid UTF-8, over the raw bytes when\n"
            " the encoding is invalid."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::SaveContextOriginsOutcome>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The status text is the entry's name in snake_case: `DiskConflict` becomes "disk_conflict" and
  // `RepoMissing` becomes "repo_missing". Renaming the quoted name therefore changes what the
  // interface has to match. The payload types need `typename` because `S` depends on the template
  // parameter.
  return tagged_union(
      "SaveContextOriginsOutcome", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule, &S::value,
      doc(" The typed outcome of `save_context_origins`."), rename_all(snake_case), tag("status"),
      variant<typename S::Saved>("Saved",
                        " The save landed; it carries the new file's hash, or null when the last URL was\n"
                        " removed and the file was deleted.",
                        field("hash", &S::Saved::hash, " The written file's `file_hash_for_sync`, or null on delete.")),
      variant<typename S::RepoMissing>("RepoMissing", " The data folder is missing or not a git repository.",
                              field("message", &S::RepoMissing::message, " A user-facing explanation.")),
      variant<typename S::DiskConflict>("DiskConflict", " `expected_hash` did not match the disk: a concurrent write."),
      variant<typename S::Conflict>(
          "Conflict",
          " A URL is already registered by another context (a URL belongs to at most one\n"
          " context); names the conflicting URL and its owner.",
          field("url", &S::Conflict::url, " The URL that collides."),
          field("owning_context", &S::Conflict::owning_context, " The context that already registers it.")),
      variant<typename S::Invalid>("Invalid",
                          " Validation rejected the input (an empty URL, embedded credentials, a duplicate\n"
                          " within the file); the messages are ready for display.",
                          field("errors", &S::Invalid::errors, " The validation errors.")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::ContextOriginsSummaryDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  return record("ContextOriginsSummaryDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" One row of `list_context_origins`, a context with its registered origins and, if\n"
                    " this context lost a URL to another context, the owner of that collision. The\n"
                    " success value of `list_context_origins` is a list of these."),
                field("context_slug", &C::context_slug, " The context slug."),
                field("title", &C::title, " The context's `title:` value; the slug when there is none."),
                field("origin_urls", &C::origin_urls, " The raw registered match-key URLs."),
                field("parse_error", &C::parse_error, " A parse error, when this context's `origins.yaml` is broken."),
                field("collision_with", &C::collision_with,
                      " The owning context, when this context lost a URL to a collision."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::KnownOrigin>
inline const auto record_of<Self> = [] {
  using K = Self;
  // `context_slug` stands first here as in the struct, although it is the optional part of the
  // entry.
  return record("KnownOrigin", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" One entry that the origin-URL picker offers: a known `origin` URL, its display\n"
                    " label and, for a canonical URL, the context slug that it belongs to."),
                field("context_slug", &K::context_slug,
                      " The canonical context slug that this URL belongs to; null when the URL comes from\n"
                      " a suggested-repos entry of a workflow type with no canonical match."),
                field("origin_url", &K::origin_url, " The `origin` URL."),
                field("label", &K::label, " The label shown in the picker."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::FolderOriginDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  return record("FolderOriginDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" A folder's `origin`, for the one-click capture of `read_folder_origin`."),
                field("raw", &F::raw,
                      " The `origin` URL as read from the folder's `.git/config`, without embedded\n"
                      " credentials."),
                field("normalized", &F::normalized, " Its normalized match key."),
                field("had_credentials", &F::had_credentials,
                      " Whether the URL as read carries embedded credentials; a save strips them only\n"
                      " when the destination is preserved, and otherwise rejects the input."),
                field("already_registered_in", &F::already_registered_in,
                      " The context that already registers this origin, if any; null otherwise."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::NormalizeOriginPreviewDto>
inline const auto record_of<Self> = [] {
  using N = Self;
  return record("NormalizeOriginPreviewDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" The live normalization preview for the editor's manual-paste input. It is the\n"
                    " plain result of `normalize_origin_preview`, a command without a failure value."),
                field("normalized", &N::normalized, " The normalized match key."),
                field("had_credentials", &N::had_credentials,
                      " Whether the input carries embedded credentials; a save strips them only when the\n"
                      " destination is preserved, and otherwise rejects the input."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::PrOriginsFileDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  // There is no `object_only` here, and a record without it can also be read by position, as the
  // navigation preferences are. The order of the fields is then part of the format: context, hash,
  // flag. Insert a new field at the end and not between them.
  return record("PrOriginsFileDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" One context's origins row on a pull request that ships the file, the twin of the\n"
                    " workflow-type row `PrWorkflowTypeFileDto`, without an `artifact_id` because the\n"
                    " origins file never gets one."),
                field("context", &P::context, " The context folder that the origins file belongs to."),
                field("last_pushed_sha", &P::last_pushed_sha,
                      " The SHA-256 (`file_hash_for_sync`) of the file when it was last pushed to this\n"
                      " pull request's branch."),
                field("has_pending_update", &P::has_pending_update,
                      " Whether the working-tree file has changed since that push."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::OriginsPrStatusDto>
inline const auto record_of<Self> = [] {
  using O = Self;
  // `operation` is a nested type with its own wire form, `RegistryOpDto`, so a change to that type
  // also changes this row.
  return record(
      "OriginsPrStatusDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
      doc(" The pull-request-flow status of one context's `origins.yaml`, the twin of\n"
          " `WorkflowTypePrStatusDto`: a publishable signal beside the artifacts' that feeds the\n"
          " composer's per-context origins rows, because the file never gets an `ArtifactId`."),
      field("context", &O::context, " The context folder that the origins file belongs to."),
      field("relative_path", &O::relative_path, " The `data/`-relative path, `contexts/<context>/origins.yaml`."),
      field("divergent_from_main", &O::divergent_from_main,
            " Whether the working-tree file differs from `origin/main`, ignoring end-of-line\n"
            " differences."),
      field("operation", &O::operation, " The operation that a push would apply; null when the file is not divergent."),
      field("blocked_invalid", &O::blocked_invalid,
            " Whether the file on disk is push-blocked: unreadable (an absent file excepted), not\n"
            " valid UTF-8, holding conflict markers, broken YAML or failing validation, embedded\n"
            " password or token credentials included; false outside a valid repository."),
      field("in_pr", &O::in_pr, " The number of the open pull request that bundles this file; null when none does."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in origins_codecs.cpp.
namespace veltrix::record {
// Routes `Codec` for this type to `CompiledCodec`. The specialisation has to be visible before the
// first use of `Codec` for the type, which is why it sits in the same header as the struct. The
// pairs below repeat the pattern.
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsFileDto> {};
// Promises that the codec is instantiated elsewhere, which spares includers that work. The promise
// is kept by the matching line in origins_codecs.cpp; without it, a program that uses the codec
// fails at link time.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsFileDto>;
// The union gets one codec as a whole. Its nested alternatives have no `Codec` of their own here,
// since they are described inside the union's record.
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::SaveContextOriginsOutcome>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SaveContextOriginsOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SaveContextOriginsOutcome>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsSummaryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsSummaryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsSummaryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::KnownOrigin>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::KnownOrigin> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::KnownOrigin>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::FolderOriginDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::FolderOriginDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::FolderOriginDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::NormalizeOriginPreviewDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::NormalizeOriginPreviewDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::NormalizeOriginPreviewDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::PrOriginsFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrOriginsFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrOriginsFileDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::OriginsPrStatusDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::OriginsPrStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::OriginsPrStatusDto>;
}  // namespace veltrix::record
