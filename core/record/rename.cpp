/*
 * Turns declared field and variant names into wire names, one ASCII character at a time. Fields
 * and variants take separate paths because their declared shapes differ: a field is already split
 * by underscores, while a variant's words are found from its capitals.
 */
#include "core/record/rename.hpp"

#include <utility>

namespace veltrix::record {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Every capital after the first character starts a new word, so a run of capitals is split letter
// by letter: `HTTPError` with '_' gives "h_t_t_p_error".
std::string split_words(std::string_view declared, char separator) {
  std::string out;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (i > 0 && is_upper(declared[i])) out += separator;
    out += to_lower(declared[i]);
  }
  return out;
}

}  // namespace

std::string_view rule_name(RenameRule rule) {
  switch (rule) {
    case RenameRule::snake_case: return "snake_case";
    case RenameRule::camel_case: return "camelCase";
    case RenameRule::kebab_case: return "kebab-case";
    case RenameRule::none: break;
  }
  return "";
}

std::string rename_field(RenameRule rule, std::string_view declared) {
  switch (rule) {
    case RenameRule::camel_case: {
      std::string out;
      bool capitalize = false;
      for (char c : declared) {
        if (c == '_') {
          capitalize = !out.empty();  // a leading underscore only disappears
        } else {
          // The flag is spent on the next character even when that has no capital form: `line_2d`
          // becomes "line2d".
          out += capitalize ? to_upper(c) : c;
          capitalize = false;
        }
      }
      return out;
    }
    case RenameRule::kebab_case: {
      std::string out(declared);
      for (char& c : out) {
        if (c == '_') c = '-';
      }
      return out;
    }
    case RenameRule::none:
    case RenameRule::snake_case: return std::string(declared);
  }
  // Every rule returns above, so a new enumerator needs its own case here.
  std::unreachable();
}

std::string rename_variant(RenameRule rule, std::string_view declared) {
  switch (rule) {
    case RenameRule::snake_case: return split_words(declared, '_');
    case RenameRule::kebab_case: return split_words(declared, '-');
    case RenameRule::camel_case: {
      std::string out(declared);
      if (!out.empty()) out[0] = to_lower(out[0]);
      return out;
    }
    case RenameRule::none: break;
  }
  return std::string(declared);
}

}  // namespace veltrix::record
