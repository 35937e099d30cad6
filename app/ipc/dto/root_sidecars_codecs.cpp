// The codecs of the records of root_sidecars.hpp, compiled once for every includer.
#include "app/ipc/dto/root_sidecars.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// Each of these lines is an explicit instantiation definition, which makes the compiler emit the
// codec's member functions into this object file. It can emit a member only if its body is visible
// here, hence the include of compiled_codec.hpp. A record may have one such line in the whole
// program: a second breaks the one-definition rule, and without one the users of an `extern
// template` declaration fail to link.
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoryEntryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaEntryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::MemoryMetaDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveCategoriesOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveMemoryMetaOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::WorkflowDenylistDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::SaveWorkflowDenylistOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto>;

}  // namespace veltrix::record
