#include "signals/unicode_white_space.h"

namespace kivo {

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto byte = [&](std::size_t i) -> unsigned char {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
  };
  const unsigned char b0 = byte(0);
  // U+0009..U+000D and U+0020.
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  // U+0085 and U+00A0: C2 85, C2 A0.
  if (b0 == 0xC2) return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0;
  // U+1680: E1 9A 80.
  if (b0 == 0xE1) return (byte(1) == 0x9A && byte(2) == 0x80) ? 3 : 0;
  if (b0 == 0xE2) {
    const unsigned char b1 = byte(1);
    const unsigned char b2 = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F: E2 80 80..8A, A8, A9, AF.
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;
    }
    // U+205F: E2 81 9F.
    if (b1 == 0x81 && b2 == 0x9F) return 3;
    return 0;
  }
  // U+3000: E3 80 80.
  if (b0 == 0xE3) return (byte(1) == 0x80 && byte(2) == 0x80) ? 3 : 0;
  return 0;
}

namespace {

// The length of the white-space character that ends exactly at `end`, or 0. White-space
// characters are at most three bytes long, so three candidate starts cover every case.
std::size_t white_space_length_before(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    if (white_space_length_at(text, end - length) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (const std::size_t length = white_space_length_at(text, begin)) begin += length;
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = white_space_length_before(text, end);
    if (length == 0 || end - length < begin) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kivo
