/*
 * Keeps one table row per finding code, holding its name and severity, and builds findings from
 * it. The code's numeric value is the index into the table, so a check names only the code and the
 * severity follows from it. The counting helpers read the severity stored in each finding, not the
 * table.
 */
#include "core/validate/findings.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace veltrix::validate {
namespace {

// The names view string literals, which live as long as the program, so they can be handed out
// without copying.
struct CodeInfo {
  std::string_view name;
  Severity severity;
};

constexpr Severity H = Severity::hard;
constexpr Severity S = Severity::soft;

// In declaration order of `FindingCode`.
constexpr std::array<CodeInfo, kFindingCodeCount> kCodes{{
    {"MissingRequiredField", H},
    {"InvalidSlug", H},
    {"ReservedSlug", H},
    {"InvalidContextKey", H},
    {"EmbeddingCycle", H},
    {"EmbeddingDepthExceeded", H},
    {"InputNameEmpty", H},
    {"InputNameInvalid", H},
    {"InputNameDuplicate", H},
    {"SelectNoOptions", H},
    {"XmlFilterNoSource", H},
    {"XmlFilterSourceBroken", H},
    {"SimpleContentNoSource", H},
    {"SimpleContentContextListBroken", H},
    {"ContextRefRequired", H},
    {"EmptyBody", S},
    {"BrokenContentRef", H},
    {"BrokenPromptRef", H},
    {"BrokenContextRef", S},
    {"BrokenContextValueRef", H},
    {"BrokenContextSoftTag", S},
    {"BrokenInputRef", H},
    {"VisibleWhenInvalid", H},
    {"UndeclaredInputPlaceholder", H},
    {"UnusedInput", S},
    {"SelectContextListBroken", S},
    {"XmlFilterDefaultPartial", S},
    {"XmlFilterScopeInvalid", S},
    {"TooManyTags", H},
    {"InvalidTag", H},
    {"TagTooLong", H},
    {"TagTooShort", H},
    {"DuplicateTag", H},
    {"InvalidAgentColor", H},
    {"InvalidCategory", H},
    {"CategoryTooShort", H},
    {"CategoryTooLong", H},
    {"MemoryImportsItself", H},
}};

// Ties the count to the last enumerator, but not the rows to their order. A row left out would
// still compile: the remaining rows would shift, and the last one would have an empty name and
// hard severity. A new code therefore needs its row at the same position as its enumerator.
static_assert(static_cast<std::size_t>(FindingCode::MemoryImportsItself) + 1 == kFindingCodeCount);

}  // namespace

std::string_view finding_code_name(FindingCode code) { return kCodes[static_cast<std::size_t>(code)].name; }

Severity severity_of(FindingCode code) { return kCodes[static_cast<std::size_t>(code)].severity; }

Finding make_finding(FindingCode code, FindingSite site, std::string message) {
  return Finding{code, severity_of(code), std::move(site), std::move(message), std::nullopt};
}

std::string in_quotes(std::string_view text) {
  std::string out;
  // Room for the text and the two quotes. Quotes inside the text are not escaped: a"b becomes
  // "a"b".
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

bool has_hard_finding(const Findings& findings) {
  // Stops at the first hard finding, and is false for an empty list.
  return std::ranges::any_of(findings, [](const Finding& f) { return f.severity == Severity::hard; });
}

std::size_t count_hard(const Findings& findings) {
  return static_cast<std::size_t>(
      std::ranges::count_if(findings, [](const Finding& f) { return f.severity == Severity::hard; }));
}

std::size_t count_soft(const Findings& findings) {
  return static_cast<std::size_t>(
      std::ranges::count_if(findings, [](const Finding& f) { return f.severity == Severity::soft; }));
}

}  // namespace veltrix::validate
