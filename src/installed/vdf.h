#pragma once

// The reading of the launchers' quoted key-value files (Steam's libraryfolders.vdf and app
// manifests) that the scan needs: line by line, "key" "value" pairs, with sections and braces
// never interpreted.

#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

// Every value the text gives for the key, in line order. A line counts when, trimmed, it begins
// with the key in double quotes and the trimmed rest is a double quote, the value (which may be
// empty or hold further quotes), and a closing double quote. No escape is interpreted. The views
// point into the text, which must be valid UTF-8.
std::vector<std::string_view> vdf_values(std::string_view text, std::string_view key);

// The first of those values, reading no further than its line.
std::optional<std::string_view> vdf_first_value(std::string_view text, std::string_view key);

}  // namespace kivo
