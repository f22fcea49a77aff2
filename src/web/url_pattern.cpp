#include "web/url_pattern.h"

#include <charconv>
#include <optional>

namespace kivo {
namespace {

using Pieces = UrlPattern::Pieces;

// One character of the pattern after escapes are read: an escaped character is always fixed text.
struct PatternChar {
  char c;
  bool escaped;
  bool is(char wanted) const { return !escaped && c == wanted; }
};
using PatternText = std::vector<PatternChar>;

std::unexpected<std::string> unsupported(std::string_view pattern, std::string_view what) {
  return std::unexpected("URL pattern " + std::string(pattern) + ": " + std::string(what));
}

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Splits a component's text at its wildcards.
Pieces split_at_wildcards(const PatternText& text) {
  Pieces pieces(1);
  for (const PatternChar& ch : text) {
    if (ch.is('*')) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(ch.c);
    }
  }
  return pieces;
}

Pieces wildcard() {
  return Pieces{"", ""};
}
Pieces fixed(std::string text) {
  return Pieces{std::move(text)};
}

enum class EncodeSet { path, query, fragment };

bool needs_encoding(unsigned char c, EncodeSet set, bool special) {
  if (c <= 0x1F || c > 0x7E) return true;
  std::string_view extra;
  switch (set) {
    case EncodeSet::fragment:
      extra = " \"<>`";
      break;
    case EncodeSet::query:
      extra = special ? " \"#<>'" : " \"#<>";
      break;
    case EncodeSet::path:
      extra = " \"#<>?^`{}";
      break;
  }
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

void percent_encode(Pieces& pieces, EncodeSet set, bool special) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (std::string& piece : pieces) {
    std::string encoded;
    for (unsigned char c : piece) {
      if (needs_encoding(c, set, special)) {
        encoded += '%';
        encoded += HEX[c >> 4];
        encoded += HEX[c & 0xF];
      } else {
        encoded += static_cast<char>(c);
      }
    }
    piece = std::move(encoded);
  }
}

// Whether `text` is the pieces joined by runs of any characters.
bool matches_pieces(const Pieces& pieces, std::string_view text) {
  if (pieces.size() == 1) return text == pieces.front();
  const std::string& head = pieces.front();
  const std::string& tail = pieces.back();
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) {
    return false;
  }
  // The middle pieces, each at its leftmost place: any later place leaves less room for the rest.
  std::string_view middle = text.substr(head.size(), text.size() - head.size() - tail.size());
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    size_t found = middle.find(pieces[i]);
    if (found == std::string_view::npos) return false;
    middle.remove_prefix(found + pieces[i].size());
  }
  return true;
}

}  // namespace

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view pattern) {
  UrlPattern result;
  result.text_ = std::string(pattern);

  // The protocol: plain scheme characters up to the first ":", followed by "//".
  size_t colon = pattern.find(':');
  if (colon == std::string_view::npos || colon == 0) return unsupported(pattern, "no protocol");
  std::string protocol;
  for (size_t i = 0; i < colon; ++i) {
    char c = pattern[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return unsupported(pattern, "unsupported protocol");
    protocol.push_back(ascii_lower(c));
  }
  if (pattern.substr(colon + 1, 2) != "//") {
    return unsupported(pattern, "only absolute patterns with an authority are supported");
  }
  const bool special = is_special(protocol);

  // The rest as characters, escapes read, with the syntax this engine leaves out refused.
  PatternText rest;
  std::string_view tail = pattern.substr(colon + 3);
  for (size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] == '\\') {
      if (i + 1 >= tail.size()) return unsupported(pattern, "ends in an escape");
      rest.push_back({tail[++i], true});
      continue;
    }
    char c = tail[i];
    if (c == '(' || c == ')' || c == '{' || c == '}') {
      return unsupported(pattern, "groups are not supported");
    }
    if ((c == '?' || c == '+') && !rest.empty() && rest.back().is('*')) {
      return unsupported(pattern, "modifiers are not supported");
    }
    rest.push_back({c, false});
  }

  // Sections: the authority up to the first "/", "?" or "#", then the pathname, search and hash.
  enum Section { authority, path, query, fragment };
  std::array<std::optional<PatternText>, 4> sections;
  Section current = authority;
  sections[authority].emplace();
  for (const PatternChar& ch : rest) {
    Section next = current;
    if (ch.is('#') && current != fragment) {
      next = fragment;
    } else if (ch.is('?') && current < query) {
      next = query;
    } else if (ch.is('/') && current == authority) {
      next = path;
    }
    if (next != current) {
      current = next;
      sections[current].emplace();
      if (current == path) sections[path]->push_back(ch);  // the pathname keeps its "/"
      continue;
    }
    sections[current]->push_back(ch);
  }
  // ":" before a name starts a named group (the authority's ":" is checked where the port is
  // split off).
  for (Section s : {path, query, fragment}) {
    if (!sections[s]) continue;
    const PatternText& text = *sections[s];
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i].is(':') && !text[i + 1].escaped && is_name_start(text[i + 1].c)) {
        return unsupported(pattern, "named groups are not supported");
      }
    }
  }

  // The authority: a hostname and a port. A hostname that starts with "[", escaped or not, is an
  // IPv6 address: up to its "]" (escaped or not) a ":" is part of the address, and an escaped
  // one, the way the standard writes it, is fixed text like any other.
  const PatternText& authority_text = *sections[authority];
  const bool ipv6 = !authority_text.empty() && authority_text.front().c == '[';
  PatternText host_text;
  std::optional<PatternText> port_text;
  bool in_brackets = false;
  for (size_t i = 0; i < authority_text.size(); ++i) {
    const PatternChar& ch = authority_text[i];
    if (ch.is('@')) return unsupported(pattern, "user info is not supported");
    if (!port_text && ch.c == '[') in_brackets = true;
    if (!port_text && ch.c == ']') in_brackets = false;
    const bool address_colon = ipv6 && in_brackets && ch.c == ':';
    // An escaped delimiter would get its meaning back when the host is read as part of a URL
    // ("evil.com\@kivoapp.example" would become the host kivoapp.example); no host holds one.
    // Inside an address's brackets a URL reads a ":" as part of the address.
    if (ch.escaped && !address_colon &&
        std::string_view(":@/\\?#").find(ch.c) != std::string_view::npos) {
      return unsupported(pattern, "invalid hostname");
    }
    if (port_text) {
      port_text->push_back(ch);
      continue;
    }
    if (ch.is(':') && !in_brackets) {
      port_text.emplace();
      continue;
    }
    if (ch.is(':') && i + 1 < authority_text.size() && !authority_text[i + 1].escaped &&
        is_name_start(authority_text[i + 1].c)) {
      return unsupported(pattern, "named groups are not supported");
    }
    host_text.push_back(ch);
  }
  if (port_text && !port_text->empty() && !(*port_text)[0].escaped &&
      is_name_start((*port_text)[0].c)) {
    return unsupported(pattern, "named groups are not supported");
  }

  Pieces hostname = split_at_wildcards(host_text);
  if (ipv6) {
    // As the standard canonicalizes an IPv6 hostname: hex digits, ":" and brackets, lower-cased.
    for (std::string& piece : hostname) {
      for (char& c : piece) {
        c = ascii_lower(c);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '[' ||
              c == ']')) {
          return unsupported(pattern, "invalid hostname");
        }
      }
    }
    // A fixed address must be one, and written as a URL writes it (compressed, no leading
    // zeros): a pattern compares texts, so any other spelling would match no URL at all.
    if (hostname.size() == 1) {
      std::optional<Url> probe = parse_url(protocol + "://" + hostname.front() + "/");
      if (!probe) return unsupported(pattern, "invalid hostname");
      if (probe->host() != hostname.front()) {
        return unsupported(pattern, "invalid hostname: the address is written " +
                                        std::string(probe->host()) + " in a URL");
      }
    }
  } else if (hostname.size() == 1) {
    // A fixed host is written as the URL parser writes it (lower case, IDNA, IPv4 normalized).
    std::optional<Url> probe = parse_url(protocol + "://" + hostname.front() + "/");
    if (!probe || hostname.front().empty() || !probe->username().empty() ||
        !probe->password().empty() || probe->port() || probe->path() != "/" || probe->query() ||
        probe->fragment()) {
      return unsupported(pattern, "invalid hostname");
    }
    hostname.front() = std::string(probe->host());
  } else {
    for (std::string& piece : hostname) {
      for (char& c : piece) {
        if (static_cast<unsigned char>(c) > 0x7E || c <= ' ') {
          return unsupported(pattern, "invalid hostname");
        }
        c = ascii_lower(c);
      }
    }
  }

  // No port in a pattern that names a hostname means the default port, which a URL leaves empty.
  Pieces port = fixed("");
  if (port_text) {
    Pieces given = split_at_wildcards(*port_text);
    if (given == wildcard()) {
      port = wildcard();
    } else if (given.size() == 1 && !given.front().empty()) {
      const std::string& digits = given.front();
      unsigned value = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) {
        return unsupported(pattern, "invalid port");
      }
      if (default_port(protocol) != value) port = fixed(std::to_string(value));
    } else if (!given.front().empty()) {
      return unsupported(pattern, "invalid port");
    }
  }

  // Components the pattern leaves out match anything, except those that a later given component
  // fixes: a search or hash without a pathname means the root path, a hash without a search
  // means no query.
  Pieces pathname = wildcard();
  if (sections[path]) {
    pathname = split_at_wildcards(*sections[path]);
    percent_encode(pathname, EncodeSet::path, special);
  } else if (sections[query] || sections[fragment]) {
    pathname = fixed(special ? "/" : "");
  }
  Pieces search = wildcard();
  if (sections[query]) {
    search = split_at_wildcards(*sections[query]);
    percent_encode(search, EncodeSet::query, special);
  } else if (sections[fragment]) {
    search = fixed("");
  }
  Pieces hash = wildcard();
  if (sections[fragment]) {
    hash = split_at_wildcards(*sections[fragment]);
    percent_encode(hash, EncodeSet::fragment, special);
  }

  result.components_ = {fixed(std::move(protocol)), wildcard(),      wildcard(),
                        std::move(hostname),        std::move(port), std::move(pathname),
                        std::move(search),          std::move(hash)};
  return result;
}

bool UrlPattern::matches(std::string_view url) const {
  std::optional<Url> parsed = parse_url(url);
  return parsed && matches(*parsed);
}

bool UrlPattern::matches(const Url& url) const {
  std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  const std::string_view inputs[COMPONENT_COUNT] = {
      url.scheme(), url.username(), url.password(),           url.host(),
      port,         url.path(),     url.query().value_or(""), url.fragment().value_or("")};
  for (size_t i = 0; i < COMPONENT_COUNT; ++i) {
    if (!matches_pieces(components_[i], inputs[i])) return false;
  }
  return true;
}

std::string UrlPattern::component(Component which) const {
  std::string text;
  const Pieces& pieces = components_[which];
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += '*';
    text += pieces[i];
  }
  return text;
}

}  // namespace kivo
