// The codecs of the records of pr_attribution.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_attribution.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// Each line is an explicit instantiation definition: it emits every member of CompiledCodec for
// that record into this object file. Where a header declares the same specialisation extern
// template, includers rely on it, and a line dropped here shows up as unresolved symbols at link
// time.
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionCandidateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionChoiceDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSnapshotDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionResultDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_attribution::PrAttributedPathDto>;

}  // namespace veltrix::record
