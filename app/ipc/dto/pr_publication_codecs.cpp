// The codecs of the records of pr_publication.hpp, compiled once for every includer.
#include "app/ipc/dto/pr_publication.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationStatus>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationOperation>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFile>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationReview>;
template struct CompiledCodec<veltrix_lib::ipc::dto::pr_publication::PrPublicationFailure>;

}  // namespace veltrix::record
