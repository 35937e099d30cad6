// The codecs of the records of specs.hpp, compiled once for every includer.
#include "app/ipc/dto/specs.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::NewArtifactSpec>;

}  // namespace veltrix::record
