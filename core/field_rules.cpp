/*
 * Holds the rules for single fields and the wording of their messages, so that callers such as the
 * category registry report a fault in the same words. Each function takes the text to check, often
 * with a name for it, and returns a message or nothing; the label rule returns a list, as it can
 * find two faults. Most of them add a subject or a limit to a shared check from the model. Where
 * several checks follow one another, the first that fails decides the message.
 */
#include "core/field_rules.hpp"

#include <filesystem>

#include "core/model/context_scope.hpp"
#include "core/model/identifiers.hpp"
#include "core/origins.hpp"
#include "platform/unicode.hpp"

namespace veltrix::field_rules {
namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Ends a sentence begun by the caller: with 40 and 52, "exceeds " is followed by "40 characters
// (found 52)".
std::string found(std::size_t limit, std::size_t length) {
  return std::to_string(limit) + " characters (found " + std::to_string(length) + ")";
}

}  // namespace

std::optional<std::string> memory_context_fault(std::string_view context) {
  // "global" is itself in the slug character set.
  if (!model::is_slug_charset(context)) {
    return "memory metadata: context " + in_quotes(context) + " must be \"global\" or a kebab-case context slug";
  }
  // Reached only with slug characters, so a wrong character is reported by the message above,
  // which also names "global" as a choice.
  return model::new_name_fault("memory metadata: context", context);
}

std::optional<std::string> memory_subpath_fault(std::string_view context, std::string_view subpath) {
  if (!model::is_valid_memory_subpath(subpath)) {
    return "memory metadata: sub-path " + in_quotes(subpath) + " of context " + in_quotes(context) +
           " is not a valid relative path";
  }
  if (auto fault = model::new_path_fault("memory metadata: sub-path", subpath)) return fault;
  // An empty sub-path stands for the root memory, the one place the global context may have.
  if (context == model::context_scope::kGlobalSlug && !subpath.empty()) {
    return "memory metadata: the global context has only its root memory, but an entry carries the sub-path " +
           in_quotes(subpath);
  }
  return std::nullopt;
}

// `what` opens the message, so callers can put their own prefix there, such as "flow: category
// key". Characters are checked before length, and length before the leading dash.
std::optional<std::string> category_key_fault(std::string_view what, std::string_view key) {
  const std::string shown = std::string(what) + " " + in_quotes(key);
  if (!model::is_slug_charset(key)) return shown + " must be kebab-case (lowercase, digits, dashes)";
  // The character set is ASCII, so bytes count characters.
  if (key.size() < kCategoryKeyMin) return shown + " must be at least " + found(kCategoryKeyMin, key.size());
  if (key.size() > kCategoryKeyMax) return shown + " exceeds " + found(kCategoryKeyMax, key.size());
  // `front` needs a non-empty key. The minimum length check above ensures that as long as
  // `kCategoryKeyMin` is at least 1.
  if (key.front() == '-') return shown + " must not begin with \"-\"";
  return std::nullopt;
}

std::vector<std::string> category_label_faults(std::string_view kind, std::string_view key, std::string_view label) {
  const std::string prefix = std::string(kind) + ": ";
  std::vector<std::string> faults;
  // Blank and control character exclude each other, so a label of nothing but tabs is reported as
  // empty, not for its tabs.
  if (platform::is_blank(label)) {
    faults.push_back(prefix + "category " + in_quotes(key) + " has an empty label");
  } else if (model::holds_control_character(label)) {
    faults.push_back(prefix + "label of category " + in_quotes(key) + " holds a control character");
  }
  // Checked apart from the two above, so a blank label that is too long gives two messages. The
  // limit counts Unicode scalars, not bytes: "ñ" is 2 bytes in UTF-8 but counts as 1.
  if (const std::size_t length = platform::count_scalars(label); length > kCategoryLabelMax) {
    faults.push_back(prefix + "label of category " + in_quotes(key) + " exceeds " + found(kCategoryLabelMax, length));
  }
  return faults;
}

std::optional<std::string> category_description_fault(std::string_view kind, std::string_view key,
                                                      std::string_view description) {
  // Length is the only rule here, so an empty description passes.
  if (const std::size_t length = platform::count_scalars(description); length > kCategoryDescriptionMax) {
    return std::string(kind) + ": description of category " + in_quotes(key) + " exceeds " +
           found(kCategoryDescriptionMax, length);
  }
  return std::nullopt;
}

std::optional<std::string> context_folder_fault(std::string_view context) {
  return model::single_name_fault("the context", context);
}

std::optional<std::string> blocked_slug_fault(std::string_view slug) {
  if (!model::is_slug_charset(slug)) {
    return "blocked: slug " + in_quotes(slug) + " must be kebab-case (lowercase, digits, dashes)";
  }
  // "global" is made of slug characters and passes the check above, so it needs a test of its own.
  if (slug == model::context_scope::kGlobalSlug) {
    return std::string(
        "blocked: the built-in context \"global\" cannot host a workflow type and does not belong on the list");
  }
  return model::new_name_fault("blocked: slug", slug);
}

// The message names the field through `what` and does not repeat the address.
std::optional<std::string> origin_address_fault(std::string_view what, std::string_view url) {
  if (origins::is_origin_address(url)) return std::nullopt;
  return std::string(what) + " is not an https, http or ssh address";
}

std::optional<std::string> workflow_type_label_fault(std::string_view what, std::string_view text) {
  return model::label_fault(what, text);
}

std::optional<std::string> repository_name_fault(std::string_view what, std::string_view name) {
  return model::single_name_fault(what, name);
}

std::optional<std::string> default_base_fault(std::string_view what, std::string_view base) {
  // The limit is in bytes and tested first, so an overlong text never reaches the revision check.
  // Both failures share one message.
  if (base.size() <= kMaxDefaultBaseBytes && model::is_plain_revision(base)) return std::nullopt;
  return std::string(what) + " is not a plain branch name";
}

std::optional<std::string> target_label_fault(std::string_view label) {
  return model::label_fault("target label", label);
}

// Length and general text faults come first, then the relative path rule, and last the single
// components.
std::optional<std::string> inbox_fault(std::string_view inbox) {
  if (auto fault = model::outside_text_fault("the inbox folder", inbox, kMaxInboxBytes)) return fault;
  if (auto fault = model::relative_path_fault("the inbox folder", inbox)) return fault;
  // Compares whole components, so "a/../b" is refused for its middle one, while "a..b" is a single
  // ordinary name and passes. An empty path has no components and passes the loop.
  for (const std::filesystem::path& piece : std::filesystem::path(inbox)) {
    if (piece == "." || piece == "..") {
      return "the inbox folder " + std::string(inbox) + " has a \".\" or \"..\" component";
    }
  }
  return std::nullopt;
}

}  // namespace veltrix::field_rules
