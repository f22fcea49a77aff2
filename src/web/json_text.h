#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// A text as a JSON string literal, quotes included, for handing it to a page inside a script:
// double quote, backslash and control characters escaped, every other character unchanged.
// None when the text is not valid UTF-8.
std::optional<std::string> json_quote_string(std::string_view text);

// Reading text that must be exactly one JSON value in UTF-8, with nothing but blanks (space, tab,
// line feed, carriage return) around it. Every reader of outside JSON goes through these: left
// to itself the JSON library skips a leading byte-order mark and takes a NUL byte for the end of
// the input, silently dropping whatever follows it. Neither is JSON, so both make the text
// "not one JSON value" here.

// The value, or none.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

// Whether the text is one JSON value, building nothing.
bool is_json_value(std::string_view text);

// Hands the text's events to `sax`; false when the text is not one JSON value or `sax` stopped
// the parse. Never throws.
bool sax_parse_json_value(std::string_view text, nlohmann::json_sax<nlohmann::json>& sax);

}  // namespace kivo
