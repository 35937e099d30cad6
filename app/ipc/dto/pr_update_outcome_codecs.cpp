// The codecs of the records of pr_outcomes.hpp (the update outcome; the create outcome in
// pr_outcomes_codecs.cpp), compiled once for every includer.
#include "app/ipc/dto/pr_outcomes.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::pr::PrUpdateOutcomeDto>;

}  // namespace veltrix::record
