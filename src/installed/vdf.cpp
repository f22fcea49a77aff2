#include "installed/vdf.h"

#include <string>

#include "installed/unicode_text.h"

namespace kivo {

std::vector<std::string_view> vdf_values(std::string_view text, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle += '"';
  needle += key;
  needle += '"';

  std::vector<std::string_view> values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim_whitespace(line);
    if (!line.starts_with(needle)) continue;
    const std::string_view rest = trim_whitespace(line.substr(needle.size()));
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
    values.push_back(rest.substr(1, rest.size() - 2));
  }
  return values;
}

}  // namespace kivo
