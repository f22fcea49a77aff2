#include "installed/vdf.h"

#include "base/text.h"

namespace kivo {
namespace {

// The value a line gives for the key, if any; the key is matched with its quotes.
std::optional<std::string_view> line_value(std::string_view line, std::string_view key) {
  line = trim_whitespace(line);
  if (line.size() < key.size() + 2 || line[0] != '"' || line[key.size() + 1] != '"' ||
      line.substr(1, key.size()) != key) {
    return std::nullopt;
  }
  const std::string_view rest = trim_whitespace(line.substr(key.size() + 2));
  if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
  return rest.substr(1, rest.size() - 2);
}

// Calls fn(value) for each line's value in order until it returns false. Lines end at a line
// feed, which takes a carriage return before it along; text after the last line feed is a line
// of its own.
template <class Fn>
void for_each_value(std::string_view text, std::string_view key, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (const auto value = line_value(line, key)) {
      if (!fn(*value)) return;
    }
  }
}

}  // namespace

std::vector<std::string_view> vdf_values(std::string_view text, std::string_view key) {
  std::vector<std::string_view> values;
  for_each_value(text, key, [&](std::string_view value) {
    values.push_back(value);
    return true;
  });
  return values;
}

std::optional<std::string_view> vdf_first_value(std::string_view text, std::string_view key) {
  std::optional<std::string_view> first;
  for_each_value(text, key, [&](std::string_view value) {
    first = value;
    return false;
  });
  return first;
}

}  // namespace kivo
