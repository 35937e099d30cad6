#pragma once
// Rendering a prompt or a flow into the one text an agent tool receives: contents
// and prompts embedded, input and context values filled in, blocks hidden by their
// conditions, and every reference that does not resolve marked in the text and
// reported as a diagnostic tied to the top-level block it came from. Pure: reads
// the corpus, the input values and the bound context, changes nothing.
//
// Every embedded prompt is expanded afresh wherever it is referred to, so a prompt
// that embeds another many times at each level grows geometrically. Rendering stops
// once the text passes `kMaxRenderedBytes` and answers `kRenderedOutputTooLarge`;
// so it does when the expansion raises more than `kMaxRenderDiagnostics`
// diagnostics or reads more than `kMaxRenderWork` bytes of block texts and content
// bodies, the same blow-up with little text to show for it. Any render within
// those bounds gives its text, spans and diagnostics in full.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"
#include "core/resolve/corpus.hpp"
#include "core/resolve/embed_depth.hpp"
#include "core/resolve/input_value.hpp"
#include "core/resolve/render_output.hpp"

namespace veltrix::resolve {

inline constexpr std::size_t kMaxRenderedBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxRenderDiagnostics = std::size_t{1} << 16;
inline constexpr std::size_t kMaxRenderWork = std::size_t{64} << 20;
inline constexpr std::string_view kRenderedOutputTooLarge = "rendered output is too large";

// Renders a parsed prompt against `corpus`: no input values, no declared inputs,
// no bound context; the prompt's own slug is on the expansion stack, so a
// reference back to it is a cycle. Fails only with `kRenderedOutputTooLarge`.
std::expected<RenderOutput, std::string> render_prompt(const model::Prompt& prompt, const Corpus& corpus);

// Renders a parsed flow with the exercise-time `inputs` (values for undeclared
// names still fill placeholders and conditions) and the bound `context` (null:
// none). Its declared inputs are the names of its `inputs` list. Fails only with
// `kRenderedOutputTooLarge`.
std::expected<RenderOutput, std::string> render_flow(const model::Flow& flow, const Corpus& corpus,
                                                     const InputValues& inputs, const model::Context* context);

// Why {{context.`key`}} gives no single string: `ContextKeyWrongKind` when the
// first entry of the key in the bound `context` is a list or a list-of-slug-ref,
// else `UnresolvedContextKey` (no context, no such key).
DiagnosticKind context_key_problem(std::string_view key, const model::Context* context);

}  // namespace veltrix::resolve
