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

// The value of JSON text a page wrote, read as the engine's own text encoders read the page's
// strings: an escape of a UTF-16 surrogate that is not half of a pair (a cut "\ud83d", a lone
// "\udc00", the reversed "\ude00\ud83d") stands for U+FFFD, where a strict reader would refuse
// the whole text. A page that cuts a text by UTF-16 length leaves such halves, and
// JSON.stringify writes them as escapes. Every other rule is parse_json_value's.
std::optional<nlohmann::json> parse_page_json_value(std::string text);

// The repair parse_page_json_value makes first: each escape of an unpaired surrogate becomes
// "\ufffd", in place and at the same length; nothing else changes. A text that is JSON to the
// strict reader is left as it is.
void replace_unpaired_surrogate_escapes(std::string& text);

// Whether the text is one JSON value, building nothing.
bool is_json_value(std::string_view text);

// Hands the text's events to `sax`; false when the text is not one JSON value or `sax` stopped
// the parse. Never throws.
bool sax_parse_json_value(std::string_view text, nlohmann::json_sax<nlohmann::json>& sax);

}  // namespace kivo
