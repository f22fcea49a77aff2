#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// A text as a JSON string literal, quotes included, for handing it to a page inside a script:
// double quote, backslash and control characters escaped, every other character unchanged.
// None when the text is not valid UTF-8.
std::optional<std::string> json_quote_string(std::string_view text);

}  // namespace kivo
