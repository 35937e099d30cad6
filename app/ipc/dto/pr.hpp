#pragma once
// Pull-request records on the wire. `PrFileStateDto`: the pull-request state of one
// artifact file, carried by the artifact summary; written only.
#include <cstdint>
#include <optional>
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

inline constexpr const char* kPrModule = "veltrix_lib::ipc::dto::pr";

struct PrFileStateDto {
  std::optional<std::uint32_t> pending_pr;     // the open pull request holding the file
  std::optional<std::string> last_pushed_sha;  // content hash of the last pushed text
  bool conflict = false;                       // conflicts with main on the remote
  friend bool operator==(const PrFileStateDto&, const PrFileStateDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::PrFileStateDto> = [] {
  using P = veltrix_lib::ipc::dto::pr::PrFileStateDto;
  return record("PrFileStateDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" Per-file PR-flow attribution shown on the artifact summaries."),
                field("pending_pr", &P::pending_pr,
                      " The number of the open PR that carries the file; `None` when none does."),
                field("last_pushed_sha", &P::last_pushed_sha,
                      " The content hash of the file's content when it was last pushed; `None`\n"
                      " when it never was."),
                field("conflict", &P::conflict, " Whether the file conflicts with `main` on the remote."));
}();

}  // namespace veltrix::record
