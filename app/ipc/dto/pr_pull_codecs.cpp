// The codecs of the records of pr_pull.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_pull.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullBlockedFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPreviewFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRewrittenRemoteDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullPreviewDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptEditsDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrKeptRestoreDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrPullOutcomeDto>;

}  // namespace veltrix::record
