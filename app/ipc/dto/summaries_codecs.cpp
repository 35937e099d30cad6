// The codecs of the records of summaries.hpp, compiled once for every includer.
#include "app/ipc/dto/summaries.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactSummary>;
template struct CompiledCodec<veltrix_lib::ipc::dto::ArtifactLastModifiedDto>;

}  // namespace veltrix::record
