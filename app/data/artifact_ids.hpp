#pragma once
// The core identity of an artifact and its wire form convert one to one, variant by
// variant; every command that takes or answers an identity goes through these two.
#include "app/ipc/dto/artifacts.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands {

ipc::dto::ArtifactIdDto artifact_id_to_dto(const veltrix::model::ArtifactId& id);
veltrix::model::ArtifactId artifact_id_from_dto(const ipc::dto::ArtifactIdDto& dto);
ipc::dto::ArtifactKindDto artifact_kind_dto(veltrix::model::ArtifactKind kind);

}  // namespace veltrix_lib::commands
