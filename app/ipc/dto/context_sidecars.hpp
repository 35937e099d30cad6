/*
 * Defines plain value records for a context's workflow-type file and describes each one for the
 * record library. A struct holds the data, its `record_of` descriptor fixes the keys and their
 * order, and its `Codec` hands the work to a codec compiled elsewhere. The editor loads a
 * `WorkflowTypeFileDto` and sends back the smaller `WorkflowTypeUpdate`, both built on the same
 * row type. The remaining records report state and leave rules between their fields to the code
 * that fills them.
 */
#pragma once
// Records of the per-context side files on the wire. `WorkflowTypeUpdate`: the `patch`
// argument of `update_workflow_type`, the editable fields of a context's
// `workflow-type.json`, with its rows `SuggestedRepoDto`. Unlike the file itself, the
// patch requires every key but `default_base`, takes a repeated key's last value (the
// command arguments' reading) and is also read by position: three elements for the
// patch, four for a row (`default_base` present, possibly null).
// `WorkflowTypeFileDto`: the file whole, for the editor; `WorkflowTypeStatusDto`: the
// state of one context's file; `PrWorkflowTypeFileDto` and `WorkflowTypePrStatusDto`:
// the file's rows in the pull-request flow. Every field is always written, null for
// none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/dto/root_sidecars.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::context_sidecars {

// Passed to every descriptor below as the module of its record; it repeats the namespace path, so
// the two should change together.
inline constexpr const char* kContextSidecarsModule = "veltrix_lib::ipc::dto::context_sidecars";

using root_sidecars::RegistryOpDto;

// Shared by the inbound patch and the outbound file, so a change to a key or a type here alters
// both directions at once.
struct SuggestedRepoDto {
  std::string name;
  std::string origin_url;
  bool required = false;
  // An absent key and a null both read as no value, and no value is written as null. An empty
  // string is a different, present value.
  std::optional<std::string> default_base;
  friend bool operator==(const SuggestedRepoDto&, const SuggestedRepoDto&) = default;
};

// Has no place for the schema version, the id or the version, so a patch cannot change them; the
// code that applies it must take them from the file on disk.
struct WorkflowTypeUpdate {
  std::string name;
  std::string description;
  std::vector<SuggestedRepoDto> suggested_repos;  // replaces the old table whole
  // Compares member by member, and the rows in sequence: the same repositories in another order
  // make two patches unequal.
  friend bool operator==(const WorkflowTypeUpdate&, const WorkflowTypeUpdate&) = default;
};

struct WorkflowTypeFileDto {
  // The 1 is only the value of a default-built record. Code that loads a file must copy the
  // declared number, or the editor would show 1 for a file that says something else.
  std::uint32_t schema_version = 1;
  std::string id;
  std::string name;
  std::string description;
  // Kept optional so that a file without a version differs from one that declares 0.
  std::optional<std::uint32_t> version;
  std::vector<SuggestedRepoDto> suggested_repos;  // in file order
  friend bool operator==(const WorkflowTypeFileDto&, const WorkflowTypeFileDto&) = default;
};

// The flags describe three situations: no file (`exists` and `valid` false), a broken or
// unsupported file (only `exists` true), and a usable one (both true, `id` set). The type does not
// enforce this, so whoever fills it must keep the flags and `id` in step.
struct WorkflowTypeStatusDto {
  bool exists = false;
  bool valid = false;
  std::optional<std::string> id;  // only when valid
  std::string path;               // absolute, also when the file does not exist
  // Independent of the file's state: a context can be blocked whether or not it has a file.
  bool blocked_by_policy = false;
  friend bool operator==(const WorkflowTypeStatusDto&, const WorkflowTypeStatusDto&) = default;
};

// Measures the file against its last push, not against the main branch. Right after a push
// `has_pending_update` is false although the file may still differ from main; a later edit makes
// it true.
struct PrWorkflowTypeFileDto {
  std::string context;
  // A snapshot from the time of the push. Refreshing it without pushing would hide a pending
  // change.
  std::string last_pushed_sha;
  bool has_pending_update = false;
  friend bool operator==(const PrWorkflowTypeFileDto&, const PrWorkflowTypeFileDto&) = default;
};

// Measures the file against `origin/main`, so `divergent_from_main` and `in_pr` can both be set: a
// file pushed to an open pull request still differs from main until that is merged.
struct WorkflowTypePrStatusDto {
  std::string context;
  // Follows from `context`: for `api` it is `contexts/api/workflow-type.json`. The two are stored
  // separately, so they must be filled from the same slug.
  std::string relative_path;  // contexts/<context>/workflow-type.json
  bool divergent_from_main = false;
  std::optional<RegistryOpDto> operation;  // none when not divergent
  // Can be true while `divergent_from_main` is false, since a locally broken file is reported in
  // its own right. Test it separately before offering a push.
  bool blocked_invalid = false;
  // Holds the pull request's number, with no value when there is none, so no number has to serve
  // as a marker.
  std::optional<std::uint32_t> in_pr;
  friend bool operator==(const WorkflowTypePrStatusDto&, const WorkflowTypePrStatusDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::context_sidecars

namespace veltrix::record {

// The constraint selects this definition for exactly one type, and `inline` lets all including
// files share one descriptor object. The lambda runs at once, so the variable holds the finished
// descriptor and not a function.
template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  // The order of the fields is part of the wire form, because a row may arrive as an array: name,
  // origin URL, required, default base. Swapping the first two lines would still accept such an
  // array, both being strings, but would exchange their values.
  return record("SuggestedRepoDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" One row of a workflow type's suggested-repos table."),
                field("name", &R::name,
                      " The repository's short name; also the candidate context slug when the\n"
                      " repository is resolved to a context automatically."),
                field("origin_url", &R::origin_url, " The repository's `origin` URL."),
                field("required", &R::required,
                      " True when the workflow requires the repository, false when it only suggests it."),
                field("default_base", &R::default_base, " The default base ref to branch from; null when unset."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate>
inline const auto record_of<Self> = [] {
  using U = Self;
  // By position the patch is name, description, rows. The descriptor states shapes only: the rule
  // that a trimmed name must be non-empty appears here as documentation, so a name of blanks still
  // fits the string field and has to be refused by the code that applies the patch.
  return record("WorkflowTypeUpdate", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" The workflow-type editor's patch, the `update_workflow_type` argument: only the\n"
                    " editable fields. The identity and version fields (`schema_version`, `id`,\n"
                    " `version`) are read from the existing file, never from the patch."),
                field("name", &U::name, " The new display name; must be non-empty after trimming."),
                field("description", &U::description, " The new description; may be empty."),
                field("suggested_repos", &U::suggested_repos,
                      " The new suggested-repos table, replacing the old one whole."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeFileDto>
inline const auto record_of<Self> = [] {
  using F = Self;
  // No renaming rule is given, so the quoted names are the JSON keys exactly as written. Renaming
  // a C++ member leaves the wire form alone; changing a quoted name changes it. The texts beside
  // them go into the described type, so they are read by users of the bindings too.
  return record("WorkflowTypeFileDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" The full editable contents of a context's `workflow-type.json`, as the visual editor\n"
                    " loads it: the editable fields (`name`, `description`, `suggested_repos`) plus the\n"
                    " identity and version fields that the editor shows read-only and that a save\n"
                    " preserves (`schema_version`, `id`, `version`)."),
                field("schema_version", &F::schema_version,
                      " The file's declared schema version, preserved verbatim on save."),
                field("id", &F::id,
                      " The type's identity: the context slug, by the convention that the scaffold writes\n"
                      " it so; not editable, preserved verbatim on save."),
                field("name", &F::name, " The type's display name."),
                field("description", &F::description, " The type's description; may be empty."),
                field("version", &F::version,
                      " The optional, hand-bumped version signal to Corvane; preserved verbatim on save;\n"
                      " null when the file has none."),
                field("suggested_repos", &F::suggested_repos,
                      " The repositories that this type preloads into a new workflow, in file order; an\n"
                      " empty list when there are none."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeStatusDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  // Four commands answer with this record, so a change to its keys reaches the callers of all of
  // them.
  return record("WorkflowTypeStatusDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" The state of a context's `contexts/<slug>/workflow-type.json`: whether the file\n"
                    " exists, whether it parses as a supported workflow-type file, the `id` it declares,\n"
                    " and its absolute path (for revealing it in the file manager); it backs the context\n"
                    " editor's workflow-type row. It is the success value of `workflow_type_status`,\n"
                    " `scaffold_workflow_type`, `update_workflow_type` and `disable_workflow_type`."),
                field("exists", &S::exists, " Whether `workflow-type.json` exists in the context folder."),
                field("valid", &S::valid,
                      " Whether the existing file parses as a workflow-type file with a supported\n"
                      " `schema_version`; false when the file is absent or broken."),
                field("id", &S::id, " The `id` the file declares, present only when `valid` is true."),
                field("path", &S::path, " The absolute path of the existing or would-be file."),
                field("blocked_by_policy", &S::blocked_by_policy,
                      " Whether the context is on the workflow-type denylist\n"
                      " (`workflow-type-denylist.yaml`): the interface's section then shows a blocked\n"
                      " state, and the core refuses to scaffold or update the type file."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::PrWorkflowTypeFileDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  // The keys also live in cached summaries, so a renamed or newly required key affects data stored
  // earlier, not just the current interface.
  return record("PrWorkflowTypeFileDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" One context's workflow-type row on a pull request that ships it, the per-context\n"
                    " sibling of `PrRegistryFileDto`, without an `artifact_id` because the type file never\n"
                    " gets one. It is the element of the `workflow_types` list of `PrSummaryDto` and is\n"
                    " read back, inside that record, from cached pull-request summaries; a cached summary\n"
                    " without `workflow_types` reads as an empty list."),
                field("context", &P::context, " The context folder the type file belongs to."),
                field("last_pushed_sha", &P::last_pushed_sha,
                      " The SHA-256 (`file_hash_for_sync`) of the file when it was last pushed to this\n"
                      " pull request's branch."),
                field("has_pending_update", &P::has_pending_update,
                      " Whether the working-tree file has changed since that push."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::context_sidecars::WorkflowTypePrStatusDto>
inline const auto record_of<Self> = [] {
  using W = Self;
  // The nullable fields carry meaning together: `operation` is null when nothing diverges, and
  // `in_pr` is null when no open pull request has the file. For a new file in no pull request,
  // `divergent_from_main` is true, `operation` has a value and `in_pr` is null.
  return record(
      "WorkflowTypePrStatusDto", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
      doc(" The pull-request-flow status of one context's `workflow-type.json`, the per-context\n"
          " sibling of `CategoriesRegistryStatusDto`. The type file is not an artifact and never has\n"
          " an `ArtifactId`; this record feeds the composer's dedicated per-context workflow-type\n"
          " rows without touching `list_publishable_ids` or `build_pr_files`. It is the path-only\n"
          " publishable signal of one such file: it carries the `data/`-relative path and never an\n"
          " artifact id, because the file must stay out of every artifact surface, where it would\n"
          " appear as a bogus artifact row. Unlike the registry's one fixed root path there are any\n"
          " number of these, one per context file matching `contexts/<slug>/workflow-type.json`;\n"
          " `workflow_types_pr_status` returns one per divergent or locally broken context and\n"
          " decides how they are found."),
      field("context", &W::context, " The context folder the type file belongs to."),
      field("relative_path", &W::relative_path,
            " The `data/`-relative path, `contexts/<context>/workflow-type.json`."),
      field("divergent_from_main", &W::divergent_from_main,
            " Whether the working-tree file diverges from `origin/main`; line-ending differences do\n"
            " not count, as in every divergence test."),
      field("operation", &W::operation, " The operation a push would apply; null when the file is not divergent."),
      field("blocked_invalid", &W::blocked_invalid,
            " Whether the on-disk file is push-blocked: conflict markers or broken JSON."),
      field("in_pr", &W::in_pr, " The number of the open pull request that already carries this file, if any."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in context_sidecars_codecs.cpp.
namespace veltrix::record {
// Keep this specialisation in the header that declares the type: it must be seen before anything
// instantiates `Codec` for a row, and the patch and the file both hold vectors of rows.
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto> {};
// Promises that one source file defines this instantiation. A new record here therefore needs four
// things: its descriptor, its `Codec`, a line like this one, and the matching instantiation in
// context_sidecars_codecs.cpp. Leaving out the last shows up as a link error, not a compile error.
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeFileDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeStatusDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeStatusDto>;
// This record is read as well as written, inside cached pull-request summaries, so its compiled
// codec must include the decoder.
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::PrWorkflowTypeFileDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrWorkflowTypeFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrWorkflowTypeFileDto>;
// The `operation` field brings in `RegistryOpDto` from root_sidecars.hpp, so this record depends
// on that header for the form of its nested value.
template <>
struct Codec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypePrStatusDto>
    : CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypePrStatusDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypePrStatusDto>;
}  // namespace veltrix::record
