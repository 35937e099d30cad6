// The codecs of the records of triage.hpp, compiled once for every includer.
#include "app/ipc/dto/triage.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageReportDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageFailureDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::triage::TriageOutcomeDto>;

}  // namespace veltrix::record
