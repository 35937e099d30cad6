#pragma once
// Records of the per-context side files on the wire. `WorkflowTypeUpdate`: the `patch`
// argument of `update_workflow_type`, the editable fields of a context's
// `workflow-type.json`, with its rows `SuggestedRepoDto`. Unlike the file itself, the
// patch requires every key but `default_base`, takes a repeated key's last value (the
// command arguments' reading) and is also read by position: three elements for the
// patch, four for a row (`default_base` present, possibly null).
#include <optional>
#include <string>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::context_sidecars {

inline constexpr const char* kContextSidecarsModule = "veltrix_lib::ipc::dto::context_sidecars";

struct SuggestedRepoDto {
  std::string name;
  std::string origin_url;
  bool required = false;
  std::optional<std::string> default_base;
  friend bool operator==(const SuggestedRepoDto&, const SuggestedRepoDto&) = default;
};

struct WorkflowTypeUpdate {
  std::string name;
  std::string description;
  std::vector<SuggestedRepoDto> suggested_repos;  // replaces the old table whole
  friend bool operator==(const WorkflowTypeUpdate&, const WorkflowTypeUpdate&) = default;
};

}  // namespace veltrix_lib::ipc::dto::context_sidecars

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto> = [] {
  using R = veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto;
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

template <>
inline const auto record_of<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate> = [] {
  using U = veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate;
  return record("WorkflowTypeUpdate", veltrix_lib::ipc::dto::context_sidecars::kContextSidecarsModule,
                doc(" The workflow-type editor's patch, the `update_workflow_type` argument: only the\n"
                    " editable fields. The identity and version fields (`schema_version`, `id`,\n"
                    " `version`) are read from the existing file, never from the patch."),
                field("name", &U::name, " The new display name; must be non-empty after trimming."),
                field("description", &U::description, " The new description; may be empty."),
                field("suggested_repos", &U::suggested_repos,
                      " The new suggested-repos table, replacing the old one whole."));
}();

}  // namespace veltrix::record
