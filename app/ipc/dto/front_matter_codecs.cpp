// The codecs of the records of front_matter.hpp, compiled once for every includer.
#include "app/ipc/dto/front_matter.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterKeyDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterRefusalDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterReadingDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterEditDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::FrontMatterPatchDto>;

}  // namespace veltrix::record
