// The codecs of the records of pr_files.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_files.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::DirtyClassificationDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::SkillFileChangeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::UpstreamFileDto>;

}  // namespace veltrix::record
