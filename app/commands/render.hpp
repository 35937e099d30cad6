#pragma once
// The live previews: an editor's prompt or flow text, saved or not, rendered against
// the workspace's corpus into text, block spans and diagnostics. Nothing is read from
// disk or written.
#include <expected>
#include <string>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/workspace.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands {

// The prompt file `text` rendered with no inputs and no context, its front-matter
// slug on the expansion stack; fails with the parse error's text or "rendered output
// is too large".
std::expected<ipc::dto::workspace::RenderOutputDto, std::string> render_prompt_text(
    const veltrix::workspace::Workspace& workspace, std::string_view text);

// The flow YAML `text` rendered with `inputs` (undeclared names fill placeholders too)
// and the context its `context_ref` names, when the corpus has it.
std::expected<ipc::dto::workspace::RenderOutputDto, std::string> render_flow_text(
    const veltrix::workspace::Workspace& workspace, std::string_view text,
    const ipc::dto::workspace::InputValuesDto& inputs);

std::expected<ipc::dto::workspace::RenderOutputDto, std::string> render_prompt(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace, std::string text);
std::expected<ipc::dto::workspace::RenderOutputDto, std::string> render_flow(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace, std::string text,
    ipc::dto::workspace::InputValuesDto inputs);

}  // namespace veltrix_lib::commands
