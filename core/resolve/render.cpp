#include "core/resolve/render.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/identifiers.hpp"
#include "core/placeholder.hpp"
#include "core/resolve/render_join.hpp"
#include "core/xml/elements.hpp"
#include "platform/unicode.hpp"

namespace veltrix::resolve {
namespace {

using model::BlockType;
using model::FlowBlock;

// One call's state, passed through the whole expansion. The stack and the depth
// change only around the expansion of a prompt_ref; the diagnostics only grow.
struct RenderContext {
  RenderContext(const Corpus& corpus_, const InputValues& inputs_, const model::Context* context_)
      : corpus(corpus_), inputs(inputs_), context(context_) {}

  const Corpus& corpus;
  const InputValues& inputs;
  const model::Context* context;
  std::vector<std::string> declared;  // the artifact's input names
  std::vector<std::string> stack;     // prompt slugs being expanded, innermost last
  std::optional<std::uint32_t> origin;
  std::uint32_t depth = 0;
  std::vector<Diagnostic> diagnostics;

  // Bytes of the final text produced so far: leaf texts and separators, each
  // counted once, so it ends equal to the joined text's size.
  std::size_t emitted = 0;
  std::size_t work = 0;  // bytes of block texts and content bodies read
  bool too_large = false;
};

void raise(RenderContext& ctx, DiagnosticKind kind) {
  if (ctx.diagnostics.size() >= kMaxRenderDiagnostics) {
    ctx.too_large = true;
    return;
  }
  const Severity severity = severity_of(kind);
  ctx.diagnostics.push_back({ctx.origin, std::move(kind), severity});
}

void emit(RenderContext& ctx, std::size_t bytes) {
  ctx.emitted += bytes;
  if (ctx.emitted > kMaxRenderedBytes) ctx.too_large = true;
}

void charge(RenderContext& ctx, std::size_t bytes) {
  ctx.work += bytes;
  if (ctx.work > kMaxRenderWork) ctx.too_large = true;
}

// The visible blocks of one body joined into `out` as they are rendered, so an
// embedded prompt writes straight into the text of the block that embeds it.
class Joiner {
 public:
  Joiner(std::string& out, RenderContext& ctx) : out_(out), ctx_(ctx) {}

  // Starts a visible block with the separator it needs; the caller appends its
  // text to what this returns and emits the bytes it adds.
  std::string& open(const FlowBlock& block) {
    if (any_visible_) {
      const std::string_view separator = separator_before(block.linked_to_prev);
      out_ += separator;
      emit(ctx_, separator.size());
    }
    any_visible_ = true;
    return out_;
  }

  // A visible block whose whole text is new output.
  void show(const FlowBlock& block, std::string_view text) {
    open(block) += text;
    emit(ctx_, text.size());
  }

 private:
  std::string& out_;
  RenderContext& ctx_;
  bool any_visible_ = false;
};

bool is_declared(const RenderContext& ctx, std::string_view name) {
  return std::ranges::find(ctx.declared, name) != ctx.declared.end();
}

std::string quoted(std::string_view value) {
  std::string text = "\"";
  text += value;
  text += '"';
  return text;
}

std::string missing_marker(BlockType type, std::string_view slug) {
  return "[!] " + std::string(model::block_type_name(type)) + " " + quoted(slug) + " not found";
}

std::string undeclared_input_marker(std::string_view name) { return "[!] input_ref " + quoted(name) + " not found"; }

std::string cycle_marker(std::string_view slug, const std::vector<std::string>& path) {
  std::string text = "[!] prompt_ref " + quoted(slug) + " skipped \u2014 embedding cycle: ";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += " \u2192 ";
    text += path[i];
  }
  text += " \u2190 cycle closes here.";
  return text;
}

std::string depth_marker(std::string_view slug) {
  return "[!] prompt_ref " + quoted(slug) + " skipped \u2014 expansion exceeded depth " +
         std::to_string(MAX_EMBED_DEPTH);
}

// The first entry of `key` in the bound context; later entries never count.
const model::ContextValue* first_value(const model::Context* context, std::string_view key) {
  if (context == nullptr) return nullptr;
  auto entry = std::ranges::find(context->values, key, &model::ContextValue::key);
  return entry == context->values.end() ? nullptr : &*entry;
}

// The key of a slug text that is, trimmed, exactly one {{context.X}}.
std::optional<std::string_view> single_context_key(std::string_view text) {
  constexpr std::string_view kNamespace = "context.";
  if (text.find("{{") == std::string_view::npos) return std::nullopt;  // most slugs: skip the trim
  text = platform::trim_white_space(text);
  if (text.size() < 4 || !text.starts_with("{{") || !text.ends_with("}}")) return std::nullopt;
  const std::string_view inner = platform::trim_white_space(text.substr(2, text.size() - 4));
  if (!inner.starts_with(kNamespace) || !model::is_valid_key(inner.substr(kNamespace.size()))) return std::nullopt;
  return inner.substr(kNamespace.size());
}

struct Slug {
  std::string value;
};
struct Slugs {
  std::vector<std::string> values;  // never empty
};
struct Skip {};
struct Verbatim {
  std::string text;
};
using SlugResolution = std::variant<Slug, Slugs, Skip, Verbatim>;

// What a ref block's slug text names: the text as written, or the value of the one
// context placeholder it consists of.
SlugResolution resolve_ref_slug(RenderContext& ctx, const FlowBlock& block, bool lists_allowed) {
  const std::string& text = block.payload;
  const std::optional<std::string_view> key = single_context_key(text);
  if (!key) return Slug{text};
  const model::ContextValue* value = first_value(ctx.context, *key);
  if (value != nullptr) {
    if (const auto* slugs = std::get_if<model::ContextValue::ListOfSlugRef>(&value->value); slugs && lists_allowed) {
      if (slugs->value.empty()) return Skip{};
      return Slugs{slugs->value};
    }
    if (const auto* scalar = std::get_if<model::ContextValue::Scalar>(&value->value)) return Slug{scalar->value};
    if (const auto* slug = std::get_if<model::ContextValue::SlugRef>(&value->value)) return Slug{slug->value};
  }
  raise(ctx, context_key_problem(*key, ctx.context));
  if (block.optional) return Skip{};
  return Verbatim{text};
}

// A content_ref embeds an xml content's top-level elements, a simple content's body
// trimmed; a simple_content_ref always the trimmed body.
std::string embed(RenderContext& ctx, const model::Content& content, BlockType type) {
  charge(ctx, content.body.size());
  if (type == BlockType::SimpleContentRef || content.type == model::ContentType::Simple) {
    return std::string(platform::trim_white_space(content.body));
  }
  std::string text;
  const std::vector<xml::XmlElementSpan> elements = xml::top_level_elements(content.body);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) text += kBlockSeparator;
    text.append(content.body, elements[i].start, elements[i].end - elements[i].start);
  }
  return text;
}

// Each renders one visible block into `joiner`, or answers false for a hidden one,
// which adds nothing.
bool render_block(const FlowBlock& block, RenderContext& ctx, Joiner& joiner);

bool render_rich_text(const FlowBlock& block, RenderContext& ctx, Joiner& joiner) {
  placeholder::Substitution substituted = placeholder::substitute(block.payload, ctx.inputs, ctx.context);
  std::vector<std::string> declared_unresolved;
  for (const placeholder::Placeholder& p : substituted.unresolved) {
    if (p.kind == placeholder::Placeholder::Kind::Input) {
      raise(ctx, UnresolvedInput{p.name});
      if (is_declared(ctx, p.name)) declared_unresolved.push_back(p.name);
    } else {
      raise(ctx, context_key_problem(p.name, ctx.context));
    }
  }
  if (block.optional && !substituted.unresolved.empty()) return false;
  if (declared_unresolved.empty()) {
    joiner.show(block, substituted.text);
  } else {
    joiner.show(block, placeholder::substitute_simple(substituted.text, declared_unresolved).text);
  }
  return true;
}

bool render_input_ref(const FlowBlock& block, RenderContext& ctx, Joiner& joiner) {
  const std::string& name = block.payload;
  if (!is_declared(ctx, name)) {
    raise(ctx, BrokenInputRef{name});
    joiner.show(block, undeclared_input_marker(name));
    return true;
  }
  if (ctx.inputs.is_blank(name)) {
    raise(ctx, UnresolvedInput{name});
    if (block.optional) return false;
    joiner.show(block, {});
    return true;
  }
  const InputValue& value = *ctx.inputs.find(name);
  if (const auto* file = std::get_if<InputValue::File>(&value.value)) {
    joiner.show(block, "<" + name + ">\n" + file->value + "\n</" + name + ">");
  } else {
    joiner.show(block, value.text());
  }
  return true;
}

bool render_content_ref(const FlowBlock& block, RenderContext& ctx, Joiner& joiner) {
  SlugResolution resolution = resolve_ref_slug(ctx, block, true);
  if (std::holds_alternative<Skip>(resolution)) return false;
  if (auto* verbatim = std::get_if<Verbatim>(&resolution)) {
    joiner.show(block, verbatim->text);
    return true;
  }
  // One slug, or a list whose pieces are joined with an empty line between them,
  // empty pieces keeping their place.
  std::vector<std::string> slugs;
  if (auto* one = std::get_if<Slug>(&resolution)) {
    slugs.push_back(std::move(one->value));
  } else {
    slugs = std::move(std::get<Slugs>(resolution).values);
  }
  std::string& out = joiner.open(block);
  for (std::size_t i = 0; i < slugs.size() && !ctx.too_large; ++i) {
    const std::size_t before = out.size();
    if (i > 0) out += kBlockSeparator;
    const std::string& slug = slugs[i];
    if (const model::Content* content = ctx.corpus.content(slug)) {
      const std::string piece = embed(ctx, *content, block.type);
      if (piece.empty()) raise(ctx, EmbeddedContentEmpty{slug});
      out += piece;
    } else {
      raise(ctx, BrokenContentRef{slug});
      out += missing_marker(block.type, slug);
    }
    emit(ctx, out.size() - before);
  }
  return true;
}

bool render_prompt_ref(const FlowBlock& block, RenderContext& ctx, Joiner& joiner) {
  SlugResolution resolution = resolve_ref_slug(ctx, block, false);
  if (std::holds_alternative<Skip>(resolution)) return false;
  if (auto* verbatim = std::get_if<Verbatim>(&resolution)) {
    joiner.show(block, verbatim->text);
    return true;
  }
  const std::string slug = std::move(std::get<Slug>(resolution).value);
  const model::Prompt* prompt = ctx.corpus.prompt(slug);
  if (prompt == nullptr) {
    raise(ctx, BrokenPromptRef{slug});
    joiner.show(block, missing_marker(BlockType::PromptRef, slug));
    return true;
  }
  if (auto open = std::ranges::find(ctx.stack, slug); open != ctx.stack.end()) {
    std::vector<std::string> path(open, ctx.stack.end());
    path.push_back(slug);
    const std::string marker = cycle_marker(slug, path);
    raise(ctx, EmbeddingCycle{std::move(path)});
    joiner.show(block, marker);
    return true;
  }
  if (ctx.depth >= MAX_EMBED_DEPTH) {
    raise(ctx, DepthExceeded{MAX_EMBED_DEPTH});
    joiner.show(block, depth_marker(slug));
    return true;
  }
  // The embedded prompt's blocks, joined among themselves, are this block's text.
  Joiner nested(joiner.open(block), ctx);
  ctx.stack.push_back(slug);
  ++ctx.depth;
  for (const FlowBlock& inner : prompt->body) {
    if (ctx.too_large) break;
    render_block(inner, ctx, nested);
  }
  --ctx.depth;
  ctx.stack.pop_back();
  return true;
}

bool is_visible(const FlowBlock& block, const RenderContext& ctx) {
  if (!block.visible_when) return true;
  const InputValue* value = ctx.inputs.find(block.visible_when->input);
  const auto* toggle = value == nullptr ? nullptr : std::get_if<InputValue::Bool>(&value->value);
  const bool actual = toggle != nullptr && toggle->value;
  return actual == block.visible_when->equals;
}

bool render_block(const FlowBlock& block, RenderContext& ctx, Joiner& joiner) {
  charge(ctx, block.payload.size() + 1);
  if (!is_visible(block, ctx)) return false;
  switch (block.type) {
    case BlockType::RichText:
      return render_rich_text(block, ctx, joiner);
    case BlockType::InputRef:
      return render_input_ref(block, ctx, joiner);
    case BlockType::ContentRef:
    case BlockType::SimpleContentRef:
      return render_content_ref(block, ctx, joiner);
    case BlockType::PromptRef:
      return render_prompt_ref(block, ctx, joiner);
  }
  std::unreachable();
}

// Renders the top-level blocks one by one, each diagnostic carrying the index of
// the block it came from, then joins them with their spans. Stops as soon as the
// output is too large.
std::expected<RenderOutput, std::string> render_top_level(const std::vector<FlowBlock>& blocks, RenderContext& ctx) {
  std::vector<RenderedBlock> rendered;
  rendered.reserve(blocks.size());
  bool any_visible = false;
  for (std::size_t index = 0; index < blocks.size() && !ctx.too_large; ++index) {
    ctx.origin = static_cast<std::uint32_t>(index);
    RenderedBlock block{{}, false, blocks[index].linked_to_prev};
    Joiner own(block.text, ctx);
    block.hidden = !render_block(blocks[index], ctx, own);
    if (!block.hidden) {
      if (any_visible) emit(ctx, separator_before(block.linked_to_prev).size());
      any_visible = true;
    }
    rendered.push_back(std::move(block));
  }
  if (ctx.too_large) return std::unexpected(std::string(kRenderedOutputTooLarge));
  auto [text, spans] = join_blocks_with_spans(rendered);
  return RenderOutput{std::move(text), std::move(spans), std::move(ctx.diagnostics)};
}

}  // namespace

DiagnosticKind context_key_problem(std::string_view key, const model::Context* context) {
  if (const model::ContextValue* value = first_value(context, key)) {
    if (std::holds_alternative<model::ContextValue::List>(value->value)) {
      return ContextKeyWrongKind{std::string(key), "list"};
    }
    if (std::holds_alternative<model::ContextValue::ListOfSlugRef>(value->value)) {
      return ContextKeyWrongKind{std::string(key), "list-of-slug-ref"};
    }
  }
  return UnresolvedContextKey{std::string(key)};
}

std::expected<RenderOutput, std::string> render_prompt(const model::Prompt& prompt, const Corpus& corpus) {
  static const InputValues kNoInputs;
  RenderContext ctx(corpus, kNoInputs, nullptr);
  ctx.stack.push_back(prompt.slug);
  return render_top_level(prompt.body, ctx);
}

std::expected<RenderOutput, std::string> render_flow(const model::Flow& flow, const Corpus& corpus,
                                                     const InputValues& inputs, const model::Context* context) {
  RenderContext ctx(corpus, inputs, context);
  for (const model::FlowInput& input : flow.inputs) ctx.declared.push_back(input.name);
  return render_top_level(flow.body, ctx);
}

}  // namespace veltrix::resolve
