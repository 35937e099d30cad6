#pragma once
// The workflow-type catalog "workflow-types.json" that this machine publishes for the
// Corvane companion tool in the profile folder: the workflow types of all contexts of
// the mounted data folder, rewritten only when something but its generation time
// changed. Also the context of a folder resolved from its git origin, for the tool's
// register requests. Warnings are logged under `veltrix_lib::sync::workflow_types`.
//
// Every workflow-type file and context folder is opened beneath the data root, never
// through a link: a missing file is skipped silently, a link or other entry is a read
// failure.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"
#include "app/sync/workflow_type_file.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync::workflow_types {

inline constexpr std::string_view kCatalogFileName = "workflow-types.json";

// The publications asked for in this run; managed, created on first use.
struct PublishRecord {
  std::atomic<std::uint64_t> requests{0};
  std::mutex writers;  // see hold_catalog
};

// One catalog entry: the workflow type of one context.
struct WorkflowTypeEntry {
  std::string id;
  std::string context;
  std::string name;
  std::string description;
  std::uint32_t version = 1;
  std::vector<SuggestedRepo> suggested_repos;  // origins without credentials
  friend bool operator==(const WorkflowTypeEntry&, const WorkflowTypeEntry&) = default;
};

// The catalog collected from a data folder's contexts.
struct WorkflowTypeCatalog {
  std::vector<WorkflowTypeEntry> entries;
};

// The file's record.
struct WorkflowTypesCatalog {
  std::uint32_t schema_version = 1;
  std::string generated_at;
  std::string veltrix_version;
  std::vector<WorkflowTypeEntry> types;
};

// The entries of the listed contexts' "workflow-type.json" under `data_root`, in that
// order: a file of a context on the denylist, that does not read or parse, of schema 2
// or more, with a blank id or an id accepted before is skipped with a warning. Cannot
// fail.
WorkflowTypeCatalog collect_workflow_types(const std::filesystem::path& data_root,
                                           const std::vector<std::string>& slugs);

// Writes "workflow-types.json" in `profile_folder` with `version` as the writer's
// version, unless the file there has the same schema, version and types already.
// Answers whether it wrote; fails with "write <path>: <error>".
std::expected<bool, std::string> write_workflow_types_json(const WorkflowTypeCatalog& catalog,
                                                           const std::filesystem::path& profile_folder,
                                                           std::string_view version);

// Collects the named contexts of `data_root` and writes the catalog.
std::expected<bool, std::string> build_catalog(const std::filesystem::path& data_root,
                                               const std::filesystem::path& profile_folder,
                                               std::string_view version);

// Rebuilds and writes the catalog when the integration is on and a data folder is
// mounted; its failures are only logged ("workflow-types: publish failed: <error>").
void publish_workflow_types(lib::App& app);

// How many publications were asked for in this run.
std::uint64_t publish_requests(lib::App& app);

// Keeps the catalog's writers apart: a publication checks the integration flag and
// writes under it, a switch-off removes the file under it, so a switch-off that lands
// during a publication cannot leave a catalog behind with the integration off.
[[nodiscard]] std::unique_lock<std::mutex> hold_catalog(lib::App& app);

// Whether `relative` ("/"-separated) beneath the data root is a folder, reached
// through no link.
bool is_folder_beneath(const std::filesystem::path& data_root, const std::string& relative);

// The context of `folder` by its git origin: the origins registry's owner, else the
// first slug (in sorted order, denylisted ones too) whose workflow type suggests that
// origin, logging the ambiguity when several do; none when the origin is unknown or the
// chosen context folder is not a folder.
std::optional<std::string> auto_resolve_workflow_type(const std::filesystem::path& data_root,
                                                      const std::filesystem::path& folder);

}  // namespace veltrix_lib::sync::workflow_types

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::workflow_types::WorkflowTypeEntry>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("WorkflowTypeEntry", veltrix_lib::sync::workflow_types::kWorkflowTypeFileModule, object_only,
                field("id", &R::id), field("context", &R::context), field("name", &R::name),
                field("description", &R::description), field("version", &R::version),
                field("suggested_repos", &R::suggested_repos));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::workflow_types::WorkflowTypesCatalog>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("WorkflowTypesCatalog", veltrix_lib::sync::workflow_types::kWorkflowTypeFileModule, object_only,
                field("schema_version", &R::schema_version), field("generated_at", &R::generated_at),
                field("veltrix_version", &R::veltrix_version), field("types", &R::types));
}();

}  // namespace veltrix::record
