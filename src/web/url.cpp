#include "web/url.h"

#include <array>

#include "web/form_urlencoded.h"
#include "web/url_encoding.h"
#include "web/url_host.h"

namespace kivo {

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
  for (const SpecialScheme& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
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
          buffer.push_back(to_ascii_lower(static_cast<char>(c)));
          state = State::SCHEME;
        } else {
          state = State::NO_SCHEME;
          --pointer;
        }
        break;

      case State::SCHEME:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_ascii_lower(static_cast<char>(c)));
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
            append_percent_encoded(password_token_seen ? url.password : url.username,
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
                !base->segments.empty() && is_normalized_windows_drive_letter(base->segments[0])) {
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
          append_percent_encoded(buffer, static_cast<unsigned char>(c), PATH);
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
          append_percent_encoded(url.opaque, static_cast<unsigned char>(c), C0_CONTROL);
        }
        break;

      case State::QUERY:
        if (c == '#') {
          url.fragment = "";
          state = State::FRAGMENT;
        } else if (c != END) {
          append_percent_encoded(*url.query, static_cast<unsigned char>(c),
                                 is_special() ? SPECIAL_QUERY : QUERY);
        }
        break;

      case State::FRAGMENT:
        if (c != END)
          append_percent_encoded(*url.fragment, static_cast<unsigned char>(c), FRAGMENT);
        break;
    }

    if (pointer >= static_cast<ptrdiff_t>(size)) break;
  }
  return url;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Url

Url::Url(UrlRecord record) : record_(std::move(record)) {
  serialize();
}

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
    path_begin_ = out.size();
    out += r.opaque;
  } else {
    // Without a host, a path starting with an empty segment would read back as an authority.
    if (!r.host && r.segments.size() > 1 && r.segments[0].empty()) out += "/.";
    path_begin_ = out.size();
    for (const std::string& segment : r.segments) {
      out.push_back('/');
      out += segment;
    }
  }
  path_end_ = out.size();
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

void append_query_pairs(Url& url,
                        std::span<const std::pair<std::string_view, std::string_view>> pairs) {
  if (pairs.empty()) return;
  std::string& query = url.record_.query ? *url.record_.query : url.record_.query.emplace();
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    append_form_urlencoded(query, key);
    query.push_back('=');
    append_form_urlencoded(query, value);
  }
  url.serialize();
}

}  // namespace kivo
