// The codecs of the records of xml.hpp, compiled once for every includer.
#include "app/ipc/dto/xml.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::ContentSegmentDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::XmlTagNodeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::XmlFilterResultDto>;

}  // namespace veltrix::record
