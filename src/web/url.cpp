#include "web/url.h"

#include <array>
#include <charconv>

#include "web/idna.h"

namespace kivo {

using url_detail::UrlRecord;

namespace {

// ---------------------------------------------------------------------------------------------
// Code point classes and percent-encode sets. The parser works on UTF-8 bytes: every byte of a
// non-ASCII code point is above 0x7E, which every percent-encode set contains, so encoding byte by
// byte gives the same text as encoding code point by code point.

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

enum EncodeSet : uint8_t {
  C0_CONTROL = 1,
  FRAGMENT = 2,
  QUERY = 4,
  SPECIAL_QUERY = 8,
  PATH = 16,
  USERINFO = 32,
  COMPONENT = 64,
  FORM = 128,
};

constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> table{};
  auto add = [&table](uint8_t sets, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  constexpr uint8_t ALL = C0_CONTROL | FRAGMENT | QUERY | SPECIAL_QUERY | PATH | USERINFO |
                          COMPONENT | FORM;
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) table[c] = ALL;
  }
  // Each set below contains the ones it builds on.
  add(FRAGMENT, " \"<>`");
  constexpr uint8_t FROM_QUERY = QUERY | SPECIAL_QUERY | PATH | USERINFO | COMPONENT | FORM;
  add(FROM_QUERY, " \"#<>");
  add(SPECIAL_QUERY, "'");
  constexpr uint8_t FROM_PATH = PATH | USERINFO | COMPONENT | FORM;
  add(FROM_PATH, "?^`{}");
  constexpr uint8_t FROM_USERINFO = USERINFO | COMPONENT | FORM;
  add(FROM_USERINFO, "/:;=@[\\]^|");
  add(COMPONENT | FORM, "$%&+,");
  add(FORM, "!'()~");
  return table;
}
constexpr std::array<uint8_t, 256> ENCODE_TABLE = make_encode_table();

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (ENCODE_TABLE[c] & set) {
    out.push_back('%');
    out.push_back(HEX_UPPER[c >> 4]);
    out.push_back(HEX_UPPER[c & 15]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (unsigned char c : text) append_encoded(out, c, set);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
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

// ---------------------------------------------------------------------------------------------
// UTF-8: the parser's input is a sequence of scalar values, so ill-formed UTF-8 is first decoded
// the way the Encoding Standard does, each maximal bad subpart becoming U+FFFD.

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed; bad_length gets the
// length of the maximal subpart to replace.
size_t utf8_sequence(std::string_view text, size_t i, size_t& bad_length) {
  auto byte = [&](size_t k) -> unsigned { return static_cast<unsigned char>(text[k]); };
  unsigned b0 = byte(i);
  bad_length = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned b = byte(i + k);
    if (b < lower || b > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    bad_length = k + 1;
  }
  return need + 1;
}

bool is_valid_utf8(std::string_view text) {
  size_t bad = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t bad = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence(text, i, bad);
    if (n == 0) {
      out += REPLACEMENT;
      // The maximal subpart: the lead byte and the continuation bytes that were still valid.
      i += bad;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Schemes

struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> default_port;
};
constexpr std::array<SpecialScheme, 6> SPECIAL_SCHEMES{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, octal with a leading 0, hex with 0x. Values above 2^32 are
// clamped since they fail anyway.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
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
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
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

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  auto at = [&](size_t p) -> int {
    return p < input.size() ? static_cast<unsigned char>(input[p]) : -1;
  };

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
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(at(pointer))));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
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
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16);
    out.append(buffer, result.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (unsigned char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, C0_CONTROL);
  return out;
}

// The host parser; the result is the serialized host.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    std::optional<std::array<uint16_t, 8>> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string decoded = percent_decode(input);
  if (!is_valid_utf8(decoded)) decoded = utf8_decode_lossy(decoded);
  std::optional<std::string> ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    std::optional<uint32_t> address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

// ---------------------------------------------------------------------------------------------
// Path helpers

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.segments.size() == 1 &&
      is_normalized_windows_drive_letter(url.segments[0])) {
    return;
  }
  if (!url.segments.empty()) url.segments.pop_back();
}

// ---------------------------------------------------------------------------------------------
// The basic URL parser (without state override).

enum class State {
  SCHEME_START,
  SCHEME,
  NO_SCHEME,
  SPECIAL_RELATIVE_OR_AUTHORITY,
  PATH_OR_AUTHORITY,
  RELATIVE,
  RELATIVE_SLASH,
  SPECIAL_AUTHORITY_SLASHES,
  SPECIAL_AUTHORITY_IGNORE_SLASHES,
  AUTHORITY,
  HOST,
  PORT,
  FILE,
  FILE_SLASH,
  FILE_HOST,
  PATH_START,
  PATH,
  OPAQUE_PATH,
  QUERY,
  FRAGMENT,
};

constexpr int END = -1;

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string preprocess(std::string_view input) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  if (!is_valid_utf8(out)) out = utf8_decode_lossy(out);
  return out;
}

std::optional<UrlRecord> basic_parse(std::string_view raw_input, const UrlRecord* base) {
  const std::string input = preprocess(raw_input);
  const size_t size = input.size();
  UrlRecord url;
  State state = State::SCHEME_START;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const SpecialScheme* special = nullptr;
  auto is_special = [&] { return special != nullptr; };

  // The pointer may step back to -1 ("start over") and is advanced after every code point.
  for (ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < static_cast<ptrdiff_t>(size)
                      ? static_cast<unsigned char>(input[static_cast<size_t>(pointer)])
                      : END;
    auto remaining = [&]() -> std::string_view {
      size_t next = static_cast<size_t>(pointer) + 1;
      return next <= size ? std::string_view(input).substr(next) : std::string_view();
    };

    switch (state) {
      case State::SCHEME_START:
        if (is_ascii_alpha(c)) {
          buffer.push_back(to_lower(static_cast<char>(c)));
          state = State::SCHEME;
        } else {
          state = State::NO_SCHEME;
          --pointer;
        }
        break;

      case State::SCHEME:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = find_special(url.scheme);
          if (url.scheme == "file") {
            state = State::FILE;
          } else if (is_special() && base != nullptr && base->scheme == url.scheme) {
            state = State::SPECIAL_RELATIVE_OR_AUTHORITY;
          } else if (is_special()) {
            state = State::SPECIAL_AUTHORITY_SLASHES;
          } else if (remaining().starts_with('/')) {
            state = State::PATH_OR_AUTHORITY;
            ++pointer;
          } else {
            url.opaque_path = true;
            state = State::OPAQUE_PATH;
          }
        } else {
          buffer.clear();
          state = State::NO_SCHEME;
          pointer = -1;
        }
        break;

      case State::NO_SCHEME:
        if (base == nullptr || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = find_special(url.scheme);
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment = "";
          state = State::FRAGMENT;
        } else if (base->scheme != "file") {
          state = State::RELATIVE;
          --pointer;
        } else {
          state = State::FILE;
          --pointer;
        }
        break;

      case State::SPECIAL_RELATIVE_OR_AUTHORITY:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
          ++pointer;
        } else {
          state = State::RELATIVE;
          --pointer;
        }
        break;

      case State::PATH_OR_AUTHORITY:
        if (c == '/') {
          state = State::AUTHORITY;
        } else {
          state = State::PATH;
          --pointer;
        }
        break;

      case State::RELATIVE:
        url.scheme = base->scheme;
        special = find_special(url.scheme);
        if (c == '/') {
          state = State::RELATIVE_SLASH;
        } else if (is_special() && c == '\\') {
          state = State::RELATIVE_SLASH;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.segments = base->segments;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::QUERY;
          } else if (c == '#') {
            url.fragment = "";
            state = State::FRAGMENT;
          } else if (c != END) {
            url.query.reset();
            shorten_path(url);
            state = State::PATH;
            --pointer;
          }
        }
        break;

      case State::RELATIVE_SLASH:
        if (is_special() && (c == '/' || c == '\\')) {
          state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        } else if (c == '/') {
          state = State::AUTHORITY;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::PATH;
          --pointer;
        }
        break;

      case State::SPECIAL_AUTHORITY_SLASHES:
        state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::SPECIAL_AUTHORITY_IGNORE_SLASHES:
        if (c != '/' && c != '\\') {
          state = State::AUTHORITY;
          --pointer;
        }
        break;

      case State::AUTHORITY:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(b), USERINFO);
          }
          buffer.clear();
        } else if (c == END || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::HOST;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::HOST:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          std::optional<std::string> host = parse_host(buffer, !is_special());
          if (!host) return std::nullopt;
          url.host = std::move(host);
          buffer.clear();
          state = State::PORT;
        } else if (c == END || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          --pointer;
          if (is_special() && buffer.empty()) return std::nullopt;
          std::optional<std::string> host = parse_host(buffer, !is_special());
          if (!host) return std::nullopt;
          url.host = std::move(host);
          buffer.clear();
          state = State::PATH_START;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PORT:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == END || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (is_special() && special->default_port == port) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PATH_START;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::FILE:
        url.scheme = "file";
        special = find_special(url.scheme);
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FILE_SLASH;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.segments = base->segments;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::QUERY;
          } else if (c == '#') {
            url.fragment = "";
            state = State::FRAGMENT;
          } else if (c != END) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(
                    std::string_view(input).substr(static_cast<size_t>(pointer)))) {
              shorten_path(url);
            } else {
              url.segments.clear();
            }
            state = State::PATH;
            --pointer;
          }
        } else {
          state = State::PATH;
          --pointer;
        }
        break;

      case State::FILE_SLASH:
        if (c == '/' || c == '\\') {
          state = State::FILE_HOST;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(
                    std::string_view(input).substr(static_cast<size_t>(pointer))) &&
                !base->segments.empty() &&
                is_normalized_windows_drive_letter(base->segments[0])) {
              url.segments.push_back(base->segments[0]);
            }
          }
          state = State::PATH;
          --pointer;
        }
        break;

      case State::FILE_HOST:
        if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the path's first segment.
            state = State::PATH;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PATH_START;
          } else {
            std::optional<std::string> host = parse_host(buffer, !is_special());
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            buffer.clear();
            state = State::PATH_START;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PATH_START:
        if (is_special()) {
          state = State::PATH;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::QUERY;
        } else if (c == '#') {
          url.fragment = "";
          state = State::FRAGMENT;
        } else if (c != END) {
          state = State::PATH;
          if (c != '/') --pointer;
        }
        break;

      case State::PATH:
        if (c == END || c == '/' || (is_special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (is_special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.segments.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.segments.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && url.segments.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.segments.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::QUERY;
          } else if (c == '#') {
            url.fragment = "";
            state = State::FRAGMENT;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), PATH);
        }
        break;

      case State::OPAQUE_PATH:
        if (c == '?') {
          url.query = "";
          state = State::QUERY;
        } else if (c == '#') {
          url.fragment = "";
          state = State::FRAGMENT;
        } else if (c == ' ') {
          // A blank right before the query or fragment would be lost if either were removed
          // later, so it is kept visible.
          std::string_view rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url.opaque += "%20";
          } else {
            url.opaque.push_back(' ');
          }
        } else if (c != END) {
          append_encoded(url.opaque, static_cast<unsigned char>(c), C0_CONTROL);
        }
        break;

      case State::QUERY:
        if (c == '#') {
          url.fragment = "";
          state = State::FRAGMENT;
        } else if (c != END) {
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         is_special() ? SPECIAL_QUERY : QUERY);
        }
        break;

      case State::FRAGMENT:
        if (c != END) append_encoded(*url.fragment, static_cast<unsigned char>(c), FRAGMENT);
        break;
    }

    if (pointer >= static_cast<ptrdiff_t>(size)) break;
  }
  return url;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Url

Url::Url(UrlRecord record) : record_(std::move(record)) { serialize(); }

void Url::serialize() {
  const UrlRecord& r = record_;
  std::string out;
  size_t estimate = r.scheme.size() + r.username.size() + r.password.size() + 16 +
                    (r.host ? r.host->size() : 0) + r.opaque.size() +
                    (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0);
  for (const std::string& segment : r.segments) estimate += segment.size() + 1;
  out.reserve(estimate);
  out += r.scheme;
  out.push_back(':');
  if (r.host) {
    out += "//";
    if (!r.username.empty() || !r.password.empty()) {
      out += r.username;
      if (!r.password.empty()) {
        out.push_back(':');
        out += r.password;
      }
      out.push_back('@');
    }
    out += *r.host;
    if (r.port) {
      out.push_back(':');
      out += std::to_string(*r.port);
    }
  }
  if (r.opaque_path) {
    path_begin_ = static_cast<uint32_t>(out.size());
    out += r.opaque;
  } else {
    // Without a host, a path starting with an empty segment would read back as an authority.
    if (!r.host && r.segments.size() > 1 && r.segments[0].empty()) out += "/.";
    path_begin_ = static_cast<uint32_t>(out.size());
    for (const std::string& segment : r.segments) {
      out.push_back('/');
      out += segment;
    }
  }
  path_end_ = static_cast<uint32_t>(out.size());
  if (r.query) {
    out.push_back('?');
    out += *r.query;
  }
  if (r.fragment) {
    out.push_back('#');
    out += *r.fragment;
  }
  href_ = std::move(out);
}

std::string_view Url::host() const {
  return record_.host ? std::string_view(*record_.host) : std::string_view();
}

std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::optional<std::string_view> Url::query() const {
  if (!record_.query) return std::nullopt;
  return std::string_view(*record_.query);
}

std::optional<std::string_view> Url::fragment() const {
  if (!record_.fragment) return std::nullopt;
  return std::string_view(*record_.fragment);
}

std::optional<std::pair<std::string, std::string>> Url::tuple_origin() const {
  const std::string& scheme = record_.scheme;
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, when that is an http(s) URL.
    std::optional<Url> inner = parse_url(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->tuple_origin();
    }
    return std::nullopt;
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string host_and_port = *record_.host;
    if (record_.port) host_and_port += ":" + std::to_string(*record_.port);
    return std::pair{scheme, std::move(host_and_port)};
  }
  return std::nullopt;
}

std::string Url::origin() const {
  std::optional<std::pair<std::string, std::string>> tuple = tuple_origin();
  if (!tuple) return "null";
  return tuple->first + "://" + tuple->second;
}

bool Url::same_origin(const Url& other) const {
  std::optional<std::pair<std::string, std::string>> mine = tuple_origin();
  return mine && mine == other.tuple_origin();
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  std::optional<UrlRecord> record = basic_parse(input, base ? &base->record_ : nullptr);
  if (!record) return std::nullopt;
  return Url(std::move(*record));
}

void append_form_urlencoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      append_encoded(out, c, FORM);
    }
  }
}

void append_query_pairs(Url& url,
                        std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  if (pairs.empty()) return;
  std::string& query = url.record_.query ? *url.record_.query : url.record_.query.emplace();
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    // Ill-formed UTF-8 is encoded as the replacement character, as a browser would.
    append_form_urlencoded(query, is_valid_utf8(key) ? std::string(key) : utf8_decode_lossy(key));
    query.push_back('=');
    append_form_urlencoded(query,
                           is_valid_utf8(value) ? std::string(value) : utf8_decode_lossy(value));
  }
  url.serialize();
}

}  // namespace kivo
