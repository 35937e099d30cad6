#pragma once
// The workflow-types aggregate `workflow-types.json` that this machine publishes for the
// Corvane companion tool. The catalog is built from the workflow types of the mounted
// workspace, which the application does not load yet; until it does, a publication is
// recorded (counted and logged) and writes nothing.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "app/lib/app.hpp"

namespace veltrix_lib::sync::workflow_types {

inline constexpr std::string_view kCatalogFileName = "workflow-types.json";

// The publications asked for in this run; managed, created on first use.
struct PublishRecord {
  std::atomic<std::uint64_t> requests{0};
};

// Rebuilds and writes the aggregate when the integration is on; its failures are only
// logged ("workflow-types: publish failed: <error>").
void publish_workflow_types(lib::App& app);

// How many publications were asked for in this run.
std::uint64_t publish_requests(lib::App& app);

}  // namespace veltrix_lib::sync::workflow_types
