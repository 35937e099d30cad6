#pragma once
// Diagnosis records on the wire. `TriageReportDto`: the `report` argument of
// `start_triage`, the error on screen when the person opened the diagnosis; read from
// an object only. The argument is optional: absent or null, the diagnosis opens
// without a report.
#include <optional>
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::triage {

inline constexpr const char* kTriageModule = "veltrix_lib::ipc::dto::triage";

struct TriageReportDto {
  std::string message;
  std::optional<std::string> details;
  friend bool operator==(const TriageReportDto&, const TriageReportDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::triage

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::triage::TriageReportDto> = [] {
  using R = veltrix_lib::ipc::dto::triage::TriageReportDto;
  return record("TriageReportDto", veltrix_lib::ipc::dto::triage::kTriageModule,
                doc(" The error that was on screen when the person opened the diagnosis; it is written\n"
                    " to `report.md` of the diagnosis session."),
                object_only, field("message", &R::message), field("details", &R::details));
}();

}  // namespace veltrix::record
