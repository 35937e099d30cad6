// The codecs of the records of pr_revert.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_revert.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRevertFailureDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathResultDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertPathOutcomeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RevertBatchOutcomeDto>;

}  // namespace veltrix::record
