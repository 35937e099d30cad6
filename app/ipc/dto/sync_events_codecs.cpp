// The codecs of the records of sync_events.hpp, compiled once for every includer.
#include "app/ipc/dto/sync_events.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

template struct CompiledCodec<veltrix_lib::ipc::dto::sync_events::MemoryMigrationOutcome>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync_events::SyncLogEntryDto>;

}  // namespace veltrix::record
