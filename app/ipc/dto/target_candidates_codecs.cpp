// The codecs of the records of target_candidates.hpp, compiled once for every includer.
#include "app/ipc/dto/target_candidates.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetCandidateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::ScanCandidatesDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::TargetPathValidationDto>;

}  // namespace veltrix::record
