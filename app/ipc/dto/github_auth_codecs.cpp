// The codecs of the records of github_auth.hpp, compiled once for every includer.
#include "app/ipc/dto/github_auth.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::github_auth::GithubSignInFailure>;

}  // namespace veltrix::record
