#include "app/data_folder/boot.hpp"

#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"

namespace veltrix_lib::data_folder::boot {

bool boot_needs_recovery(lib::App& app) {
  auto flag = app.state<BootRecovery>();
  return flag && flag->is_set();
}

void mark_boot_recovery(lib::App& app) {
  if (auto flag = app.state<BootRecovery>()) flag->set();
}

std::expected<CatalogPreparation, std::string> withdraw_previous_catalog(
    lib::App& app, const repository_access::ExclusiveRepositoryLease&) {
  if (auto entered = lib::record_call(app, "withdraw_previous_catalog"); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  return CatalogPreparation{};
}

std::expected<void, std::string> republish_workflow_types(lib::App& app, const CatalogPreparation&,
                                                          const std::filesystem::path&) {
  return lib::record_call(app, "republish_workflow_types");
}

}  // namespace veltrix_lib::data_folder::boot
