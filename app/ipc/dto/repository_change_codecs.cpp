// The codecs of the records of repository_change.hpp, compiled once for every includer.
#include "app/ipc/dto/repository_change.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangePreviewDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeResultDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeOutcomeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::repository_change::RepositoryChangeFailureDto>;

}  // namespace veltrix::record
