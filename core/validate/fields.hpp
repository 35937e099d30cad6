#pragma once
// The field checks that several artifact kinds share. Each appends zero or more
// findings to `findings`, in the order of the items it checks; none fails. Texts
// are checked as written unless a check says it trims (by Unicode White_Space);
// lengths count Unicode scalar values.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/artifact_id.hpp"
#include "core/model/context.hpp"
#include "core/model/extra.hpp"
#include "core/model/flow_block.hpp"
#include "core/validate/findings.hpp"

namespace veltrix::validate {

inline constexpr std::size_t kMaxTags = 2;
inline constexpr std::size_t kMinTagLength = 3;
inline constexpr std::size_t kMaxTagLength = 20;
inline constexpr std::size_t kMinCategoryLength = 2;
inline constexpr std::size_t kMaxCategoryLength = 50;

// `MissingRequiredField` at field `name` when `value` is blank.
void require_field(Findings& findings, std::string_view name, std::string_view value);

// A blank slug is `MissingRequiredField`; otherwise one `InvalidSlug` when any
// character is not a-z, 0-9 or "-". Dashes and digits may stand anywhere.
void check_slug(Findings& findings, std::string_view slug);

// `TooManyTags` above two tags, then per tag: `InvalidTag`, `TagTooLong`,
// `TagTooShort` (not for the empty tag), `DuplicateTag` for each repetition.
void check_tags(Findings& findings, std::span<const std::string> tags);

// The `category` extra key: nothing when absent, null or blank; `InvalidCategory`
// for a value that is no text; on the trimmed text `InvalidCategory`, then
// `CategoryTooLong` or `CategoryTooShort`.
void check_category(Findings& findings, const model::Extra& extra);

// `InvalidAgentColor` unless the colour is absent, blank or exactly one of the
// eight agent colours.
void check_agent_color(Findings& findings, const std::optional<std::string>& color);

// The name part that a deployable's path fixes: the slug of a skill, command or
// agent (`check_slug`), the sub-path of a memory (`InvalidSlug` at field "path").
// Contents, prompts, flows and contexts: nothing.
void check_id_name(Findings& findings, const model::ArtifactId& id);

// A context's slug (`check_slug`, then `ReservedSlug` for "global"), title and
// description, then `InvalidContextKey` for each value key off the key rule.
void check_context_slug(Findings& findings, const model::Context& context);

// Soft `EmptyBody` "the body is empty" when `body` is blank.
void check_body_not_empty(Findings& findings, std::string_view body);

// Soft `EmptyBody` "the body has no content" when every block is rich text with
// blank content, no blocks included.
void check_blocks_have_content(Findings& findings, std::span<const model::FlowBlock> blocks);

}  // namespace veltrix::validate
