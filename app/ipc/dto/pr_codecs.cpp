// The codecs of the records of pr.hpp, compiled once for every includer.
#include "app/ipc/dto/pr.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// A specialisation may be explicitly instantiated only once in a program, so a record listed here
// must not be repeated in another codecs file. The pr.hpp types that pr_files.hpp builds on belong
// here, while its own three records are instantiated in pr_files_codecs.cpp.
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileStateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::WorkingFileDto>;
// Instantiated on its own although it is a plain operation value such as PrFileOp::Update:
// DirtyClassificationDto and SkillFileChangeDto both hold one as a field.
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileOp>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileChangeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrBucketSpec>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrCreateSpec>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateSpec>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullFileDecisionDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullDecisionDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullMainSpec>;

}  // namespace veltrix::record
