// The codecs of the records of findings.hpp, compiled once for every includer.
#include "app/ipc/dto/findings.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::SeverityDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FindingSiteDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FindingDto>;

}  // namespace veltrix::record
