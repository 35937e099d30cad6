// The codecs of the records of pr_account.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_account.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::GhUserDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::GithubAccessFailure>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::AzureAuthFailure>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PatProbeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr::AzureConnectionResult>;

}  // namespace veltrix::record
