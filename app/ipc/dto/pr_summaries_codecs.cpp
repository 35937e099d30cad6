// The codecs of the records of pr_summaries.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_summaries.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrStateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrFileSummaryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrRegistryFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrSummaryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrCommitDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrBehindMainDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::RenamePairDto>;

}  // namespace veltrix::record
