// The codecs of the records of app_update.hpp, compiled once for every includer.
#include "app/ipc/dto/app_update.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// The progress is only ever sent, and its variant cannot be built empty, so it has no
// decoder.
using Progress = veltrix_lib::ipc::dto::app_update::UpdateInstallProgress;
template void CompiledCodec<Progress>::write(const Progress&, std::string&);
template json::Value CompiledCodec<Progress>::to_value(const Progress&);
template TypeDesc CompiledCodec<Progress>::describe(TypeCollection&);
template void CompiledCodec<Progress>::debug(const Progress&, std::string&);

template struct CompiledCodec<veltrix_lib::ipc::dto::app_update::UpdateInstallFailure>;

}  // namespace veltrix::record
