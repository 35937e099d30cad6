#pragma once
// Validation findings: what rule an artifact breaks, how badly, where, and the
// message shown for it. Validators append findings in the order of their checks,
// and callers show them in that order. Plain values and pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrix::validate {

// A hard finding blocks a save; a soft one is a warning. The values are part of
// the contract: counters compare them.
enum class Severity : std::uint8_t { hard = 0, soft = 1 };

// The rules, in their fixed order; an enumerator's name is the code the interface
// receives.
enum class FindingCode : std::uint8_t {
  MissingRequiredField,
  InvalidSlug,
  ReservedSlug,
  InvalidContextKey,
  EmbeddingCycle,
  EmbeddingDepthExceeded,
  InputNameEmpty,
  InputNameInvalid,
  InputNameDuplicate,
  SelectNoOptions,
  XmlFilterNoSource,
  XmlFilterSourceBroken,
  SimpleContentNoSource,
  SimpleContentContextListBroken,
  ContextRefRequired,
  EmptyBody,
  BrokenContentRef,
  BrokenPromptRef,
  BrokenContextRef,
  BrokenContextValueRef,
  BrokenContextSoftTag,
  BrokenInputRef,
  VisibleWhenInvalid,
  UndeclaredInputPlaceholder,
  UnusedInput,
  SelectContextListBroken,
  XmlFilterDefaultPartial,
  XmlFilterScopeInvalid,
  TooManyTags,
  InvalidTag,
  TagTooLong,
  TagTooShort,
  DuplicateTag,
  InvalidAgentColor,
  InvalidCategory,
  CategoryTooShort,
  CategoryTooLong,
  MemoryImportsItself,
};

// Where a finding sits.
struct FieldSite {  // a front-matter field, by name ("slug", "inputs.<name>", ...)
  std::string name;
  friend bool operator==(const FieldSite&, const FieldSite&) = default;
};
struct BlockSite {  // a body block, by its 0-based position
  std::uint64_t index = 0;
  friend bool operator==(const BlockSite&, const BlockSite&) = default;
};
struct ContextValueSite {  // an entry of a context's values
  std::string key;
  friend bool operator==(const ContextValueSite&, const ContextValueSite&) = default;
};
struct InputSite {  // a declared flow input, by name and 0-based position
  std::string name;
  std::uint64_t index = 0;
  friend bool operator==(const InputSite&, const InputSite&) = default;
};
struct ArtifactSite {  // the artifact as a whole
  friend bool operator==(const ArtifactSite&, const ArtifactSite&) = default;
};
using FindingSite = std::variant<FieldSite, BlockSite, ContextValueSite, InputSite, ArtifactSite>;

struct Finding {
  FindingCode code = FindingCode::MissingRequiredField;
  Severity severity = Severity::hard;
  FindingSite site;
  std::string message;
  // Only for EmbeddingCycle: the slugs of the cycle, the first repeated at the end.
  std::optional<std::vector<std::string>> cycle_path;

  friend bool operator==(const Finding&, const Finding&) = default;
};

using Findings = std::vector<Finding>;

inline constexpr std::size_t kFindingCodeCount = 38;

// The code's enumerator name, as the interface receives it ("EmbeddingCycle").
std::string_view finding_code_name(FindingCode code);

// The severity every finding of `code` has.
Severity severity_of(FindingCode code);

// A finding of `code` with the code's own severity and no `cycle_path`.
Finding make_finding(FindingCode code, FindingSite site, std::string message);

// `text` between two double-quote characters, as messages quote user text.
std::string in_quotes(std::string_view text);

bool has_hard_finding(const Findings& findings);
std::size_t count_hard(const Findings& findings);
std::size_t count_soft(const Findings& findings);

}  // namespace veltrix::validate
