#pragma once
// The per-machine records read from the flags file `integration-flags.json` of the
// profile folder: the integration switch and the ownership notice.
#include <cstdint>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto {

inline constexpr const char* kRootSidecarsModule = "veltrix_lib::ipc::dto::root_sidecars";

struct IntegrationFlagsDto {
  bool corvane_integration = true;
  friend bool operator==(const IntegrationFlagsDto&, const IntegrationFlagsDto&) = default;
};

struct OwnershipNoticeDto {
  bool seen = false;
  std::uint32_t removed_link_memories = 0;
  friend bool operator==(const OwnershipNoticeDto&, const OwnershipNoticeDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::IntegrationFlagsDto> = record(
    "IntegrationFlagsDto", veltrix_lib::ipc::dto::kRootSidecarsModule,
    doc(" The per-machine integration flags, as the overflow-menu switch reads them. The\n"
        " integration is on by default: a missing or broken flags file reads as enabled."),
    field("corvane_integration", &veltrix_lib::ipc::dto::IntegrationFlagsDto::corvane_integration,
          " Whether this machine publishes the workflow-types aggregate for Corvane, serves\n"
          " Corvane's handshakes, and shows the workflow-type surfaces of the interface."));

template <>
inline const auto record_of<veltrix_lib::ipc::dto::OwnershipNoticeDto> = record(
    "OwnershipNoticeDto", veltrix_lib::ipc::dto::kRootSidecarsModule,
    doc(" The profile's ownership notice: shown until accepted; nothing is distributed to\n"
        " sync targets before that."),
    field("seen", &veltrix_lib::ipc::dto::OwnershipNoticeDto::seen, " Whether this profile accepted the notice."),
    field("removed_link_memories", &veltrix_lib::ipc::dto::OwnershipNoticeDto::removed_link_memories,
          " The number of link-only memories that the migration removed from VelData while the\n"
          " notice was not accepted; the notice adds a note with this count when it is not zero."));

}  // namespace veltrix::record
