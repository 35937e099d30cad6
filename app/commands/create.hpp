#pragma once
// `create_artifact`: a new artifact file from the new-document dialog's fields, built
// with its kind's writer, never over anything already there, and written through the
// save core; a new context also gets its four folders, a new memory its dashboard
// flags in memory-meta.yaml.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/specs.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

// The built-in context deploys only its root memory.
inline constexpr std::string_view kGlobalSubpathMemory =
    "the built-in `global` context only supports the root memory (memories/AGENTS.md); sub-path memories are not "
    "allowed";

// Creates contexts/<slug>/skills, commands, agents and memories, in that order, each
// with its missing parents, beneath the data root and through no link; stops at the
// first failure with "create <folder>: <error>".
std::expected<void, std::string> create_context_folders(const std::filesystem::path& data_root,
                                                        std::string_view slug);

// The creation under the held workspace: the names' rules (`new_artifact_fault`), the
// writer's text, the built-in context's
// root-memory rule, the exists test (a workspace entry, or anything at the path,
// a dangling link or a folder included), the save core without a baseline, then the
// context folders or the memory's metadata (whose failure is dropped). Answers the
// new identity or the error text.
std::expected<ipc::dto::ArtifactIdDto, std::string> create_artifact(veltrix::workspace::Workspace& workspace,
                                                                    fs::self_writes::RecentSelfWrites& self_writes,
                                                                    const ipc::dto::NewArtifactSpec& spec);

// The `create_artifact` command: `create_artifact` with the workspace locked throughout.
std::expected<ipc::dto::ArtifactIdDto, std::string> create_artifact_invoke(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, ipc::dto::NewArtifactSpec spec);

}  // namespace veltrix_lib::commands
