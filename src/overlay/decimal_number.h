#pragma once

#include <optional>
#include <string_view>

namespace kivo {

// The whole of `text` read as a decimal number, correctly rounded to a double: an optional sign,
// then digits with an optional decimal point (at least one digit in all) and an optional
// exponent, or one of the words inf, infinity and nan in any letter case. Nothing else is a
// number: no blanks, no hexadecimal, no partial input. A value too large for a double becomes
// infinity; one too small becomes zero.
std::optional<double> parse_decimal_number(std::string_view text);

}  // namespace kivo
