/*
 * Parses a URL's host into its serialized form, with parse_host as the only entry point. A
 * bracketed input goes through the IPv6 parser and serializer. A non-special URL's host is checked
 * and percent-encoded as an opaque host. Anything else is a domain: lower-cased directly when
 * plain ASCII, otherwise percent-decoded, repaired to valid UTF-8 and passed to domain_to_ascii.
 * Each domain then reaches finish_domain, which rewrites one whose last label is numeric as
 * dotted-decimal IPv4 or fails it.
 */
#include "web/url_host.h"

#include <array>
#include <charconv>
#include <vector>

#include "web/idna.h"
#include "web/url_encoding.h"

namespace kivo::url_detail {
namespace {

// Bit flags, so one table entry carries several classes and the fast path can OR them over a whole
// host.
enum HostByte : uint8_t {
  FORBIDDEN_HOST = 1,
  FORBIDDEN_DOMAIN = 2,
  NOT_PLAIN = 4,  // "%" or beyond ASCII: the domain needs decoding or IDNA
};

constexpr std::array<uint8_t, 256> make_host_table() {
  std::array<uint8_t, 256> table{};
  // The length is explicit because the set begins with a NUL byte, which would otherwise end the
  // view at once.
  constexpr std::string_view FORBIDDEN{"\0\t\n\r #/:<>?@[\\]^|", 17};
  for (char c : FORBIDDEN)
    table[static_cast<unsigned char>(c)] |= FORBIDDEN_HOST | FORBIDDEN_DOMAIN;
  // C0 controls, "%" and DEL are forbidden only in domains; an opaque host keeps "%" and gets the
  // others percent-encoded.
  for (int c = 0; c <= 0x1F; ++c) table[c] |= FORBIDDEN_DOMAIN;
  table['%'] |= FORBIDDEN_DOMAIN | NOT_PLAIN;
  table[0x7F] |= FORBIDDEN_DOMAIN;
  for (int c = 0x80; c < 256; ++c) table[c] |= NOT_PLAIN;
  return table;
}
constexpr std::array<uint8_t, 256> HOST_TABLE = make_host_table();

bool is_forbidden_host_code_point(unsigned char c) {
  return (HOST_TABLE[c] & FORBIDDEN_HOST) != 0;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return (HOST_TABLE[c] & FORBIDDEN_DOMAIN) != 0;
}

// The IPv4 number parser: decimal, octal with a leading 0, hex with 0x. Huge values are clamped
// (they fail as parts of an address anyway) so the arithmetic cannot overflow.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // Example: "0x1F" reads as 31 and "017" as octal 15, while a lone "0" stays decimal because
  // octal needs two characters.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" reaches here, and it counts as zero.
  if (input.empty()) return 0;
  uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      return std::nullopt;
    }
    // In octal an 8 or 9 fails here.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // 2^40 exceeds any valid part (at most 2^32 - 1), so clamping keeps the failure and stops
    // wraparound.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  // One trailing dot is ignored, so "1.2.3.4." still ends in a number; a lone "." does not.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // A hex or octal last label such as "0x7f" counts too; an empty or alphabetic one fails to
  // parse, so the host stays a domain.
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
  // Only the empty part left by one trailing dot is dropped; any other empty part fails in
  // parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<uint64_t, 4> numbers{};
  for (size_t i = 0; i < parts.size(); ++i) {
    std::optional<uint64_t> n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  size_t count = parts.size();
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills every byte the earlier parts left: with two parts it must be below 2^24,
  // so "127.1" becomes (127 << 24) + 1, written 127.0.0.1.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i > 0) out.push_back('.');
  }
  return out;
}

// The end of parsing a domain: an ASCII domain that ends in a number must be an IPv4 address.
bool finish_domain(std::string& out) {
  // A domain such as "a.1" fails outright here rather than staying a domain, since its last label
  // is numeric but "a" is not.
  if (ends_in_a_number(out)) {
    std::optional<uint32_t> address = parse_ipv4(out);
    if (!address) return false;
    out = serialize_ipv4(*address);
  }
  return true;
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  auto at = [&](size_t p) -> int {
    return p < input.size() ? static_cast<unsigned char>(input[p]) : -1;
  };

  // A leading "::" counts as one empty piece: for "::1" compress is 1, the 1 lands in address[1],
  // and the final swap moves it to address[7].
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits form a piece; a fifth is then an unexpected character and fails.
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(at(pointer))));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read were the first IPv4 number, so they are reread as decimal; the dotted
      // tail needs two free pieces, hence the limit of 6.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      size_t numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          unsigned number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // The pieces after the "::" slide to the end, and the gap they leave stays zero.
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 with a strict comparison skips single zero pieces and keeps the first of equally
  // long runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before already wrote its ":", so only one is added unless the run starts the
      // address.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    // Lower-case hex without leading zeros; a 16-bit value needs at most four of the eight bytes.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
    out.append(buffer, result.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

bool parse_opaque_host(std::string_view input, std::string& out) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return false;
  }
  out.clear();
  // Only C0 controls and bytes above 0x7E are escaped.
  append_percent_encoded(out, input, C0_CONTROL);
  return true;
}

}  // namespace

bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    std::optional<std::array<uint16_t, 8>> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out = serialize_ipv6(*address);
    return true;
  }
  if (is_opaque) return parse_opaque_host(input, out);

  // Nearly every host is plain ASCII without escapes or punycode labels, for which the domain to
  // ASCII steps come down to lower-casing.
  uint8_t classes = 0;
  out.assign(input);
  for (char& c : out) {
    classes |= HOST_TABLE[static_cast<unsigned char>(c)];
    c = to_ascii_lower(c);
  }
  if (!(classes & NOT_PLAIN) && !out.starts_with("xn--") &&
      out.find(".xn--") == std::string::npos) {
    // The OR of classes already tells whether any byte is forbidden, so no second scan is needed.
    if (out.empty() || (classes & FORBIDDEN_DOMAIN)) return false;
    return finish_domain(out);
  }

  bool has_escape = false;
  bool is_ascii = true;
  for (unsigned char c : input) {
    has_escape = has_escape || c == '%';
    is_ascii = is_ascii && c < 0x80;
  }
  // decoded owns the text that domain may view, so it must live until domain_to_ascii returns.
  std::string decoded;
  std::string_view domain = input;
  if (has_escape) {
    decoded = percent_decode(input);
    // Ill-formed UTF-8 is repaired with U+FFFD replacements rather than rejected.
    if (!is_valid_utf8(decoded)) decoded = utf8_decode_lossy(decoded);
    domain = decoded;
  } else if (!is_ascii && !is_valid_utf8(input)) {
    decoded = utf8_decode_lossy(input);
    domain = decoded;
  }
  if (!domain_to_ascii(domain, out)) return false;
  // Decoding can turn an escape into a forbidden byte, such as "%2F" into "/", so the check runs
  // on the result.
  for (unsigned char c : out) {
    if (is_forbidden_domain_code_point(c)) return false;
  }
  return finish_domain(out);
}

}  // namespace kivo::url_detail
