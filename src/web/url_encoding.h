#pragma once

// The byte-level pieces the URL parser and its host parser share: ASCII classes, the percent-encode
// sets of the URL Standard and percent-decoding (UTF-8 repair is in base/text.h). They work on
// UTF-8 bytes: every byte of a non-ASCII code point is above 0x7E, which every percent-encode set
// contains, so encoding byte by byte gives the same text as encoding code point by code point.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::url_detail {

constexpr bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// The value of an ASCII hex digit.
int hex_value(char c);

// The percent-encode sets. FRAGMENT and QUERY extend C0_CONTROL, SPECIAL_QUERY and PATH extend
// QUERY, and USERINFO, COMPONENT and FORM_URLENCODED each extend the one before.
enum EncodeSet : uint8_t {
  C0_CONTROL = 1,
  FRAGMENT = 2,
  QUERY = 4,
  SPECIAL_QUERY = 8,
  PATH = 16,
  USERINFO = 32,
  COMPONENT = 64,
  FORM_URLENCODED = 128,
};

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// Every "%XX" with two hex digits replaced by its byte; anything else kept.
std::string percent_decode(std::string_view input);

// Which sets each byte belongs to.
constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> table{};
  auto add = [&table](uint8_t sets, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  constexpr uint8_t ALL =
      C0_CONTROL | FRAGMENT | QUERY | SPECIAL_QUERY | PATH | USERINFO | COMPONENT | FORM_URLENCODED;
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) table[c] = ALL;
  }
  add(FRAGMENT, " \"<>`");
  constexpr uint8_t FROM_QUERY =
      QUERY | SPECIAL_QUERY | PATH | USERINFO | COMPONENT | FORM_URLENCODED;
  add(FROM_QUERY, " \"#<>");
  add(SPECIAL_QUERY, "'");
  constexpr uint8_t FROM_PATH = PATH | USERINFO | COMPONENT | FORM_URLENCODED;
  add(FROM_PATH, "?^`{}");
  constexpr uint8_t FROM_USERINFO = USERINFO | COMPONENT | FORM_URLENCODED;
  add(FROM_USERINFO, "/:;=@[\\]^|");
  add(COMPONENT | FORM_URLENCODED, "$%&+,");
  add(FORM_URLENCODED, "!'()~");
  return table;
}
inline constexpr std::array<uint8_t, 256> ENCODE_TABLE = make_encode_table();

inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// The byte as is, or as "%XX" when it is in the set. Inline: the parser calls it for every byte.
inline void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (ENCODE_TABLE[byte] & set) {
    out.push_back('%');
    out.push_back(HEX_UPPER[byte >> 4]);
    out.push_back(HEX_UPPER[byte & 15]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

}  // namespace kivo::url_detail
