#include "web/json_text.h"

namespace kivo {

namespace {

using Json = nlohmann::json;

// What the library would misread before it sees a byte of JSON.
bool readable_as_whole(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
}

// The UTF-16 unit of the escape (a backslash, "u", four hex digits) whose backslash is at `at`,
// or none when no such escape starts there (any hex case, as JSON allows).
std::optional<char16_t> unicode_escape_at(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char16_t unit = 0;
  for (char c : text.substr(at + 2, 4)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    unit = static_cast<char16_t>(unit * 16 + digit);
  }
  return unit;
}

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void replace_unpaired_surrogate_escapes(std::string& text) {
  // In JSON a backslash appears only inside strings, where it starts an escape that takes the
  // next character with it; stepping over whole escapes keeps "\\ud83d" (an escaped backslash,
  // then text) apart from an escape. A backslash anywhere else makes the text no JSON either way.
  size_t at = text.find('\\');
  while (at != std::string::npos) {
    size_t next = at + 2;
    if (std::optional<char16_t> unit = unicode_escape_at(text, at)) {
      next = at + 6;
      std::optional<char16_t> following = unicode_escape_at(text, next);
      if (is_high_surrogate(*unit) && following && is_low_surrogate(*following)) {
        next += 6;  // a pair: one character
      } else if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
        text.replace(at + 2, 4, "fffd");
      }
    }
    at = next < text.size() ? text.find('\\', next) : std::string::npos;
  }
}

std::optional<Json> parse_page_json_value(std::string text) {
  replace_unpaired_surrogate_escapes(text);
  return parse_json_value(text);
}

std::optional<std::string> json_quote_string(std::string_view text) {
  try {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> parse_json_value(std::string_view text) {
  if (!readable_as_whole(text)) return std::nullopt;
  Json value = Json::parse(text.data(), text.data() + text.size(), nullptr,
                           /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_json_value(std::string_view text) {
  return readable_as_whole(text) && Json::accept(text.data(), text.data() + text.size());
}

bool sax_parse_json_value(std::string_view text, nlohmann::json_sax<Json>& sax) {
  if (!readable_as_whole(text)) return false;
  try {
    return Json::sax_parse(text.data(), text.data() + text.size(), &sax);
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace kivo
