#pragma once
// Pull-request attribution records on the wire. `PrAttributionSelectionDto`: the
// `selection` argument of `pr_select_attribution`, the person's choice of one candidate
// pull request for one unresolved path; read from an object only, all three keys
// required. The command rechecks the choice before saving it.
#include <cstdint>
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr_attribution {

inline constexpr const char* kPrAttributionModule = "veltrix_lib::ipc::dto::pr_attribution";

struct PrAttributionSelectionDto {
  std::string relative_path;  // as listed by the attribution choices
  std::string revision;       // the choice's revision, passed back unchanged
  std::uint32_t pr_number = 0;
  friend bool operator==(const PrAttributionSelectionDto&, const PrAttributionSelectionDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr_attribution

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto> = [] {
  using S = veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto;
  return record("PrAttributionSelectionDto", veltrix_lib::ipc::dto::pr_attribution::kPrAttributionModule,
                object_only, field("relative_path", &S::relative_path), field("revision", &S::revision),
                field("pr_number", &S::pr_number));
}();

}  // namespace veltrix::record
