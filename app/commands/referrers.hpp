#pragma once
// The core's reverse-index entry as the interface receives it: the `referrers` answer
// and the broken references of a delete carry one per reference site.
#include "app/ipc/dto/workspace.hpp"

namespace veltrix::resolve {
struct Referrer;
}  // namespace veltrix::resolve

namespace veltrix_lib::commands {

// Member for member; a block index or list position past the 32-bit range is capped
// at its top.
ipc::dto::workspace::ReferrerDto referrer_to_dto(const veltrix::resolve::Referrer& referrer);

}  // namespace veltrix_lib::commands
