#include "app/data_folder/boot.hpp"

#include <utility>
#include <variant>

#include "app/data_folder/selection.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "app/lib/app.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::data_folder::boot {

bool boot_needs_recovery(lib::App& app) {
  auto flag = app.state<BootRecovery>();
  return flag && flag->is_set();
}

void mark_boot_recovery(lib::App& app) {
  if (auto flag = app.state<BootRecovery>()) flag->set();
}

namespace {

using ipc::dto::data_folder::DataFolderBootDto;
using Reason = ipc::dto::data_folder::DataFolderRecoveryReasonDto;

DataFolderBootDto recovery(Reason reason) { return DataFolderBootDto{DataFolderBootDto::RecoveryRequired{reason}}; }

Reason reason_of(const selection::SelectionError& error) {
  namespace e = selection::selection_error;
  struct Map {
    Reason operator()(const e::Record& record) const {
      switch (record.kind) {
        case saved_state::SavedStateFailure::unreadable: return Reason::Unreadable;
        case saved_state::SavedStateFailure::invalid: return Reason::Invalid;
        case saved_state::SavedStateFailure::unsupported_version: return Reason::Incompatible;
      }
      std::unreachable();
    }
    Reason operator()(const e::CloneUnavailable&) const { return Reason::CloneUnavailable; }
    Reason operator()(const e::CloneChanged&) const { return Reason::CloneChanged; }
    Reason operator()(const e::SelectionChanged&) const { return Reason::SelectionChanged; }
    Reason operator()(const e::ActivationPending&) const { return Reason::Unavailable; }
    Reason operator()(const e::Storage&) const { return Reason::Unavailable; }
  };
  return std::visit(Map{}, error);
}

}  // namespace

DataFolderBootDto boot_state(const std::filesystem::path& file, const std::filesystem::path& mounted_root,
                             bool recovery_flag) {
  const bool mounted = !mounted_root.empty();
  auto saved = selection::read_saved_selection(file, true);
  if (!saved) return recovery(reason_of(saved.error()));
  if (!*saved) {
    if (mounted || recovery_flag) return recovery(Reason::MissingSelection);
    return DataFolderBootDto{DataFolderBootDto::Unselected{}};
  }
  const selection::SavedSelection& record = **saved;
  if (auto failed = selection::check_error(record.check_identity())) return recovery(reason_of(*failed));
  if (mounted && !veltrix::platform::same_path(mounted_root.native(), record.path.native())) {
    return recovery(Reason::SelectionChanged);
  }
  return DataFolderBootDto{DataFolderBootDto::Selected{veltrix::platform::decode_lossy(record.path.native()),
                                                       mounted && !recovery_flag && !record.pending}};
}

}  // namespace veltrix_lib::data_folder::boot
