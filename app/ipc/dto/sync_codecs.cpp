// The codecs of the records of sync.hpp, compiled once for every includer.
#include "app/ipc/dto/sync.hpp"

#include "core/record/compiled_codec.hpp"

namespace veltrix::record {

// An explicit instantiation emits the members of `CompiledCodec` for one record into this object
// file, so a mistake in that record's descriptor shows up when this file is compiled. The program
// may hold one such definition per record: a record needs its line here, and the same line in
// another source file would break the one-definition rule.
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::AddTargetOutcomeDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncFileStateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncStatusDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ImportInvalidDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::NotDeployableDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::FailedCopyDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncTargetReportDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::FileDivergenceDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictDataSideDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictTargetSideDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ConflictParticipant>;
// `ConflictDetected` carries this record, so its layout also shapes conflict entries in the sync
// log.
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictKeyDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncConflictIndexDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::ResolvedTargetStateDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingCauseDto>;
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::DeletePendingTargetDto>;
// The payload of `DeletePending`, still needed to read old log entries.
template struct CompiledCodec<veltrix_lib::ipc::dto::sync::SyncDeletePendingDto>;

}  // namespace veltrix::record
