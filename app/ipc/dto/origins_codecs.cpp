// The codecs of the records of origins.hpp, compiled once for every includer.
#include "app/ipc/dto/origins.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// These explicit instantiations are the definitions that the `extern template` lines of
// origins.hpp refer to. They need the member bodies from compiled_codec.hpp, hence that include
// above. Keep them in one source file: a second instantiation elsewhere would break the
// one-definition rule.
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::SaveContextOriginsOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::ContextOriginsSummaryDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::KnownOrigin>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::FolderOriginDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::NormalizeOriginPreviewDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::PrOriginsFileDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::context_sidecars::OriginsPrStatusDto>;

}  // namespace veltrix::record
