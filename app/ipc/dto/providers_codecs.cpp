// The codecs of the records of providers.hpp, compiled once for every includer.
#include "app/ipc/dto/providers.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::providers::EclipsedProviderCopyDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::providers::OriginsDiagnosticKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::providers::ProviderDivergenceDto>;

}  // namespace veltrix::record
