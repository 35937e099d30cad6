#pragma once
// The renaming rules that turn declared names into wire names: declared fields are
// snake_case, declared variants CamelCase.
#include <string>
#include <string_view>

namespace veltrix::record {

enum class RenameRule { none, snake_case, camel_case, kebab_case };

// The rule's name as the typed description records it: "snake_case", "camelCase",
// "kebab-case"; empty for none.
std::string_view rule_name(RenameRule rule);

// `last_navigated` is "lastNavigated" under camel case and "last-navigated" under
// kebab case; snake case and none keep it.
std::string rename_field(RenameRule rule, std::string_view declared);

// `RepoMissing` is "repo_missing" under snake case, "repo-missing" under kebab case
// and "repoMissing" under camel case; none keeps it.
std::string rename_variant(RenameRule rule, std::string_view declared);

}  // namespace veltrix::record
