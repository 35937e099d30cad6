// The codecs of the records of workspace.hpp (diagnostics and rendering), compiled once for every includer.
#include "app/ipc/dto/workspace.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// Each line is an explicit instantiation definition, which emits the codec's members for that
// record in this object file. A record declared `extern template` for its includers needs exactly
// one such line in the program: with none, uses fail to link; a second breaks the one-definition
// rule.
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticSeverityDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::BlockSpanDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiagnosticDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::RenderOutputDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ContextValueTypeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::DiscardReasonDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::workspace::ConversionResultDto>;

}  // namespace veltrix::record
