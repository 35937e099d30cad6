#pragma once
// How a failed copy in a target is reported: the kind of a failure, set where it
// happens, and whether that kind passes by itself; the provider field of the copy
// events, the `push_failed` event, and the rewrite of queued copy events whose state
// commit failed. Also the one wording of the sync writers' system failures.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/sync/failure_kind.hpp"
#include "core/sync/provider.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::sync {

// The interface's sync event: this file adds `push_failed` and rewrites the copy events
// and the two other kinds that announce a finished change of a target; every other kind
// passes untouched.
using ipc::dto::sync_events::SyncEvent;

// None for the native layout, "codex" or "antigravity" otherwise.
std::optional<std::string> provider_name(veltrix::sync::Provider provider);

// Appends the `push_failed` event of one copy: transient by `is_transient` of the kind,
// `not_deployable` for an invalid source.
void push_failure_event(std::vector<SyncEvent>& events, std::string_view target_id,
                        ipc::dto::ArtifactIdDto artifact_id, veltrix::sync::Provider provider, CopyFailure failure);

// After the commit that was to record them failed with `error`: each queued `pushed`,
// `output_removed`, `propagated_upstream_delete` and `undeployed_draft` becomes, where
// it stands, a transient `push_failed` of the same target and artifact with "Could not
// record distribution: " and `error`; the provider stays for the first two only.
void fail_unrecorded_events(std::vector<SyncEvent>& events, std::string_view error);

// The system's text for `code`, with " (would block)" for EAGAIN and " (in use)" for
// EBUSY and ETXTBSY, so the reader sees why a retry may pass.
std::string system_error_text(int code);

// `error.message()` worded by `system_error_text`: "<operation>: <text>".
std::string system_failure_text(const veltrix::platform::SystemError& error);

// `error` as a copy failure: worded by `system_failure_text`, `prefix` first, of the kind
// of its code.
CopyFailure system_copy_failure(const veltrix::platform::SystemError& error, std::string_view prefix = {});

}  // namespace veltrix_lib::sync
