#include "web/url.h"

#include <array>
#include <charconv>
#include <cstring>

#include "web/form_urlencoded.h"
#include "web/url_encoding.h"
#include "web/url_host.h"

namespace kivo {

namespace url_detail {

// The URL record of the standard as the parser builds it. An absent host, query or fragment is a
// flag rather than an empty optional, so that a reused record keeps its strings' capacity.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  bool has_host = false;  // with an empty host, the empty host
  std::string host;       // serialized
  std::optional<uint16_t> port;
  bool opaque_path = false;
  // The serialized path: the opaque path as it is, or else each segment after a "/".
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  void clear() {
    scheme.clear();
    username.clear();
    password.clear();
    has_host = false;
    host.clear();
    port.reset();
    opaque_path = false;
    path.clear();
    has_query = false;
    query.clear();
    has_fragment = false;
    fragment.clear();
  }
  size_t capacity() const {
    return scheme.capacity() + username.capacity() + password.capacity() + host.capacity() +
           path.capacity() + query.capacity() + fragment.capacity();
  }
};

}  // namespace url_detail

using namespace url_detail;

namespace {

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
  if (scheme.size() < 2 || scheme.size() > 5) return nullptr;
  for (const SpecialScheme& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

constexpr bool is_scheme_char(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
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
    if (to_ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// The first segment of a serialized (not opaque) path, which must not be empty.
std::string_view first_segment(std::string_view path) {
  size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

void shorten_path(UrlRecord& url) {
  // A lone drive letter is kept: "file:///C:/.." stays on drive C.
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  if (!url.path.empty()) url.path.resize(url.path.rfind('/'));
}

// ---------------------------------------------------------------------------------------------
// The basic URL parser (without state override).

enum class State {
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

// What a relative reference takes from its base: views into the base's serialization.
struct Base {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  bool has_host;
  std::string_view host;
  std::optional<uint16_t> port;
  bool opaque_path;
  std::string_view path;
  bool has_query;
  std::string_view query;
};

void copy_authority(UrlRecord& url, const Base& base) {
  url.username = base.username;
  url.password = base.password;
  url.has_host = base.has_host;
  url.host = base.host;
  url.port = base.port;
}

// Where an authority, host, port or path segment ends.
bool ends_component(int c, bool special) {
  return c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// The bytes at which the parser's runs stop, as a table so that a run costs one lookup a byte.
enum StopSet : uint8_t {
  ENDS_SPECIAL_COMPONENT = 1,  // "/", "?", "#", "\\"
  ENDS_COMPONENT = 2,          // "/", "?", "#"
  ENDS_OPAQUE_PATH = 4,        // "?", "#", " "
  ENDS_QUERY = 8,              // "#"
  MAY_END_HOST = 16,           // ":" and "[", which the host state looks at more closely
};

constexpr std::array<uint8_t, 256> make_stop_table() {
  std::array<uint8_t, 256> table{};
  auto add = [&table](uint8_t sets, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  add(ENDS_SPECIAL_COMPONENT, "/?#\\");
  add(ENDS_COMPONENT, "/?#");
  add(ENDS_OPAQUE_PATH, "?# ");
  add(ENDS_QUERY, "#");
  add(MAY_END_HOST, ":[");
  return table;
}
constexpr std::array<uint8_t, 256> STOP_TABLE = make_stop_table();

bool stops(char c, uint8_t set) {
  return (STOP_TABLE[static_cast<unsigned char>(c)] & set) != 0;
}

// Appends input from `from` up to the first byte in stop (or the end), percent-encoding the bytes
// in set, and returns where it stopped.
size_t append_encoded_run(std::string& out, std::string_view input, size_t from, uint8_t stop,
                          EncodeSet set) {
  size_t i = from;
  while (true) {
    size_t run = i;
    while (run < input.size() && !stops(input[run], stop) &&
           !(ENCODE_TABLE[static_cast<unsigned char>(input[run])] & set)) {
      ++run;
    }
    out.append(input.data() + i, run - i);
    if (run == input.size() || stops(input[run], stop)) return run;
    const auto byte = static_cast<unsigned char>(input[run]);
    const char escaped[3] = {'%', HEX_UPPER[byte >> 4], HEX_UPPER[byte & 15]};
    out.append(escaped, 3);
    i = run + 1;
  }
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline; ill-formed
// UTF-8 is repaired. Most input needs none of that and is parsed where it lies; otherwise the
// cleaned copy goes to owned.
std::string_view preprocess(std::string_view input, std::string& owned) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string_view text = input.substr(begin, end - begin);
  // Eight bytes at a time: whether any byte is below 0x0E (a tab or newline is) or above 0x7F.
  constexpr uint64_t ONES = 0x0101010101010101;
  constexpr uint64_t HIGH_BITS = 0x8080808080808080;
  uint64_t below = 0;
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    below |= (word - ONES * 0x0E) & ~word;
    bits |= word;
  }
  bool maybe_tab_or_newline = (below & HIGH_BITS) != 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    maybe_tab_or_newline = maybe_tab_or_newline || c < 0x0E;
    bits |= c;
  }
  const bool is_ascii = (bits & HIGH_BITS) == 0;
  const bool has_tab_or_newline =
      maybe_tab_or_newline && text.find_first_of("\t\n\r") != std::string_view::npos;
  if (has_tab_or_newline) {
    owned.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') owned.push_back(c);
    }
    text = owned;
  }
  if (!is_ascii && !is_valid_utf8(text)) {
    owned = utf8_decode_lossy(text);
    text = owned;
  }
  return text;
}

// The parser reads the input once, from left to right, and writes each component into url as it
// goes; the states that see most of the input (host, path, query, fragment) take a whole run of
// bytes at a time. url must be clear.
bool basic_parse(std::string_view raw_input, const Base* base, UrlRecord& url) {
  std::string owned;
  const std::string_view input = preprocess(raw_input, owned);
  const size_t size = input.size();
  const auto length = static_cast<ptrdiff_t>(size);
  std::string buffer;  // a file URL's host
  const SpecialScheme* special = nullptr;
  // The path segment being written, from its "/" at segment_start to the end of url.path.
  bool segment_open = false;
  size_t segment_start = 0;

  State state = State::NO_SCHEME;
  ptrdiff_t pointer = 0;
  size_t scheme_end = 0;
  if (size > 0 && is_ascii_alpha(input[0])) {
    scheme_end = 1;
    while (scheme_end < size && is_scheme_char(input[scheme_end])) ++scheme_end;
  }
  if (scheme_end > 0 && scheme_end < size && input[scheme_end] == ':') {
    url.scheme.assign(input.data(), scheme_end);
    for (char& ch : url.scheme) ch = to_ascii_lower(ch);
    special = find_special(url.scheme);
    pointer = static_cast<ptrdiff_t>(scheme_end) + 1;
    if (url.scheme == "file") {
      state = State::FILE;
    } else if (special != nullptr && base != nullptr && base->scheme == url.scheme) {
      state = State::SPECIAL_RELATIVE_OR_AUTHORITY;
    } else if (special != nullptr) {
      state = State::SPECIAL_AUTHORITY_SLASHES;
    } else if (input.substr(scheme_end + 1).starts_with('/')) {
      state = State::PATH_OR_AUTHORITY;
      ++pointer;
    } else {
      url.opaque_path = true;
      state = State::OPAQUE_PATH;
    }
  }

  // The pointer is advanced after every step; a step may move it to the end of a run it took, or
  // back by one to hand the current code point to the next state.
  for (;; ++pointer) {
    const int c =
        pointer < length ? static_cast<unsigned char>(input[static_cast<size_t>(pointer)]) : END;
    const bool is_special = special != nullptr;
    // The input after the current code point.
    auto remaining = [&]() -> std::string_view {
      size_t next = static_cast<size_t>(pointer) + 1;
      return next <= size ? input.substr(next) : std::string_view();
    };
    const uint8_t ends = is_special ? ENDS_SPECIAL_COMPONENT : ENDS_COMPONENT;
    // The input from the current code point up to the first byte in stop; pointer is left on the
    // last byte of the run, so the byte that ended it is the next step's.
    auto take_run = [&](uint8_t stop) -> std::string_view {
      const auto from = static_cast<size_t>(pointer);
      size_t to = from;
      while (to < size && !stops(input[to], stop)) ++to;
      pointer = static_cast<ptrdiff_t>(to) - 1;
      return input.substr(from, to - from);
    };
    // The same, appended to out with the bytes in set percent-encoded.
    auto append_run = [&](std::string& out, uint8_t stop, EncodeSet set) {
      pointer = static_cast<ptrdiff_t>(
                    append_encoded_run(out, input, static_cast<size_t>(pointer), stop, set)) -
                1;
    };

    switch (state) {
      case State::NO_SCHEME:
        if (base == nullptr || (base->opaque_path && c != '#')) return false;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = find_special(url.scheme);
          url.opaque_path = true;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          url.has_fragment = true;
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
        if (c == '/' || (special != nullptr && c == '\\')) {
          state = State::RELATIVE_SLASH;
        } else {
          copy_authority(url, *base);
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::QUERY;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::FRAGMENT;
          } else if (c != END) {
            url.has_query = false;
            url.query.clear();
            shorten_path(url);
            state = State::PATH;
            --pointer;
          }
        }
        break;

      case State::RELATIVE_SLASH:
        if (is_special && (c == '/' || c == '\\')) {
          state = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        } else if (c == '/') {
          state = State::AUTHORITY;
        } else {
          copy_authority(url, *base);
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

      case State::AUTHORITY: {
        // Everything before the last "@" of the authority is the userinfo, split at its first
        // ":"; every other "@" in it is escaped along with the rest of the userinfo set.
        const auto begin = static_cast<size_t>(pointer);
        std::string_view authority = take_run(ends);
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
          std::string_view userinfo = authority.substr(0, at);
          size_t colon = userinfo.find(':');
          append_percent_encoded(url.username, userinfo.substr(0, colon), USERINFO);
          if (colon != std::string_view::npos) {
            append_percent_encoded(url.password, userinfo.substr(colon + 1), USERINFO);
          }
          if (at + 1 == authority.size()) return false;
        }
        const size_t host_begin = at == std::string_view::npos ? begin : begin + at + 1;
        pointer = static_cast<ptrdiff_t>(host_begin) - 1;
        state = State::HOST;
        break;
      }

      case State::HOST: {
        const ptrdiff_t begin = pointer;
        std::string_view host = take_run(ends | MAY_END_HOST);
        if (remaining().starts_with('[')) {
          // A ":" inside brackets belongs to an IPv6 address, not to a port.
          pointer = begin;
          bool inside_brackets = false;
          for (;; ++pointer) {
            const int b = pointer < length
                              ? static_cast<unsigned char>(input[static_cast<size_t>(pointer)])
                              : END;
            if ((b == ':' && !inside_brackets) || ends_component(b, is_special)) break;
            if (b == '[') inside_brackets = true;
            if (b == ']') inside_brackets = false;
          }
          host = input.substr(static_cast<size_t>(begin), static_cast<size_t>(pointer - begin));
          --pointer;
        }
        const bool port_follows = remaining().starts_with(':');
        if (host.empty() && (port_follows || is_special)) return false;
        if (!parse_host(host, !is_special, url.host)) return false;
        url.has_host = true;
        if (port_follows) {
          ++pointer;  // past the ":"
          state = State::PORT;
        } else {
          state = State::PATH_START;
        }
        break;
      }

      case State::PORT: {
        const auto begin = static_cast<size_t>(pointer);
        size_t end = begin;
        while (end < size && is_ascii_digit(input[end])) ++end;
        pointer = static_cast<ptrdiff_t>(end) - 1;
        std::string_view digits = input.substr(begin, end - begin);
        const size_t next = static_cast<size_t>(pointer + 1);
        if (!ends_component(next < size ? static_cast<unsigned char>(input[next]) : END,
                            is_special)) {
          return false;
        }
        if (!digits.empty()) {
          uint32_t port = 0;
          for (char d : digits) {
            port = port * 10 + static_cast<uint32_t>(d - '0');
            if (port > 65535) return false;
          }
          if (is_special && special->default_port == port) {
            url.port.reset();
          } else {
            url.port = static_cast<uint16_t>(port);
          }
        }
        state = State::PATH_START;
        break;
      }

      case State::FILE:
        url.scheme = "file";
        special = find_special(url.scheme);
        url.has_host = true;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FILE_SLASH;
        } else if (base != nullptr && base->scheme == "file") {
          url.has_host = base->has_host;
          url.host = base->host;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::QUERY;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::FRAGMENT;
          } else if (c != END) {
            url.has_query = false;
            url.query.clear();
            if (!starts_with_windows_drive_letter(input.substr(static_cast<size_t>(pointer)))) {
              shorten_path(url);
            } else {
              url.path.clear();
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
            url.has_host = base->has_host;
            url.host = base->host;
            if (!starts_with_windows_drive_letter(input.substr(static_cast<size_t>(pointer))) &&
                !base->path.empty() &&
                is_normalized_windows_drive_letter(first_segment(base->path))) {
              url.path.push_back('/');
              url.path += first_segment(base->path);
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
            // Not a host: the path's first segment, which the path state goes on with.
            segment_open = true;
            segment_start = url.path.size();
            url.path.push_back('/');
            url.path += buffer;
            buffer.clear();
            state = State::PATH;
          } else if (buffer.empty()) {
            url.has_host = true;
            url.host.clear();
            state = State::PATH_START;
          } else {
            if (!parse_host(buffer, !is_special, url.host)) return false;
            if (url.host == "localhost") url.host.clear();
            url.has_host = true;
            buffer.clear();
            state = State::PATH_START;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PATH_START:
        if (is_special) {
          state = State::PATH;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.has_query = true;
          state = State::QUERY;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::FRAGMENT;
        } else if (c != END) {
          state = State::PATH;
          if (c != '/') --pointer;
        }
        break;

      case State::PATH:
        if (ends_component(c, is_special)) {
          const bool slash = c == '/' || (is_special && c == '\\');
          std::string_view segment = segment_open
                                         ? std::string_view(url.path).substr(segment_start + 1)
                                         : std::string_view();
          if (is_double_dot(segment)) {
            if (segment_open) url.path.resize(segment_start);
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(segment)) {
            if (segment_open) url.path.resize(segment_start);
            if (!slash) url.path.push_back('/');
          } else if (!segment_open) {
            url.path.push_back('/');  // an empty segment
          } else if (segment_start == 0 && is_windows_drive_letter(segment) &&
                     url.scheme == "file") {
            url.path[2] = ':';
          }
          segment_open = false;
          if (c == '?') {
            url.has_query = true;
            state = State::QUERY;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::FRAGMENT;
          }
        } else {
          if (!segment_open) {
            segment_open = true;
            segment_start = url.path.size();
            url.path.push_back('/');
          }
          append_run(url.path, ends, PATH);
        }
        break;

      case State::OPAQUE_PATH:
        if (c == '?') {
          url.has_query = true;
          state = State::QUERY;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::FRAGMENT;
        } else if (c == ' ') {
          // A blank right before the query or fragment would be lost if either were removed
          // later, so it is kept visible.
          std::string_view rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url.path += "%20";
          } else {
            url.path.push_back(' ');
          }
        } else if (c != END) {
          append_run(url.path, ENDS_OPAQUE_PATH, C0_CONTROL);
        }
        break;

      case State::QUERY:
        if (c == '#') {
          url.has_fragment = true;
          state = State::FRAGMENT;
        } else if (c != END) {
          append_run(url.query, ENDS_QUERY, is_special ? SPECIAL_QUERY : QUERY);
        }
        break;

      case State::FRAGMENT:
        if (c != END) {
          append_run(url.fragment, 0, FRAGMENT);
        }
        break;
    }

    if (pointer >= length) break;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Url

void Url::serialize(const UrlRecord& r) {
  std::array<char, 8> port_digits{};
  size_t port_length = 0;
  if (r.port) {
    port_length = static_cast<size_t>(
        std::to_chars(port_digits.data(), port_digits.data() + port_digits.size(), *r.port).ptr -
        port_digits.data());
  }
  // Without a host, a path starting with an empty segment would read back as an authority.
  const bool dot_before_path = !r.has_host && !r.opaque_path && r.path.starts_with("//");
  href_.clear();
  href_.reserve(
      r.scheme.size() + 1 +
      (r.has_host
           ? 2 + r.username.size() + 1 + r.password.size() + 1 + r.host.size() + 1 + port_length
           : 0) +
      (dot_before_path ? 2 : 0) + r.path.size() + 1 + r.query.size() + 1 + r.fragment.size());
  href_ += r.scheme;
  scheme_end_ = size();
  href_.push_back(':');
  has_host_ = r.has_host;
  port_ = r.port;
  username_begin_ = username_end_ = password_begin_ = password_end_ = host_begin_ = host_end_ =
      size();
  if (r.has_host) {
    href_ += "//";
    username_begin_ = size();
    href_ += r.username;
    username_end_ = password_begin_ = password_end_ = size();
    if (!r.password.empty()) {
      href_.push_back(':');
      password_begin_ = size();
      href_ += r.password;
      password_end_ = size();
    }
    if (!r.username.empty() || !r.password.empty()) href_.push_back('@');
    host_begin_ = size();
    href_ += r.host;
    host_end_ = size();
    if (r.port) {
      href_.push_back(':');
      href_.append(port_digits.data(), port_length);
    }
  }
  opaque_path_ = r.opaque_path;
  if (dot_before_path) href_ += "/.";
  path_begin_ = size();
  href_ += r.path;
  path_end_ = size();
  query_begin_ = NONE;
  if (r.has_query) {
    href_.push_back('?');
    query_begin_ = size();
    href_ += r.query;
  }
  fragment_begin_ = NONE;
  if (r.has_fragment) {
    href_.push_back('#');
    fragment_begin_ = size();
    href_ += r.fragment;
  }
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == NONE) return std::nullopt;
  return part(query_begin_, query_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == NONE) return std::nullopt;
  return part(fragment_begin_, size());
}

std::optional<std::pair<std::string, std::string>> Url::tuple_origin() const {
  std::string_view scheme = this->scheme();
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
    std::string host_and_port(host());
    if (port_) host_and_port += ":" + std::to_string(*port_);
    return std::pair{std::string(scheme), std::move(host_and_port)};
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
  // The record is scratch space that keeps its capacity from one parse to the next on the same
  // thread, so that a parse allocates nothing but the serialization it returns.
  thread_local UrlRecord record;
  record.clear();
  std::optional<Base> base_view;
  if (base != nullptr) {
    base_view = Base{.scheme = base->scheme(),
                     .username = base->username(),
                     .password = base->password(),
                     .has_host = base->has_host_,
                     .host = base->host(),
                     .port = base->port_,
                     .opaque_path = base->opaque_path_,
                     .path = base->path(),
                     .has_query = base->query_begin_ != Url::NONE,
                     .query = base->query().value_or(std::string_view())};
  }
  std::optional<Url> url;
  if (basic_parse(input, base_view ? &*base_view : nullptr, record)) {
    url.emplace(Url());
    url->serialize(record);
  }
  // One huge URL should not pin its size for the rest of the thread's life.
  constexpr size_t KEPT_CAPACITY = 64 * 1024;
  if (record.capacity() > KEPT_CAPACITY) record = UrlRecord();
  return url;
}

void append_query_pairs(Url& url,
                        std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  if (pairs.empty()) return;
  // The pairs go in after the existing query (or in a new one, before any fragment).
  std::string added;
  bool query_empty = !url.query() || url.query()->empty();
  if (url.query_begin_ == Url::NONE) added.push_back('?');
  for (const auto& [key, value] : pairs) {
    if (!query_empty) added.push_back('&');
    query_empty = false;
    append_form_urlencoded(added, key);
    added.push_back('=');
    append_form_urlencoded(added, value);
  }
  const size_t at = url.query_begin_ == Url::NONE ? url.path_end_ : url.query_end();
  url.href_.insert(at, added);
  if (url.query_begin_ == Url::NONE) url.query_begin_ = at + 1;
  if (url.fragment_begin_ != Url::NONE) url.fragment_begin_ += added.size();
}

}  // namespace kivo
