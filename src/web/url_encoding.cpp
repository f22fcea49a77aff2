#include "web/url_encoding.h"

namespace kivo::url_detail {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  // Most of a URL needs no escaping, so it is copied in runs rather than byte by byte.
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !(ENCODE_TABLE[static_cast<unsigned char>(text[run])] & set)) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[run]);
    const char escaped[3] = {'%', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 15]};
    out.append(escaped, 3);
    i = run + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
        is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace kivo::url_detail
