// The codecs of the records of context_sidecars.hpp, compiled once for every includer.
#include "app/ipc/dto/context_sidecars.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// Explicit instantiation definitions: each line emits the members of one `CompiledCodec` into this
// object file. A record whose codec is declared `extern template` needs its line here, or the
// files that use the codec fail to link.
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SuggestedRepoDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeUpdate>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypeStatusDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrWorkflowTypeFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::WorkflowTypePrStatusDto>;

}  // namespace veltrix::record
