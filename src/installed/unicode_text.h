#pragma once

// The few text operations the game scan and the game detection share. Process names, arguments
// and paths arrive as raw bytes; they become text by replacing every ill-formed UTF-8 sequence
// with U+FFFD, and from then on these helpers may assume valid UTF-8.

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

// Equal byte lengths and equal bytes once A-Z are mapped to a-z; nothing else is folded.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace kivo
