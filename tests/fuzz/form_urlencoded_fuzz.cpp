// The form encoding of the popup pages' query pairs: the output is plain ASCII of the form
// alphabet, and decoding it ("+" to a blank, "%XX" to its byte) gives the input back, with
// ill-formed UTF-8 replaced by U+FFFD the way a browser decodes it (one replacement per maximal
// ill-formed subpart).

#include "fuzz_support.h"
#include "web/form_urlencoded.h"

namespace {

using kivo::fuzz::printable;

// The WHATWG UTF-8 decoder with replacement.
std::string decode_lossy(std::string_view in) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t needed = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      needed = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      needed = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      needed = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    size_t seen = 0;
    while (seen < needed && i + 1 + seen < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + 1 + seen]);
      const unsigned lo = seen == 0 ? low : 0x80;
      const unsigned hi = seen == 0 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++seen;
    }
    if (seen == needed) {
      out.append(in.substr(i, needed + 1));
    } else {
      out += REPLACEMENT;
    }
    i += 1 + seen;
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is never written
}

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kivo::fuzz::as_text(data, size);
  std::string encoded = "prefix=";
  kivo::append_form_urlencoded(encoded, input);
  FUZZ_CHECK(encoded.starts_with("prefix="), "the output was not appended");
  std::string decoded;
  for (size_t i = 7; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size(), printable(encoded));
      const int high = hex_value(encoded[i + 1]);
      const int low = hex_value(encoded[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0, printable(encoded));
      const char byte = static_cast<char>(high * 16 + low);
      FUZZ_CHECK(!is_plain(byte) && byte != ' ', "needlessly encoded: " + printable(encoded));
      decoded += byte;
      i += 2;
    } else {
      FUZZ_CHECK(is_plain(c), "unencoded " + printable(std::string(1, c)));
      decoded += c;
    }
  }
  FUZZ_CHECK(decoded == decode_lossy(input),
             printable(input) + " encoded as " + printable(encoded));
  return 0;
}
