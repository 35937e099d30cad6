// The codecs of the records of upstream.hpp, compiled once for every includer.
#include "app/ipc/dto/upstream.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::upstream::UpstreamLoadFailure>;

}  // namespace veltrix::record
