#pragma once

// URL patterns in the syntax of the URL Pattern standard, for the shape the grants use: an
// absolute pattern such as "https://kivoapp.example/*" with a protocol, a hostname, an optional
// port, a pathname and an optional search and hash, where "*" is a wildcard matching any run of
// characters and "\" escapes the next character. Named groups, regular-expression groups, "{ }"
// groups, modifiers and user info are refused when the pattern is compiled.
//
// As the standard has it, a component the pattern does not give matches anything (so a query, a
// fragment and user info are accepted), except the port: a pattern with a hostname but no port
// matches only the scheme's default port. Fixed texts are canonicalized the way the URL parser
// writes them (lower-case scheme and host, the default port elided, percent-encoding), and every
// component is compared case-sensitively. An IPv6 hostname is written in brackets with its colons
// escaped, as in https://[\:\:1]:8443/*; a fixed one must be spelled as a URL spells it.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "web/url.h"

namespace kivo {

class UrlPattern {
 public:
  enum Component { protocol, username, password, hostname, port, pathname, search, hash };
  static constexpr size_t COMPONENT_COUNT = 8;

  // The input is parsed by the URL parser first; one that does not parse matches nothing.
  bool matches(std::string_view url) const;
  bool matches(const Url& url) const;

  const std::string& text() const { return text_; }
  // A component as the standard writes it: fixed text with "*" for each wildcard.
  std::string component(Component which) const;

  // The fixed texts of a component, split at its wildcards: one text means no wildcard; a
  // component that is just "*" is two empty texts.
  using Pieces = std::vector<std::string>;

 private:
  friend std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view pattern);

  std::string text_;
  std::array<Pieces, COMPONENT_COUNT> components_;
};

std::expected<UrlPattern, std::string> compile_url_pattern(std::string_view pattern);

}  // namespace kivo
