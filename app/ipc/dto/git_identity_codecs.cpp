// The codecs of the records of git_identity.hpp, compiled once for every includer.
#include "app/ipc/dto/git_identity.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentityContext>;
template struct CompiledCodec<veltrix_lib::ipc::dto::git_identity::GitIdentitySaveResult>;

}  // namespace veltrix::record
