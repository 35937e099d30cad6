// The codecs of the records of data_folder.hpp, compiled once for every includer.
#include "app/ipc/dto/data_folder.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// These seven definitions answer the seven `extern template` declarations of data_folder.hpp one
// for one. The descriptors are instantiated here too, so a mistake in one may surface when this
// file is compiled and not in an includer.
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderRecoveryReasonDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderBootDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::StructuralFailKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::LsRemoteFailKindDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::DataFolderValidationDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftStatusDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::data_folder::VersionDriftDto>;

}  // namespace veltrix::record
