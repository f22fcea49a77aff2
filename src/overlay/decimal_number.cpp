/*
 * Reads a whole string as a double. The sign and the words inf, infinity and nan are handled
 * first. A hand-written scan then checks the digits, point and exponent, and keeps the decimal
 * exponent of the leading non-zero digit. Conversion and rounding are left to std::from_chars, and
 * when it reports the value out of range, the sign of that exponent picks infinity or zero.
 */
#include "overlay/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kivo {

namespace {

// Only the letters of `text` are folded, so `lower_word` must already be lower case; the lengths
// must match too, so "info" is not "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return std::ranges::equal(text, lower_word, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(rest, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }

  // Check the form, and note the decimal exponent of the leading non-zero digit: when the
  // conversion reports the value out of range, its sign tells overflow from underflow.
  std::size_t i = 0;
  std::size_t digits = 0;
  // Example: "123.4" gives 2, "0.005" gives -3, and "1.5e3" gives 0 before the exponent and 3
  // after it.
  std::int64_t leading_exponent = 0;
  bool seen_non_zero = false;
  std::int64_t integer_digits_after_lead = 0;
  for (; i < rest.size() && is_digit(rest[i]); ++i, ++digits) {
    if (seen_non_zero) {
      ++integer_digits_after_lead;
    } else if (rest[i] != '0') {
      seen_non_zero = true;
    }
  }
  if (seen_non_zero) leading_exponent = integer_digits_after_lead;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    std::int64_t fraction_position = 0;
    for (; i < rest.size() && is_digit(rest[i]); ++i, ++digits) {
      ++fraction_position;
      if (!seen_non_zero && rest[i] != '0') {
        seen_non_zero = true;
        leading_exponent = -fraction_position;
      }
    }
  }
  // Rejects "", "." and "e5"; ".5" and "5." both pass.
  if (digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
      exponent_negative = rest[i] == '-';
      ++i;
    }
    const std::size_t exponent_start = i;
    std::int64_t exponent = 0;
    for (; i < rest.size() && is_digit(rest[i]); ++i) {
      // Far beyond any double's range already; saturate instead of overflowing.
      exponent = std::min<std::int64_t>(exponent * 10 + (rest[i] - '0'), 1'000'000'000);
    }
    // An exponent marker with no digits after it, as in "1e" or "1e+", is not a number.
    if (i == exponent_start) return std::nullopt;
    leading_exponent += exponent_negative ? -exponent : exponent;
  }
  if (i != rest.size()) return std::nullopt;

  double value = 0;
  // The sign was stripped above, so from_chars, which takes no leading '+', reads "+5" as "5". The
  // sign comes back at the end, so "-1e-400" gives -0.0.
  const auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = leading_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{} || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kivo
