#pragma once

#include <cstddef>
#include <string_view>

namespace kivo {

// Pages write their signals into document titles, which arrive as UTF-8. Their tokens are
// separated by any character of Unicode's White_Space property, not just ASCII blanks, so a
// page that joins tokens with a no-break space is still understood.

// The length in bytes of the white-space character that starts at `pos`, or 0 when the
// character there is not white space (or `pos` is at the end).
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace kivo
