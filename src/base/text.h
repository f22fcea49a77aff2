#pragma once

// The text operations every part of the client shares. Process names, file contents, URLs and
// page titles arrive as bytes; they become text by replacing every ill-formed UTF-8 sequence with
// U+FFFD (as the Encoding Standard's decoder does), and from then on these helpers may assume
// valid UTF-8. White space is Unicode's White_Space property, not just ASCII blanks, so a page that
// joins tokens with a no-break space is still understood.

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// The bytes as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD.
std::string to_string_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The full Unicode lower-case mapping of valid UTF-8 text (context-sensitive final sigma
// included), independent of the user's locale.
std::string to_lowercase(std::string_view text);

// The text without leading and trailing Unicode White_Space characters; valid UTF-8 in.
std::string_view trim_whitespace(std::string_view text);

// The length in bytes of the White_Space character that starts at `pos`, or 0 when the character
// there is not white space (or `pos` is at the end).
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// Equal byte lengths and equal bytes once A-Z are mapped to a-z; nothing else is folded.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text with every occurrence of `from` replaced by `to`, left to right and without overlap;
// what a replacement writes is not searched again. An empty `from` replaces nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace kivo
