#pragma once
// The workflow-types aggregate `workflow-types.json` that this machine publishes for the
// Corvane companion tool. The catalog is built from the workflow types of the mounted
// workspace, which the application does not load yet; until it does, a publication is
// recorded (counted and logged), the collection gives an empty catalog and the writer
// is entered in the call record, and nothing is written.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/app.hpp"

namespace veltrix_lib::sync::workflow_types {

inline constexpr std::string_view kCatalogFileName = "workflow-types.json";

// The publications asked for in this run; managed, created on first use.
struct PublishRecord {
  std::atomic<std::uint64_t> requests{0};
};

// One catalog entry: the workflow type of one context.
struct WorkflowTypeEntry {
  std::string context;
};

// The catalog collected from a data folder's contexts.
struct WorkflowTypeCatalog {
  std::vector<WorkflowTypeEntry> entries;
};

// The catalog entries of the listed contexts' "workflow-type.json" under `data_root`.
// Not built yet: enters "collect_workflow_types" in the call record (the slugs, joined
// with ",", as its detail) and gives an empty catalog. Cannot fail.
WorkflowTypeCatalog collect_workflow_types(lib::App& app, const std::filesystem::path& data_root,
                                           const std::vector<std::string>& slugs);

// Writes "workflow-types.json" in `profile_folder` with `version` as the writer's
// version. Not built yet: enters "write_workflow_types_json" in the call record (the
// version as its detail), writes nothing, and fails with the text made for it there.
std::expected<void, std::string> write_workflow_types_json(lib::App& app, const WorkflowTypeCatalog& catalog,
                                                           const std::filesystem::path& profile_folder,
                                                           std::string_view version);

// Rebuilds and writes the aggregate when the integration is on; its failures are only
// logged ("workflow-types: publish failed: <error>").
void publish_workflow_types(lib::App& app);

// How many publications were asked for in this run.
std::uint64_t publish_requests(lib::App& app);

}  // namespace veltrix_lib::sync::workflow_types
