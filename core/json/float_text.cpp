/*
 * Takes a number apart into sign, shortest digits and decimal exponent, then lays these out again
 * as plain or exponent text. The two public functions differ in their non-finite forms, their
 * lower bound for plain text and the plus sign.
 */
#include "core/json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace veltrix::json {
namespace {

// x = (-1)^negative * d.ddd * 10^exponent with `digits` the shortest round-trip digits.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Needs a finite `x`, since the text is split at its "e"; both callers deal with the others first.
// 1234.5 prints as "1.2345e+03" and gives digits "12345" with exponent 3.
ShortestDigits shortest_digits(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  ShortestDigits d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  // std::from_chars accepts no leading plus sign.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  return d;
}

std::string plain(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    // The count of digits before the point. 1200.0 has digits "12" and exponent 3, so two zeros
    // fill up to 4; 1234.5 is cut after its fourth digit.
    const int whole = d.exponent + 1;
    if (n <= whole) {
      out += d.digits;
      out.append(static_cast<std::size_t>(whole - n), '0');
      out += ".0";
    } else {
      out += d.digits.substr(0, static_cast<std::size_t>(whole));
      out += '.';
      out += d.digits.substr(static_cast<std::size_t>(whole));
    }
  } else {
    out += "0.";
    // 0.00012 has exponent -4, so three zeros come before "12".
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

std::string exponential(const ShortestDigits& d, bool plus_sign) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  if (d.exponent < 0) {
    out += '-';
  } else if (plus_sign) {
    out += '+';
  }
  out += std::to_string(std::abs(d.exponent));
  return out;
}

}  // namespace

std::string json_float_text(double x) {
  if (!std::isfinite(x)) return "null";
  ShortestDigits d = shortest_digits(x);
  // The exponent alone decides: 1e-5 is written "0.00001" here but "1e-5" by the debug form, whose
  // bound is -4.
  if (x == 0.0 || (d.exponent >= -5 && d.exponent <= 15)) return plain(d);
  return exponential(d, true);
}

std::string debug_float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  ShortestDigits d = shortest_digits(x);
  if (x == 0.0 || (d.exponent >= -4 && d.exponent <= 15)) return plain(d);
  return exponential(d, false);
}

}  // namespace veltrix::json
