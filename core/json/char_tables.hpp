#pragma once
// Unicode properties that the debug quoting of texts needs, from a table generated
// by tools/gen_char_tables.py. Code points above U+10FFFF are neither.

namespace veltrix::json {

// False for separators, control and format characters, surrogates, private-use and
// unassigned code points (U+0020 SPACE excepted); true otherwise.
bool is_printable(char32_t c);

// The Grapheme_Extend property: combining marks and the other characters that extend
// the character before them.
bool is_grapheme_extend(char32_t c);

}  // namespace veltrix::json
