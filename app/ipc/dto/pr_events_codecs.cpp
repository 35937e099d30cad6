// The codecs of the records of pr_events.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_events.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr_events::PrLogEntryDto>;

}  // namespace veltrix::record
