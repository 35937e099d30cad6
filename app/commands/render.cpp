/*
 * Renders an editor's unsaved text into the preview DTO in two layers. The command functions lock
 * the managed workspace and hand it to the text functions, which parse, render against the corpus
 * and convert the result. A stage that fails ends the call with its own text as the error. The
 * lock lives in a local until the command returns, so the corpus stays put for the whole render.
 */
#include "app/commands/render.hpp"

#include "core/model/flow.hpp"
#include "core/parser/frontmatter_error.hpp"
#include "core/parser/prompt.hpp"
#include "core/resolve/render.hpp"

namespace veltrix_lib::commands {

namespace wire = ipc::dto::workspace;

std::expected<wire::RenderOutputDto, std::string> render_prompt_text(const veltrix::workspace::Workspace& workspace,
                                                                   std::string_view text) {
  auto prompt = veltrix::parser::parse_prompt(text);
  if (!prompt) return std::unexpected(prompt.error().message());
  auto rendered = veltrix::resolve::render_prompt(*prompt, workspace.corpus());
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  return wire::RenderOutputDto::from_output(*rendered);
}

std::expected<wire::RenderOutputDto, std::string> render_flow_text(const veltrix::workspace::Workspace& workspace,
                                                                 std::string_view text,
                                                                 const wire::InputValuesDto& inputs) {
  auto flow = veltrix::model::Flow::from_yaml_str(text);
  if (!flow) return std::unexpected(veltrix::parser::FrontmatterError::yaml(flow.error()).message());
  // Null both when the flow names no context and when the corpus lacks the named one, so an
  // unknown context does not fail the preview at this step; the renderer gets the null and
  // decides.
  const veltrix::model::Context* context = flow->context_ref ? workspace.corpus().context(*flow->context_ref) : nullptr;
  auto rendered =
      veltrix::resolve::render_flow(*flow, workspace.corpus(), wire::to_input_values(inputs), context);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  return wire::RenderOutputDto::from_output(*rendered);
}

std::expected<wire::RenderOutputDto, std::string> render_prompt(repository_access::RepositoryGuard,
                                                               lib::State<ManagedWorkspace> workspace,
                                                               std::string text) {
  // The unnamed guard parameter keeps the repository admitted until the call ends. It is already
  // held when the mutex is taken, which keeps the order of lease first, workspace second.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return render_prompt_text(**held, text);
}

std::expected<wire::RenderOutputDto, std::string> render_flow(repository_access::RepositoryGuard,
                                                             lib::State<ManagedWorkspace> workspace, std::string text,
                                                             wire::InputValuesDto inputs) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return render_flow_text(**held, text, inputs);
}

}  // namespace veltrix_lib::commands
