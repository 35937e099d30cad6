#include "app/sync/workflow_types.hpp"

#include "app/lib/call_record.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::sync::workflow_types {
namespace {

std::shared_ptr<PublishRecord> record(lib::App& app) {
  return app.state_or_create<PublishRecord>([] { return std::make_shared<PublishRecord>(); });
}

}  // namespace

WorkflowTypeCatalog collect_workflow_types(lib::App& app, const std::filesystem::path&,
                                           const std::vector<std::string>& slugs) {
  std::string joined;
  for (const std::string& slug : slugs) joined += (joined.empty() ? "" : ",") + slug;
  (void)lib::record_call(app, "collect_workflow_types", std::move(joined));
  return {};
}

std::expected<void, std::string> write_workflow_types_json(lib::App& app, const WorkflowTypeCatalog&,
                                                           const std::filesystem::path&, std::string_view version) {
  return lib::record_call(app, "write_workflow_types_json", std::string(version));
}

void publish_workflow_types(lib::App& app) {
  record(app)->requests.fetch_add(1);
  veltrix::platform::log_info("veltrix_lib::sync::workflow_types",
                              "workflow-types: publication recorded; no workflow types are loaded yet");
}

std::uint64_t publish_requests(lib::App& app) { return record(app)->requests.load(); }

}  // namespace veltrix_lib::sync::workflow_types
