#pragma once
// Text forms of a 64-bit float, both built from the shortest decimal digits that read
// back as the same number (std::to_chars), re-laid here because neither layout is one
// that the standard formats give.
#include <string>

namespace veltrix::json {

// The JSON writer's layout of a finite `x`: plain from 0.00001 up to below 1e16 in
// magnitude, with at least one digit after the point ("12.0", "0.00001", "-0.0");
// otherwise the first digit, the other digits after a point when there are any, "e",
// the exponent's sign and digits ("1e+16", "1.5e-7"). A non-finite `x` gives "null".
std::string json_float_text(double x);

// The debug layout: plain from 0.0001 up to below 1e16 in magnitude (and zero),
// otherwise exponent form without a plus sign ("1e16", "1.5e-7"); "NaN", "inf" and
// "-inf" for the non-finite values.
std::string debug_float_text(double x);

}  // namespace veltrix::json
