// The numbers of the overlay's region marker: a text is a number exactly when it has the form
// (sign, digits with at most one point, optional exponent; or inf, infinity, nan), and its value
// is the correctly rounded one that the C library's strtod gives, bit for bit.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "overlay/decimal_number.h"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool has_number_form(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") ||
      equals_ignoring_case(s, "nan")) {
    return true;
  }
  size_t i = 0;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string text(kivo::fuzz::as_text(data, size));
  const std::optional<double> value = kivo::parse_decimal_number(text);
  FUZZ_CHECK(value.has_value() == has_number_form(text), printable(text));
  if (!value) return 0;
  // strtod reads the same forms (and more, which the check above has ruled out).
  const double expected = std::strtod(text.c_str(), nullptr);
  if (std::isnan(expected)) {
    FUZZ_CHECK(std::isnan(*value), printable(text));
    FUZZ_CHECK(std::signbit(*value) == (text[0] == '-'), printable(text));
  } else {
    FUZZ_CHECK(std::memcmp(&expected, &*value, sizeof expected) == 0,
               printable(text) + ": " + std::to_string(*value));
  }
  return 0;
}
