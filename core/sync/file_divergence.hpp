#pragma once
// The class of one target copy of a data-folder file, as the divergence classifier
// gives it. Distribution is one way, so the classifier yields only Synced,
// OutboundOnly and OutboundDelete; the other five stay because the interface mirror
// and older stored collision records still carry them.
#include <cstdint>

namespace veltrix::sync {

enum class FileDivergence : std::uint8_t {
  Synced,          // the copy matches what the data folder would write
  OutboundOnly,    // the data side must be written to the target
  InboundOnly,     // only the target side changed
  Conflict,        // both sides changed
  OutboundNew,     // a new data-side file
  InboundNew,      // a new target-side file
  OutboundDelete,  // the source is gone; the copy is to be withdrawn
  InboundDelete,   // the target copy was deleted
};

}  // namespace veltrix::sync
