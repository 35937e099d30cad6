// The rewrite of one referring artifact on rename: the file is parsed with its kind's
// reader, each recorded site is changed on the record only where it still names the
// old slug, and the record is written back in its writer's canonical form. No text is
// searched or replaced.
#include <algorithm>
#include <string>
#include <variant>

#include "app/commands/rename.hpp"
#include "core/json/render.hpp"
#include "core/model/content.hpp"
#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"

namespace veltrix_lib::commands::rename {
namespace {

using veltrix::model::ArtifactId;
using veltrix::resolve::RefSite;

// Splits at every slash and keeps empty parts: "a/b" gives "a" and "b", and an empty path gives
// one empty part. The parts are views into `path`, so that string must outlive the result.
std::vector<std::string_view> components(const std::string& path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For the last part `slash` is npos, so the count is far larger than what remains; substr cuts
    // it off at the end of the string.
    parts.push_back(std::string_view(path).substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// Replaces the optional field when it names the old slug.
bool rewrite_field(std::optional<std::string>& field, std::string_view old_slug, std::string_view new_slug) {
  // An unset field is a miss and stays unset, so the caller reports the site instead of adding a
  // reference the record does not hold.
  if (!field || *field != old_slug) return false;
  *field = std::string(new_slug);
  return true;
}

bool rewrite_item(std::vector<std::string>& items, std::size_t index, std::string_view old_slug,
                  std::string_view new_slug) {
  // The position is checked before the element is read, because the list may be shorter now than
  // when the site was recorded. With two items, index 2 gives false.
  if (index >= items.size() || items[index] != old_slug) return false;
  items[index] = std::string(new_slug);
  return true;
}

bool apply_to_content(veltrix::model::Content& content, const RefSite& site, std::string_view old_slug,
                      std::string_view new_slug) {
  // The context tag is the one site a content can have rewritten. Any other site stops at the
  // first condition, and the false result becomes the not-found failure in rewrite_with.
  return std::holds_alternative<RefSite::ContextTagField>(site.value) &&
         rewrite_field(content.context, old_slug, new_slug);
}

bool apply_to_prompt(veltrix::model::Prompt& prompt, const RefSite& site, std::string_view old_slug,
                     std::string_view new_slug) {
  // A block is addressed by its position in the body. If blocks were added or removed since
  // indexing, the slug comparison in rewrite_block_ref turns the stale position into a miss unless
  // that block names the old slug too.
  if (const auto* block = std::get_if<RefSite::Block>(&site.value)) {
    return rewrite_block_ref(prompt.body, block->index, old_slug, new_slug);
  }
  return std::holds_alternative<RefSite::ContextTagField>(site.value) &&
         rewrite_field(prompt.context, old_slug, new_slug);
}

bool apply_to_flow(veltrix::model::Flow& flow, const RefSite& site, std::string_view old_slug,
                   std::string_view new_slug) {
  if (const auto* block = std::get_if<RefSite::Block>(&site.value)) {
    return rewrite_block_ref(flow.body, block->index, old_slug, new_slug);
  }
  if (std::holds_alternative<RefSite::ContextRefField>(site.value)) {
    return rewrite_field(flow.context_ref, old_slug, new_slug);
  }
  if (std::holds_alternative<RefSite::ContextTagField>(site.value)) {
    return rewrite_field(flow.context, old_slug, new_slug);
  }
  const auto* input_site = std::get_if<RefSite::InputFrom>(&site.value);
  if (!input_site) return false;
  // Inputs are matched by name, not position, and the first match is taken. A missing input, or
  // one whose kind is not simple content, is a miss.
  const auto input = std::ranges::find(flow.inputs, input_site->input_name, &veltrix::model::FlowInput::name);
  if (input == flow.inputs.end()) return false;
  auto* choice = std::get_if<veltrix::model::SimpleContentInput>(&input->kind);
  if (!choice) return false;
  // Without an item the site means the input's default value; with one it means a position in the
  // inline `from` list. If `from` is unset or holds another alternative, the pointer is null and
  // the site is a miss.
  if (!input_site->item) return rewrite_field(choice->default_value, old_slug, new_slug);
  auto* inline_list = choice->from ? std::get_if<std::vector<std::string>>(&*choice->from) : nullptr;
  return inline_list && rewrite_item(*inline_list, *input_site->item, old_slug, new_slug);
}

bool apply_to_context(veltrix::model::Context& context, const RefSite& site, std::string_view old_slug,
                      std::string_view new_slug) {
  const auto* value_site = std::get_if<RefSite::ContextValue>(&site.value);
  if (!value_site) return false;
  const auto value = std::ranges::find(context.values, value_site->key, &veltrix::model::ContextValue::key);
  if (value == context.values.end()) return false;
  // The site's shape has to agree with the value's type: an item needs a list of slug references,
  // no item needs a single one. When a list has since become a single reference, get_if gives null
  // and the site is a miss.
  if (value_site->item) {
    auto* list = std::get_if<veltrix::model::ContextValue::ListOfSlugRef>(&value->value);
    return list && rewrite_item(list->value, *value_site->item, old_slug, new_slug);
  }
  auto* single = std::get_if<veltrix::model::ContextValue::SlugRef>(&value->value);
  if (!single || single->value != old_slug) return false;
  single->value = std::string(new_slug);
  return true;
}

std::string not_found(const RefSite& site) {
  return "the reference at " + site_debug_text(site) + " was not found — the file changed since it was indexed";
}

// Parses, applies every site, renders; `Read` and `Write` give a record and a text or
// their failure, whose display text `message` turns into the reason.
template <class Record, class Read, class Apply, class Write, class Message>
std::expected<std::string, std::string> rewrite_with(const ReferrerGroup& group, std::string_view text, Read read,
                                                     Apply apply, Write write, Message message,
                                                     std::string_view old_slug, std::string_view new_slug) {
  // Changes stay on the parsed record until every site has matched. The first miss drops the
  // record, so a half-rewritten text is never returned.
  auto parsed = read(text);
  if (!parsed) return std::unexpected(message(parsed.error()));
  Record& record = *parsed;
  for (const RefSite& site : group.sites) {
    // A site may occur only once in a group: a repeat would find the new slug left by the first
    // pass and fail as not found.
    if (!apply(record, site, old_slug, new_slug)) return std::unexpected(not_found(site));
  }
  auto written = write(record);
  if (!written) return std::unexpected(message(written.error()));
  return std::move(*written);
}

std::string frontmatter_message(const veltrix::parser::FrontmatterError& error) { return error.message(); }
std::string plain_message(const std::string& error) { return error; }

}  // namespace

// Folds the per-site list into one group per artifact, so a file with several references is parsed
// and written once. Sites A1, B1, A2 become A with two sites and B with one, each group keeping
// the incoming order.
std::vector<ReferrerGroup> group_referrers(const std::vector<veltrix::resolve::Referrer>& referrers) {
  std::vector<ReferrerGroup> groups;
  for (const auto& referrer : referrers) {
    auto group = std::ranges::find(groups, referrer.artifact, &ReferrerGroup::artifact);
    if (group == groups.end()) {
      groups.push_back({referrer.artifact, {referrer.site}});
    } else {
      group->sites.push_back(referrer.site);
    }
  }
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t i = 0; i < groups.size(); ++i) keyed.emplace_back(groups[i].artifact.relative_path(), i);
  // Paths are compared part by part, not as whole strings, because '-' sorts before '/'. As
  // strings "a-b/x" would precede "a/x"; by parts "a" is a prefix of "a-b", so "a/x" comes first.
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    return std::ranges::lexicographical_compare(components(a.first), components(b.first));
  });
  std::vector<ReferrerGroup> sorted;
  sorted.reserve(groups.size());
  // `keyed` holds each index exactly once, so no group is moved from twice.
  for (const auto& [path, index] : keyed) sorted.push_back(std::move(groups[index]));
  return sorted;
}

bool rewrite_block_ref(std::vector<veltrix::model::FlowBlock>& blocks, std::size_t index, std::string_view old_slug,
                       std::string_view new_slug) {
  using veltrix::model::BlockType;
  // An index past the end is a miss. Only the three reference types are compared and changed; rich
  // text that happens to equal the old slug is left alone and gives false.
  if (index >= blocks.size()) return false;
  veltrix::model::FlowBlock& block = blocks[index];
  switch (block.type) {
    case BlockType::ContentRef:
    case BlockType::SimpleContentRef:
    case BlockType::PromptRef:
      if (block.payload != old_slug) return false;
      block.payload = std::string(new_slug);
      return true;
    case BlockType::RichText:
    case BlockType::InputRef: return false;
  }
  std::unreachable();
}

// Supplies the site description in the not-found message. Block index 3 reads "Block(3)", and an
// item reads "Some(2)" or "None", which keeps a list position apart from a whole value.
std::string site_debug_text(const RefSite& site) {
  auto item_text = [](const std::optional<std::size_t>& item) {
    return item ? "Some(" + std::to_string(*item) + ")" : std::string("None");
  };
  return std::visit(
      [&](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, RefSite::Block>) {
          return "Block(" + std::to_string(value.index) + ")";
        } else if constexpr (std::is_same_v<V, RefSite::ContextRefField>) {
          return "ContextRefField";
        } else if constexpr (std::is_same_v<V, RefSite::ContextTagField>) {
          return "ContextTagField";
        } else if constexpr (std::is_same_v<V, RefSite::ContextValue>) {
          return "ContextValue { key: " + veltrix::json::quote_debug(value.key) + ", item: " + item_text(value.item) +
                 " }";
        } else {
          return "InputFrom { input_name: " + veltrix::json::quote_debug(value.input_name) +
                 ", item: " + item_text(value.item) + " }";
        }
      },
      site.value);
}

// Picks the reader, site function and writer that belong to one kind. It works on text alone and
// touches no file, which lets the rename's dry run call it and discard the result.
std::expected<std::string, std::string> rewrite_text(const ReferrerGroup& group, std::string_view text,
                                                     std::string_view old_slug, std::string_view new_slug) {
  using veltrix::model::ArtifactKind;
  switch (group.artifact.kind()) {
    case ArtifactKind::Content:
      return rewrite_with<veltrix::model::Content>(group, text, &veltrix::read_content, &apply_to_content,
                                                   &veltrix::format_content_frontmatter, &frontmatter_message,
                                                   old_slug, new_slug);
    case ArtifactKind::Prompt:
      return rewrite_with<veltrix::model::Prompt>(group, text, &veltrix::parser::parse_prompt, &apply_to_prompt,
                                                  &veltrix::parser::render_prompt_file, &frontmatter_message,
                                                  old_slug, new_slug);
    case ArtifactKind::Flow:
      return rewrite_with<veltrix::model::Flow>(
          group, text, &veltrix::model::Flow::from_yaml_str, &apply_to_flow,
          [](const veltrix::model::Flow& flow) { return flow.to_yaml_string(); }, &plain_message, old_slug,
          new_slug);
    case ArtifactKind::Context:
      return rewrite_with<veltrix::model::Context>(group, text, &veltrix::parser::parse_context_values,
                                                   &apply_to_context, &veltrix::parser::render_context_yaml,
                                                   &frontmatter_message, old_slug, new_slug);
    // These kinds have no site function, so a group for one of them is an error rather than text
    // passed through unchanged.
    case ArtifactKind::Skill:
    case ArtifactKind::Command:
    case ArtifactKind::Agent:
    case ArtifactKind::Memory: return std::unexpected(group.artifact.relative_path() + " cannot hold a reference");
  }
  std::unreachable();
}

}  // namespace veltrix_lib::commands::rename
