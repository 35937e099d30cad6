#pragma once
// How a failed copy in a target is reported: the transient test of a failure's text,
// the provider field of the copy events, the `push_failed` event, and the rewrite of
// queued copy events whose state commit failed. Also the one wording of the sync
// writers' system failures, so a busy file reads as transient.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "core/sync/provider.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::sync {

// The interface's sync event: this file adds `push_failed` and rewrites the copy events
// and the two other kinds that announce a finished change of a target; every other kind
// passes untouched.
using ipc::dto::sync_events::SyncEvent;

// Whether a failure's text looks like a passing lock or interruption: after folding
// A-Z to lower case it holds "lock", "in use", "another process", "sharing
// violation", "would block", "timed out", "timeout" or "interrupted". Words only.
bool classify_lock_error(std::string_view error);

// None for the native layout, "codex" or "antigravity" otherwise.
std::optional<std::string> provider_name(veltrix::sync::Provider provider);

// Appends the `push_failed` event of one copy, transient by `classify_lock_error`.
void push_failure_event(std::vector<SyncEvent>& events, std::string_view target_id,
                        ipc::dto::ArtifactIdDto artifact_id, veltrix::sync::Provider provider, std::string error);

// After the commit that was to record them failed with `error`: each queued `pushed`,
// `output_removed`, `propagated_upstream_delete` and `undeployed_draft` becomes, where
// it stands, a transient `push_failed` of the same target and artifact with "Could not
// record distribution: " and `error`; the provider stays for the first two only.
void fail_unrecorded_events(std::vector<SyncEvent>& events, std::string_view error);

// The system's text for `code`, with " (would block)" for EAGAIN and " (in use)" for
// EBUSY and ETXTBSY, so the transient test reads a busy file as passing; EACCES and
// EPERM keep their permanent wording.
std::string system_error_text(int code);

// `error.message()` worded by `system_error_text`: "<operation>: <text>".
std::string system_failure_text(const veltrix::platform::SystemError& error);

}  // namespace veltrix_lib::sync
