#pragma once
// The per-path facts of a file that blocks a pull or must be resolved before it is
// published: whether its working-tree content is hard-invalid, and why, with the
// caller's two memberships (changed on `main`, changed here). Blocking: reads one file.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "app/data/validation_snapshot.hpp"
#include "app/ipc/dto/pr_pull.hpp"

namespace veltrix_lib::pr::support {

// The row of `relative` (data-relative, "/" separated). By kind of path:
// "workflow-type-denylist.yaml", "memory-meta.yaml", "categories.yaml" and a context's
// "workflow-type.json" or "origins.yaml" take their side file's push check (reason
// "ParseError"); a path the snapshot maps to an artifact is read beneath the root (no
// link) and validated against the snapshot, hard findings only, bytes that are not
// UTF-8 giving "ParseError" and an unreadable file nothing; any other path is not
// hard-invalid. `main_changed` and `you_changed` are membership of the two sets. Never
// fails.
ipc::dto::pr::PrPullBlockedFileDto blocked_file_record(const std::filesystem::path& data_root,
                                                       const ValidationSnapshot& snapshot, std::string_view relative,
                                                       const std::set<std::string>& main_changed,
                                                       const std::set<std::string>& you_changed);

}  // namespace veltrix_lib::pr::support
