// A page's JSON arguments, read with each escaped half of a surrogate pair as U+FFFD.
//
// Input: one byte that picks the form, then the rest.
// - Even: the rest is any text. The repair changes nothing but whole escapes of surrogates into
//   "\ufffd", at the same length, and a second repair changes nothing; a text the strict reader
//   takes is left as it is and reads the same; whatever is read is valid UTF-8 and writes out as
//   JSON that the strict reader reads back to the same value.
// - Odd: the rest is UTF-16 units (little-endian pairs) of a string, written as a JSON string with
//   every unit escaped (printable ASCII plainly when the form byte says so, a backslash as "\\").
//   It reads as the text a plain UTF-16 decoder makes of the units, U+FFFD for each unpaired
//   surrogate.

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "web/json_text.h"

namespace {

using kivo::fuzz::printable;

bool is_surrogate_escape_at(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  const std::string hex(text.substr(at + 2, 4));
  if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const unsigned long unit = std::stoul(hex, nullptr, 16);
  return unit >= 0xD800 && unit <= 0xDFFF;
}

void check_any_text(std::string_view text) {
  std::string repaired(text);
  kivo::replace_unpaired_surrogate_escapes(repaired);
  FUZZ_CHECK(repaired.size() == text.size(), printable(text));
  for (size_t i = 0; i < text.size(); ++i) {
    if (repaired[i] == text[i]) continue;
    // Inside the hex digits of an escape that was a surrogate and is now U+FFFD's.
    bool inside = false;
    for (size_t start = i >= 5 ? i - 5 : 0; start + 2 <= i && !inside; ++start) {
      inside = is_surrogate_escape_at(text, start) &&
               std::string_view(repaired).substr(start, 6) == "\\ufffd";
    }
    FUZZ_CHECK(inside, "byte " + std::to_string(i) + " of " + printable(text));
  }
  std::string again = repaired;
  kivo::replace_unpaired_surrogate_escapes(again);
  FUZZ_CHECK(again == repaired, printable(text));

  const std::optional<nlohmann::json> strict = kivo::parse_json_value(text);
  const std::optional<nlohmann::json> page = kivo::parse_page_json_value(std::string(text));
  if (strict) {
    FUZZ_CHECK(repaired == text, "a strict JSON text was changed: " + printable(text));
    FUZZ_CHECK(page == strict, printable(text));
  }
  if (page) {
    std::string written;
    try {
      written = page->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
      FUZZ_CHECK(false, "read text that is not UTF-8: " + printable(text));
    }
    FUZZ_CHECK(kivo::parse_json_value(written) == page, printable(text));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What a UTF-16 decoder that replaces makes of the units.
std::string decode_utf16(const std::vector<char16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

void check_escaped_units(uint8_t form, std::string_view rest) {
  std::vector<char16_t> units;
  for (size_t i = 0; i + 1 < rest.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) |
                                          (static_cast<uint8_t>(rest[i + 1]) << 8)));
  }
  const bool plain_ascii = form & 2;
  const char* digits = form & 4 ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text = "\"";
  for (char16_t unit : units) {
    if (unit == '\\') {
      text += "\\\\";
    } else if (plain_ascii && unit >= 0x20 && unit < 0x7F && unit != '"') {
      text += static_cast<char>(unit);
    } else {
      text += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) text += digits[(unit >> shift) & 0xF];
    }
  }
  text += '"';
  const std::optional<nlohmann::json> read = kivo::parse_page_json_value(text);
  FUZZ_CHECK(read && read->is_string(), printable(text));
  FUZZ_CHECK(read->get<std::string>() == decode_utf16(units),
             printable(text) + " read as " + printable(read->get<std::string>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = kivo::fuzz::as_text(data + 1, size - 1);
  if (data[0] & 1) {
    check_escaped_units(data[0], rest);
  } else {
    check_any_text(rest);
  }
  return 0;
}
