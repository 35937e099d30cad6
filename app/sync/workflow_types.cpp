#include "app/sync/workflow_types.hpp"

#include "platform/log.hpp"

namespace veltrix_lib::sync::workflow_types {
namespace {

std::shared_ptr<PublishRecord> record(lib::App& app) {
  return app.state_or_create<PublishRecord>([] { return std::make_shared<PublishRecord>(); });
}

}  // namespace

void publish_workflow_types(lib::App& app) {
  record(app)->requests.fetch_add(1);
  veltrix::platform::log_info("veltrix_lib::sync::workflow_types",
                              "workflow-types: publication recorded; no workflow types are loaded yet");
}

std::uint64_t publish_requests(lib::App& app) { return record(app)->requests.load(); }

}  // namespace veltrix_lib::sync::workflow_types
