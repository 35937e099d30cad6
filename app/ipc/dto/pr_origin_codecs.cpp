// The codecs of the records of pr_origin.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_origin.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RepoOriginDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::DetectOriginError>;

}  // namespace veltrix::record
