/*
 * Moves the state of the root side files and the per-machine flags between the C++ side and the
 * interface. The three editable files share one cycle: a read returns the content with a hash, a
 * save is checked against that hash, and its outcome either gives the next hash or says why
 * nothing was written. A separate status record tells how a file stands against `origin/main`.
 * Each struct is plain data and enforces none of its rules; the code that fills it must keep them.
 * The `record_of` specialisations fix the wire names, and the `Codec` specialisations at the end
 * connect each type to its compiled codec.
 */
#pragma once
// Records of the side files at the data-folder root. `CategoryEntryDto`: one
// category definition of the categories registry, written in the registry's answer
// and read, as a list, from the `entries` argument of `save_categories_registry`;
// `MemoryMetaEntryDto` likewise for memory-meta.yaml and `save_memory_meta`.
// Decoding checks shapes only; the files' own rules are the saves' business.
// `CategoriesDto` and `MemoryMetaDto`: the raw state of each file as read;
// `SaveCategoriesOutcome` and `SaveMemoryMetaOutcome`: the ends of a guarded save;
// `RegistryOpDto`: the operation a push of a divergent side file applies;
// `CategoriesRegistryStatusDto`: the pull-request status of a root side file.
// `WorkflowDenylistDto` and `SaveWorkflowDenylistOutcome`: the read and the save of
// `workflow-type-denylist.yaml`, on the model of the categories registry.
// `IntegrationFlagsDto` and `OwnershipNoticeDto`: the per-machine records read from the
// flags file `integration-flags.json` of the profile folder.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::root_sidecars {

// Written by hand to match the namespace above and passed to each record below, so renaming the
// namespace means changing this string too.
inline constexpr const char* kRootSidecarsModule = "veltrix_lib::ipc::dto::root_sidecars";

// The pair (`kind`, `key`) is the identity: the key "notes" under content and "notes" under prompt
// are two categories. Nothing in the struct checks this, so a list with a repeated pair can still
// be decoded and it is the save that must deal with it.
struct CategoryEntryDto {
  ArtifactKindDto kind = ArtifactKindDto::Content;
  std::string key;  // kebab-case, unique within its kind
  std::string label;
  // Absence is the empty string here, not an optional, so a reader has one case to test and never
  // meets a null.
  std::string description;  // empty for none
  bool draft = false;
  friend bool operator==(const CategoryEntryDto&, const CategoryEntryDto&) = default;
};

// Three states are possible. An absent file has `exists` false, no hash and no entries. A broken
// file has `exists` true, a hash, a parse error and no entries. A readable file has `exists` true,
// a hash and no parse error, and its entries may still be empty. Empty `entries` alone therefore
// does not tell which state holds.
struct CategoriesDto {
  std::vector<CategoryEntryDto> entries;  // kind by kind, file order within a kind
  bool exists = false;
  // Test this before reading `entries` as the true content; otherwise a file with merge markers
  // looks like a registry without categories.
  std::optional<std::string> parse_error;
  std::optional<std::string> hash;  // none exactly when the file does not exist
  friend bool operator==(const CategoriesDto&, const CategoriesDto&) = default;
};

// The pair (`context`, `subpath`) is the identity. ("global", "") names the root memory of the
// global context and ("global", "a/b") a memory below it, so an empty `subpath` is a real value
// and not a missing one.
struct MemoryMetaEntryDto {
  std::string context;  // "global" or a context slug
  std::string subpath;  // empty for the context's root memory
  // Here absence is an empty optional, unlike `CategoryEntryDto::description`. An optional that
  // holds an empty string is a different value and compares unequal to none.
  std::optional<std::string> category;
  bool featured = false;
  bool draft = false;
  friend bool operator==(const MemoryMetaEntryDto&, const MemoryMetaEntryDto&) = default;
};

// Follows the same three states as `CategoriesDto`. Equality compares the entries position by
// position, so two files with the same rows in another order give unequal records.
struct MemoryMetaDto {
  std::vector<MemoryMetaEntryDto> entries;  // in file order
  bool exists = false;
  std::optional<std::string> parse_error;
  // None when the file does not exist; a broken file still has a hash, so its presence says
  // nothing about whether the entries could be read.
  std::optional<std::string> hash;
  friend bool operator==(const MemoryMetaDto&, const MemoryMetaDto&) = default;
};

// The ends of a guarded save that the user acts on; other failures are error texts.
struct SaveCategoriesOutcome {
  // The new hash lets saves be chained. A read gives H1, a save that expects H1 writes the file
  // and returns H2, and the next save must expect H2. Sending H1 again after the content has
  // changed ends in `DiskConflict`.
  struct Saved {
    std::string hash;
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  // Carries no hash of the file now on disk, so the caller cannot simply retry with a new token:
  // it has to read again, and so sees the other change before writing over it.
  struct DiskConflict {
    friend bool operator==(const DiskConflict&, const DiskConflict&) = default;
  };
  // The only end with a text, because several preconditions lead to it and the tag alone does not
  // tell which one failed.
  struct RepoMissing {
    std::string message;
    friend bool operator==(const RepoMissing&, const RepoMissing&) = default;
  };
  // `Saved` comes first, so a default-constructed outcome is a `Saved` with an empty hash. Code
  // that produces an outcome must assign `value` on each path, or a save that did nothing reads as
  // a success.
  std::variant<Saved, DiskConflict, RepoMissing> value;
  friend bool operator==(const SaveCategoriesOutcome&, const SaveCategoriesOutcome&) = default;
};

// Has the same shape as `SaveCategoriesOutcome`, but its nested types are distinct: a `Saved` of
// one cannot be assigned to the other. A change to the shared shape has to be made in all three
// save outcomes.
struct SaveMemoryMetaOutcome {
  struct Saved {
    std::string hash;
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  struct DiskConflict {
    friend bool operator==(const DiskConflict&, const DiskConflict&) = default;
  };
  struct RepoMissing {
    std::string message;
    friend bool operator==(const RepoMissing&, const RepoMissing&) = default;
  };
  // The alternatives stand in the same order as in the other save outcomes, so `index()` has the
  // same meaning in each: 0 saved, 1 conflict, 2 missing repository.
  std::variant<Saved, DiskConflict, RepoMissing> value;
  friend bool operator==(const SaveMemoryMetaOutcome&, const SaveMemoryMetaOutcome&) = default;
};

// The push-time git operation that a divergent side file maps to.
enum class RegistryOpDto {
  // The side that holds the file picks the case. There is no enumerator for equal files; that
  // state is an empty optional in `CategoriesRegistryStatusDto::operation`.
  Create,  // the file exists locally but not on `origin/main`
  Update,  // it exists on both sides and differs
  Delete,  // it exists on `origin/main` but is gone locally
};

// For example, `{true, Update, false, 42}` is a valid file that differs from `origin/main` and is
// already carried by pull request 42. The default value is a file with nothing to push, no block
// and no pull request.
struct CategoriesRegistryStatusDto {
  bool divergent_from_main = false;
  // Goes together with `divergent_from_main`: set when that is true, none when it is false. The
  // struct does not tie the two, so whoever fills it must set both from the same comparison.
  std::optional<RegistryOpDto> operation;  // none when not divergent
  // Independent of `operation`: a file can differ from main and be broken as well. The operation
  // then still names what a push would apply, while this flag says that the push is blocked.
  bool blocked_invalid = false;
  // An optional instead of a zero for "no pull request", so readers test for presence and not for
  // a special number.
  std::optional<std::uint32_t> in_pr;
  friend bool operator==(const CategoriesRegistryStatusDto&, const CategoriesRegistryStatusDto&) = default;
};

// Has the three states of `CategoriesDto`, with `blocked` in place of the entries: absent, broken
// with a parse error, or readable.
struct WorkflowDenylistDto {
  // A file that lists beta, alpha, beta arrives here as alpha, beta. Because the order is fixed
  // and repeats are gone, comparing two vectors compares the sets of slugs. Two files can thus
  // agree here while their hashes differ.
  std::vector<std::string> blocked;  // byte order, no repeats
  bool exists = false;
  std::optional<std::string> parse_error;
  // This, and not a comparison of `blocked`, is what a save is checked against, since it also
  // changes when only the order of the slugs in the file does.
  std::optional<std::string> hash;  // none exactly when the file does not exist
  friend bool operator==(const WorkflowDenylistDto&, const WorkflowDenylistDto&) = default;
};

// Repeats the ends of the other two guarded saves for the denylist, so the interface can handle
// all three with the same branches on `status`.
struct SaveWorkflowDenylistOutcome {
  struct Saved {
    std::string hash;
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  // An empty alternative is still a separate state: the variant's index marks the conflict, and
  // two conflicts always compare equal.
  struct DiskConflict {
    friend bool operator==(const DiskConflict&, const DiskConflict&) = default;
  };
  struct RepoMissing {
    std::string message;
    friend bool operator==(const RepoMissing&, const RepoMissing&) = default;
  };
  std::variant<Saved, DiskConflict, RepoMissing> value;
  friend bool operator==(const SaveWorkflowDenylistOutcome&, const SaveWorkflowDenylistOutcome&) = default;
};

// The default of true agrees with how a missing or broken flags file reads, so a
// default-constructed value is already the right answer for that case. Changing one means changing
// the other.
struct IntegrationFlagsDto {
  bool corvane_integration = true;
  friend bool operator==(const IntegrationFlagsDto&, const IntegrationFlagsDto&) = default;
};

// The default is a notice that was not accepted and has nothing to report: it is shown, without
// the note on removed memories.
struct OwnershipNoticeDto {
  bool seen = false;
  std::uint32_t removed_link_memories = 0;
  friend bool operator==(const OwnershipNoticeDto&, const OwnershipNoticeDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::root_sidecars

namespace veltrix::record {

// The type is deduced from what the lambda returns, and the lambda is there to give `Self` a short
// alias for the member pointers.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // The texts are arguments of the record, not comments, so editing one changes the description
  // itself. Adjacent literals are joined without a break, hence the explicit \n at each line end.
  // `kind` and `key` must both stay on the wire: the save finds the extra keys of the previous
  // entry by that pair, and a row sent under a changed key would no longer match its old entry.
  return record("CategoryEntryDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" One row of `categories.yaml` — a category definition of one kind. Extra\n"
                    " keys of the file's entry never cross the wire: the save puts them back\n"
                    " from the previous file by (`kind`, `key`)."),
                field("kind", &C::kind, " The artifact kind the category belongs to (any of the eight)."),
                field("key", &C::key, " Immutable kebab-case identifier, unique within its kind."),
                field("label", &C::label, " Human-readable display name."),
                field("description", &C::description,
                      " Optional one-line description; the empty string means none. Never null."),
                field("draft", &C::draft,
                      " Whether this category is a draft: the dashboard hides its section and its\n"
                      " artifacts unless \"Show drafts\" is on."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::CategoriesDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // The order of `entries` is not the order of the file. If the file lists prompt p1 before
  // content c1 and c2, the list is c1, c2, p1, so an index into it must not be used as a position
  // in the file.
  return record("CategoriesDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" The `categories_registry` result — the raw state of `<data root>/categories.yaml`.\n"
                    " A broken file degrades to empty entries plus the parse error; the app never\n"
                    " fails on it."),
                field("entries", &C::entries,
                      " Every category definition, flattened across the eight kinds: all content\n"
                      " categories first, then prompt, flow, context, skill, command, agent and\n"
                      " memory, whatever the order of the kinds in the file; within a kind, in file\n"
                      " order. Empty when the file is absent or broken."),
                field("exists", &C::exists, " Whether the registry file exists on disk."),
                field("parse_error", &C::parse_error,
                      " The parse failure, present only when the file exists but is broken (merge\n"
                      " markers, invalid YAML); `entries` is then empty."),
                field("hash", &C::hash,
                      " The normalized content hash of the file on disk; null when the file does not\n"
                      " exist. It is the optimistic-concurrency token of `save_categories_registry`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::MemoryMetaEntryDto>
inline const auto record_of<Self> = [] {
  using M = Self;
  // `context` and `subpath` do the work that `kind` and `key` do for a category: the save matches
  // a row to its previous entry by them, so a memory sent under another `subpath` does not find
  // the extra keys of the old one. `draft` also reaches further here, since it stops deployment
  // and not only display.
  return record("MemoryMetaEntryDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" One memory's metadata row, keyed by the memory's identity (`context`,\n"
                    " `subpath`). Extra keys of the file's entry never cross the wire: the save puts\n"
                    " them back by that identity."),
                field("context", &M::context, " The memory's context folder name: `global` or a context slug."),
                field("subpath", &M::subpath,
                      " The sub-path under `memories/`; the empty string names the root memory of the\n"
                      " context."),
                field("category", &M::category, " The dashboard category key; null for none."),
                field("featured", &M::featured, " Whether the memory is featured (the dashboard's star)."),
                field("draft", &M::draft,
                      " Whether the memory is a draft, hidden on the dashboard until \"Show drafts\" is\n"
                      " on, and never deployed."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::MemoryMetaDto>
inline const auto record_of<Self> = [] {
  using M = Self;
  // Unlike the categories, the rows keep the order of the file, since there are no kinds to group
  // them by. Consumers must accept a row with no category and both flags false, because a
  // hand-written one is passed on.
  return record("MemoryMetaDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" The `memory_meta` result — the raw state of `<data root>/memory-meta.yaml`,\n"
                    " with the three shapes of `CategoriesDto`: a broken file degrades to empty\n"
                    " entries plus the parse error."),
                field("entries", &M::entries,
                      " Every memory's metadata entry, in file order. The app never writes an entry\n"
                      " that carries nothing; one written into the file by hand is passed on as read."),
                field("exists", &M::exists, " Whether the side file exists on disk."),
                field("parse_error", &M::parse_error,
                      " The parse failure, present only when the file exists but is broken (merge\n"
                      " markers, invalid YAML); `entries` is then empty."),
                field("hash", &M::hash,
                      " The normalized content hash of the file on disk; null when the file does not\n"
                      " exist. It is the optimistic-concurrency token of `save_memory_meta`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::SaveCategoriesOutcome>
inline const auto record_of<Self> = [] {
  using S = Self;
  // The tag is named `status` and takes the values "saved", "disk_conflict" and "repo_missing",
  // derived from the variant names by the snake-case rule. Renaming a variant string here
  // therefore changes what the interface must match on.
  return tagged_union(
      "SaveCategoriesOutcome", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule, &S::value,
      doc(" The `save_categories_registry` result."), rename_all(snake_case), tag("status"),
      variant<typename S::Saved>("Saved", " The registry was written in its canonical form.",
                        field("hash", &S::Saved::hash,
                              " The content hash of the written file: the `expectedHash` of a follow-up\n"
                              " save made without reading again.")),
      variant<typename S::DiskConflict>("DiskConflict",
                               " The file on disk no longer matches the expected hash (another surface of\n"
                               " the interface, an external edit, a pull); nothing was written. The caller\n"
                               " reads the registry again and re-applies its change."),
      variant<typename S::RepoMissing>("RepoMissing",
                              " The data repo precondition failed (no folder bound, root missing, or `.git`\n"
                              " absent); nothing was written. The same guard as the artifact `save`.",
                              field("message", &S::RepoMissing::message,
                                    " A human-readable explanation (which precondition failed).")));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::SaveMemoryMetaOutcome>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Uses the same tag, variant names and field names as the categories outcome. Keep them in step,
  // or code that reads both outcomes alike stops working for one of them.
  return tagged_union(
      "SaveMemoryMetaOutcome", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule, &S::value,
      doc(" The `save_memory_meta` result, the twin of `SaveCategoriesOutcome`."), rename_all(snake_case),
      tag("status"),
      variant<typename S::Saved>("Saved", " The side file was written in its canonical form.",
                        field("hash", &S::Saved::hash,
                              " The content hash of the written file: the `expectedHash` of a follow-up\n"
                              " save made without reading again.")),
      variant<typename S::DiskConflict>("DiskConflict",
                               " The file on disk no longer matches the expected hash (another surface of\n"
                               " the interface, an external edit, a pull); nothing was written. The caller\n"
                               " reads the side file again and re-applies its change."),
      variant<typename S::RepoMissing>("RepoMissing",
                              " The data repo precondition failed (no folder bound, root missing, or `.git`\n"
                              " absent); nothing was written. The same guard as the artifact `save`.",
                              field("message", &S::RepoMissing::message,
                                    " A human-readable explanation (which precondition failed).")));
}();

// Needs no lambda, because `Self` is already short enough to name the enumerators. The values are
// written as "create", "update" and "delete".
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto>
inline const auto record_of<Self> = closed_set(
    "RegistryOpDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
    doc(" The push-time git operation that a divergent side file maps to."), rename_all(snake_case),
    unit("Create", Self::Create,
         " The file exists locally but not on `origin/main`."),
    unit("Update", Self::Update,
         " The file exists on both sides and diverges."),
    unit("Delete", Self::Delete,
         " The file exists on `origin/main` but is gone locally."));

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto>
inline const auto record_of<Self> = [] {
  using C = Self;
  // Three status commands return this record, so a new or renamed field reaches the
  // memory-metadata file and the denylist as well as the registry its name mentions.
  return record(
      "CategoriesRegistryStatusDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
      doc(" The `categories_registry_status` result, the registry's parallel publishable signal.\n"
          " The registry is not an artifact and never has an `ArtifactId`; this record feeds the\n"
          " composer's dedicated registry row and the pull-request badges without touching\n"
          " `list_publishable_ids` or `build_pr_files`. The same record is the success value of\n"
          " `memory_meta_status` and `workflow_denylist_status`, which report the memory-metadata\n"
          " file and the workflow-type denylist in the same four facts."),
      field("divergent_from_main", &C::divergent_from_main,
            " Whether the working-tree registry diverges from `origin/main`; line-ending\n"
            " differences do not count, as in every divergence test."),
      field("operation", &C::operation, " The operation a push would apply; null when not divergent."),
      field("blocked_invalid", &C::blocked_invalid,
            " Whether the on-disk registry is push-blocked: conflict markers, a strict-parse\n"
            " failure, or validation errors."),
      field("in_pr", &C::in_pr, " The number of the open pull request that already carries the registry, if any."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::WorkflowDenylistDto>
inline const auto record_of<Self> = [] {
  using W = Self;
  // The wire list is already sorted and free of repeats, so the interface can show or compare it
  // as it comes. It must not infer the layout of the file from it.
  return record("WorkflowDenylistDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
                doc(" The `workflow_denylist` result — the raw state of\n"
                    " `<data root>/workflow-type-denylist.yaml`. A broken file degrades to an empty list\n"
                    " and a `parse_error`: reading never fails because the file's content is broken."),
                field("blocked", &W::blocked,
                      " The blocked context slugs, already canonical: sorted in ascending byte order and\n"
                      " free of duplicates, whatever order and repetitions the file holds. Empty when\n"
                      " the file is absent or broken."),
                field("exists", &W::exists, " Whether the denylist file exists on disk."),
                field("parse_error", &W::parse_error,
                      " The parse failure, present only when the file exists but is broken (merge\n"
                      " markers, invalid YAML); `blocked` is then empty."),
                field("hash", &W::hash,
                      " The content hash of the file as it lies on disk; null when the file does not\n"
                      " exist. It is the optimistic-concurrency token of `save_workflow_denylist`."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Tag and variant names match the other two save outcomes; only the descriptions are worded
  // differently. The alternatives are described inside the union and have no `record_of` of their
  // own.
  return tagged_union(
      "SaveWorkflowDenylistOutcome", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule, &S::value,
      doc(" The result of the `save_workflow_denylist` command, the twin of `SaveCategoriesOutcome`."),
      rename_all(snake_case), tag("status"),
      variant<typename S::Saved>("Saved",
                        " The canonical denylist was written; the new content hash is the `expected_hash`\n"
                        " for a follow-up save without a re-read.",
                        field("hash", &S::Saved::hash, " The written file's `file_hash_for_sync`.")),
      variant<typename S::DiskConflict>("DiskConflict",
                               " The on-disk file no longer matches `expected_hash` (a concurrent write from\n"
                               " another surface, an external edit or a pull); nothing was written; the\n"
                               " caller fetches the denylist again and re-applies its change."),
      variant<typename S::RepoMissing>("RepoMissing",
                              " The data repository precondition failed (no folder bound, root missing, or\n"
                              " `.git` absent); nothing was written; the same guard as the `save` command's.",
                              field("message", &S::RepoMissing::message,
                                    " A human-readable explanation of which precondition failed.")));
}();

// The wire name is the literal "corvane_integration". The member pointer only says where the value
// is stored, so renaming the C++ member leaves the wire name as it is.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto>
inline const auto record_of<Self> = record(
    "IntegrationFlagsDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
    doc(" The per-machine integration flags, as the overflow-menu switch reads them. The\n"
        " integration is on by default: a missing or broken flags file reads as enabled."),
    field("corvane_integration", &Self::corvane_integration,
          " Whether this machine publishes the workflow-types aggregate for Corvane, serves\n"
          " Corvane's handshakes, and shows the workflow-type surfaces of the interface."));

// The two fields are read together: `removed_link_memories` matters only while `seen` is false,
// and a count of 0 then means the notice is shown without its extra note.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto>
inline const auto record_of<Self> = record(
    "OwnershipNoticeDto", veltrix_lib::ipc::dto::root_sidecars::kRootSidecarsModule,
    doc(" The profile's ownership notice: shown until accepted; nothing is distributed to\n"
        " sync targets before that."),
    field("seen", &Self::seen,
          " Whether this profile accepted the notice."),
    field("removed_link_memories", &Self::removed_link_memories,
          " The number of link-only memories that the migration removed from VelData while the\n"
          " notice was not accepted; the notice adds a note with this count when it is not zero."));

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in root_sidecars_codecs.cpp.
namespace veltrix::record {
// A full specialisation has to be declared before anything instantiates `Codec` for the type, so
// it sits in the header that defines the type and each includer sees it.
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto> {};
// Declares that the instantiation exists elsewhere. Without a matching explicit instantiation,
// code that uses a non-inline member compiles but fails to link.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::CategoriesDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaEntryDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaEntryDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaEntryDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaDto>;
// One codec covers the whole outcome. `Saved`, `DiskConflict` and `RepoMissing` get none here, as
// they are described as parts of the union.
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::SaveCategoriesOutcome>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveCategoriesOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveCategoriesOutcome>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::SaveMemoryMetaOutcome>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveMemoryMetaOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveMemoryMetaOutcome>;
// Listed separately although the status record holds it as an optional: an enum with its own
// `record_of` gets its own codec like the structs.
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::WorkflowDenylistDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::WorkflowDenylistDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::WorkflowDenylistDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome>;
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto>;
// The last of the twelve pairs. A further record type needs the same two declarations here,
// besides its `record_of` above and its instantiation in root_sidecars_codecs.cpp.
template <>
struct Codec<veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto>;
}  // namespace veltrix::record
