/*
 * Turns single field values into findings: each check tests a value, returns early when later
 * tests would be meaningless, and otherwise lets independent rules report side by side. The checks
 * share no state beyond the caller's findings list, so the order in which they are called decides
 * only the order of the findings. The slug check is the common building block: the context check
 * and the artifact name check go through it, and it hands blank text on to the required-field
 * check. Slugs, tags and categories share one character test and one message ending.
 */
#include "core/validate/fields.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/model/identifiers.hpp"
#include "platform/unicode.hpp"

namespace veltrix::validate {
namespace {

using platform::count_scalars;
using platform::is_blank;

// Begins with a space because it is appended straight after a quoted text, as in: tag "Foo" must
// be kebab-case.
constexpr std::string_view kKebabCase = " must be kebab-case (lowercase, digits, dashes)";

// Copies the name, so the finding owns its text and may outlive the view passed in.
FieldSite field(std::string_view name) { return FieldSite{std::string(name)}; }

std::string decimal(std::size_t n) { return std::to_string(n); }

}  // namespace

void require_field(Findings& findings, std::string_view name, std::string_view value) {
  if (!is_blank(value)) return;
  findings.push_back(make_finding(FindingCode::MissingRequiredField, field(name),
                                  "the `" + std::string(name) + "` field is required"));
}

void check_slug(Findings& findings, std::string_view slug) {
  // The early return keeps a blank slug to one finding; without it the character test would run on
  // blank text as well.
  if (is_blank(slug)) {
    require_field(findings, "slug", slug);
    return;
  }
  if (!model::is_slug_charset(slug)) {
    findings.push_back(
        make_finding(FindingCode::InvalidSlug, field("slug"), "slug " + in_quotes(slug) + std::string(kKebabCase)));
  }
}

void check_tags(Findings& findings, std::span<const std::string> tags) {
  // Too many tags do not end the check: with three tags the count is reported once, and all three
  // are still examined below.
  if (tags.size() > kMaxTags) {
    findings.push_back(make_finding(FindingCode::TooManyTags, field("tags"),
                                    "at most " + decimal(kMaxTags) + " tags are allowed (found " +
                                        decimal(tags.size()) + ")"));
  }
  // The views point into the strings of `tags`, which outlive this set, so no tag is copied.
  std::unordered_set<std::string_view> seen;
  for (const std::string& tag : tags) {
    // Counted in scalar values, not bytes: a precomposed "é" is one here, though it takes two
    // bytes in UTF-8.
    const std::size_t length = count_scalars(tag);
    if (!model::is_slug_charset(tag)) {
      findings.push_back(
          make_finding(FindingCode::InvalidTag, field("tags"), "tag " + in_quotes(tag) + std::string(kKebabCase)));
    }
    // Independent of the character test above, so a tag that is both malformed and too long gives
    // two findings, in that order.
    if (length > kMaxTagLength) {
      findings.push_back(make_finding(FindingCode::TagTooLong, field("tags"),
                                      "tag " + in_quotes(tag) + " exceeds " + decimal(kMaxTagLength) +
                                          " characters (found " + decimal(length) + ")"));
    }
    if (!tag.empty() && length < kMinTagLength) {
      findings.push_back(make_finding(FindingCode::TagTooShort, field("tags"),
                                      "tag " + in_quotes(tag) + " must be at least " + decimal(kMinTagLength) +
                                          " characters (found " + decimal(length) + ")"));
    }
    // `insert` reports false from the second occurrence on, so a tag written three times gives two
    // findings. The comparison is exact, with no trimming or change of case.
    if (!seen.insert(tag).second) {
      findings.push_back(
          make_finding(FindingCode::DuplicateTag, field("tags"), "tag " + in_quotes(tag) + " is used more than once"));
    }
  }
}

void check_category(Findings& findings, const model::Extra& extra) {
  const yaml::Value* value = extra.find("category");
  if (value == nullptr || value->is_null()) return;
  const std::string* text = value->as_string();
  // A value that is present but not text, such as a list, has no characters to measure, so the
  // check ends here.
  if (text == nullptr) {
    findings.push_back(make_finding(FindingCode::InvalidCategory, field("category"),
                                    "category must be a kebab-case string (lowercase, digits, dashes)"));
    return;
  }
  // Unlike the slug and tag checks, this one judges the trimmed text, and its messages quote that
  // text: " a " is reported as "a", found 1.
  const std::string_view category = platform::trim_white_space(*text);
  if (category.empty()) return;
  const std::size_t length = count_scalars(category);
  if (!model::is_slug_charset(category)) {
    findings.push_back(make_finding(FindingCode::InvalidCategory, field("category"),
                                    "category " + in_quotes(category) + std::string(kKebabCase)));
  }
  if (length > kMaxCategoryLength) {
    findings.push_back(make_finding(FindingCode::CategoryTooLong, field("category"),
                                    "category " + in_quotes(category) + " exceeds " + decimal(kMaxCategoryLength) +
                                        " characters (found " + decimal(length) + ")"));
  }
  if (length < kMinCategoryLength) {
    findings.push_back(make_finding(FindingCode::CategoryTooShort, field("category"),
                                    "category " + in_quotes(category) + " must be at least " +
                                        decimal(kMinCategoryLength) + " characters (found " + decimal(length) + ")"));
  }
}

void check_agent_color(Findings& findings, const std::optional<std::string>& color) {
  if (!color || is_blank(*color) || model::is_agent_color(*color)) return;
  std::string names;
  // The list is built only once the colour is known to be wrong, and it comes from the same table
  // that names the allowed colours, so the message follows changes to that table.
  for (std::string_view name : model::kAgentColors) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  findings.push_back(make_finding(FindingCode::InvalidAgentColor, field("color"),
                                  "color " + in_quotes(*color) + " must be one of: " + names));
}

void check_id_name(Findings& findings, const model::ArtifactId& id) {
  using Id = model::ArtifactId;
  // The branches are chosen at compile time by the type held. A type that matches neither branch
  // compiles to nothing, so a new kind of id whose name needs checking must be added here by hand.
  std::visit(
      [&](const auto& named) {
        using T = std::decay_t<decltype(named)>;
        if constexpr (std::is_same_v<T, Id::Skill> || std::is_same_v<T, Id::Command> ||
                      std::is_same_v<T, Id::Agent>) {
          check_slug(findings, named.slug);
        } else if constexpr (std::is_same_v<T, Id::Memory>) {
          if (!model::is_valid_memory_subpath(named.subpath)) {
            findings.push_back(make_finding(FindingCode::InvalidSlug, field("path"),
                                            "memory path " + in_quotes(named.subpath) + " is not a valid sub-path"));
          }
        }
      },
      id.value);
}

void check_context_slug(Findings& findings, const model::Context& context) {
  check_slug(findings, context.slug);
  // An exact comparison, made in addition to the slug check. The reserved word is itself made of
  // lowercase letters, so the character rule alone would let it through.
  if (context.slug == model::context_scope::kGlobalSlug) {
    findings.push_back(make_finding(FindingCode::ReservedSlug, field("slug"),
                                    "\"global\" is reserved: it is the built-in context"));
  }
  require_field(findings, "title", context.title);
  require_field(findings, "description", context.description);
  // Works entry by entry and does not look for repeated keys: the same bad key written twice gives
  // two findings.
  for (const model::ContextValue& value : context.values) {
    if (model::is_valid_key(value.key)) continue;
    findings.push_back(make_finding(FindingCode::InvalidContextKey, ContextValueSite{value.key},
                                    "context key " + in_quotes(value.key) + " must match ^[a-z][a-z0-9_]*$"));
  }
}

void check_body_not_empty(Findings& findings, std::string_view body) {
  if (!is_blank(body)) return;
  findings.push_back(make_finding(FindingCode::EmptyBody, ArtifactSite{}, "the body is empty"));
}

void check_blocks_have_content(Findings& findings, std::span<const model::FlowBlock> blocks) {
  // Blocks of other types count as content even when their payload is blank; only rich text is
  // looked into. For an empty list `any_of` is false, which is how a body without blocks gets the
  // finding.
  const bool has_content = std::ranges::any_of(blocks, [](const model::FlowBlock& block) {
    return block.type != model::BlockType::RichText || !is_blank(block.payload);
  });
  if (has_content) return;
  findings.push_back(make_finding(FindingCode::EmptyBody, ArtifactSite{}, "the body has no content"));
}

}  // namespace veltrix::validate
