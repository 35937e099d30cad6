#pragma once
// The JSON form of a folder's identity, shared by the clone identity and the sync
// state's copy parents: {"volume","file_id","created"} in declaration order; every
// member required; also read by position.
#include "core/record/record.hpp"
#include "platform/file_identity.hpp"

namespace veltrix::record {

// Compiled once, in filesystem_identity_record.cpp.
template <>
struct Codec<veltrix::platform::FilesystemIdentity> : CompiledCodec<veltrix::platform::FilesystemIdentity> {};
extern template struct CompiledCodec<veltrix::platform::FilesystemIdentity>;

}  // namespace veltrix::record
