// The codecs of the records of save.hpp, compiled once for every includer.
#include "app/ipc/dto/save.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::SaveOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::LoadedArtifact>;

}  // namespace veltrix::record
