#pragma once
// Reverting files to `main` on the wire. `PrRevertFailureDto`: one failed or skipped
// path of a revert batch as its event carries it; read back from the activity log.
#include <string>

#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

struct PrRevertFailureDto {
  std::string path;
  std::string error;  // kept for older readers; empty in every event
  friend bool operator==(const PrRevertFailureDto&, const PrRevertFailureDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::PrRevertFailureDto> = [] {
  using F = veltrix_lib::ipc::dto::pr::PrRevertFailureDto;
  return record("PrRevertFailureDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One failed or skipped path of a revert batch; never a file body."),
                field("path", &F::path, " The path relative to the data folder."),
                field("error", &F::error,
                      " A diagnostic kept for compatibility; always empty in sent events, in the\n"
                      " activity log and in its views."));
}();

}  // namespace veltrix::record
