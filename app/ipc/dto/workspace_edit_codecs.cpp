// The codecs of the records of workspace.hpp (conversions, references, search and batch edits; the
// rest in workspace_codecs.cpp), compiled once for every includer.
#include "app/ipc/dto/workspace.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextFlowRefDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextKeyUsageDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::InputValueDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RefKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RefSiteDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ReferrerDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::SearchEntryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntryStatus>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchEntry>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BatchResult>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DeleteResult>;

}  // namespace veltrix::record
