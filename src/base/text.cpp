/*
 * Byte-level UTF-8 helpers: validation with an ASCII fast path, lossy repair, lowercasing,
 * Unicode-aware trimming and measuring of white space, ASCII case-insensitive comparison and plain
 * substring replacement. ASCII bytes are handled directly, and only other bytes go through ICU's
 * decoding macros and property lookups.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kivo {
namespace {

bool is_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tab, line feed, vertical tab, form feed, carriage return and space: the ASCII part of the
// Unicode White_Space set, checked without a property lookup.
bool is_ascii_white_space(uint8_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_white_space(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

}  // namespace

std::string to_string_lossy(std::string_view bytes) {
  // Valid input is copied as it is.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
  std::string out;
  // The eight spare bytes cover some growth, since each replacement is three bytes where the bad
  // part may be only one.
  out.reserve(bytes.size() + 8);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT steps over the maximal ill-formed subpart, so each one becomes a single U+FFFD.
    U8_NEXT(s, i, length, c);
    // Example: "a\xC3(" becomes "a", U+FFFD, "(": the lone lead byte is replaced and "(" is read
    // next.
    if (c < 0) {
      out += REPLACEMENT;
    } else {
      out.append(bytes.data() + start, static_cast<size_t>(i - start));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: launcher files are almost all ASCII.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof(word));
      // The high bit of every byte is clear only in an all-ASCII word.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    auto cont = [&](size_t k) {
      return i + k < n && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    };
    // Read ahead for the range checks, and used only after cont(1) has confirmed that the byte
    // exists.
    const auto b1 = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    // C0 and C1 could start only overlong two-byte forms, and F5 to FF no character at all, so
    // both fall to the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (!cont(1)) return false;
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (!cont(1) || !cont(2)) return false;
      // Example: E0 80 80 is an overlong form and ED A0 80 is the surrogate U+D800; both are
      // refused.
      if (b0 == 0xE0 && b1 < 0xA0) return false;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) return false;  // surrogate
      i += 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return false;
      if (b0 == 0xF0 && b1 < 0x90) return false;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) return false;  // past U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string to_lowercase(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))));
  // The root locale gives the language-neutral mapping, and the result may differ in length from
  // the input.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t begin = 0;
  while (begin < length) {
    if (s[begin] < 0x80) {
      if (!is_ascii_white_space(s[begin])) break;
      ++begin;
      continue;
    }
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // An ill-formed sequence stops the trim, so invalid bytes are never removed.
    if (c < 0 || !is_white_space(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    if (s[end - 1] < 0x80) {
      if (!is_ascii_white_space(s[end - 1])) break;
      --end;
      continue;
    }
    int32_t prev = end;
    UChar32 c;
    // Decodes backwards and never past begin, so the two ends cannot cross.
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !is_white_space(c)) break;
    end = prev;
  }
  // A view into text, which lives only as long as the caller's string. Example: U+00A0, "x",
  // U+3000 trims to "x".
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + pos);
  if (s[0] < 0x80) return is_ascii_white_space(s[0]) ? 1 : 0;
  // A character is at most four bytes long.
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  int32_t next = 0;
  UChar32 c;
  U8_NEXT(s, next, length, c);
  // The count is in bytes: U+3000 gives 3, and a lone byte above 0x7F gives 0.
  return c >= 0 && is_white_space(c) ? static_cast<std::size_t>(next) : 0;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z fold. Every other byte, including each byte of a multi-byte character, must
    // match exactly.
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match everywhere without advancing, so the text is returned unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace kivo
