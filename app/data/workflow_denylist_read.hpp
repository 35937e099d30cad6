#pragma once
// `workflow-type-denylist.yaml` as the side-file protocol reads it, and the workflow
// types it blocks. Every call reads the disk; the file is read beneath the data root
// without following links.
#include <expected>
#include <filesystem>
#include <set>
#include <string>

#include "app/ipc/dto/root_sidecars.hpp"

namespace veltrix_lib::commands::workflow_denylist {

using ipc::dto::root_sidecars::WorkflowDenylistDto;

// The file as read: an empty root or an absent file is the empty read; a file that does
// not parse keeps its hash and gives its parse error; otherwise its slugs in byte order
// without repeats. Fails with "read <path>: <error>", or the escape text for a link.
std::expected<WorkflowDenylistDto, std::string> read_denylist(const std::filesystem::path& data_root);

// The slugs the file lists, as written (no validation); empty when the file is absent,
// unreadable or broken. Membership is byte for byte. Never fails.
std::set<std::string> blocked_workflow_types(const std::filesystem::path& data_root);

}  // namespace veltrix_lib::commands::workflow_denylist
