// URL patterns of the grants. A pattern that compiles with a fixed hostname names exactly that
// host: the hostname text of the pattern, read on its own as the host of a URL, gives the
// compiled hostname and nothing else (no user info, port or path taken from it). Matching a URL
// does not depend on whether it is given as text, parsed, or written out and parsed again.
//
// Input: the pattern, the part separator, a URL text.

#include "fuzz_support.h"
#include "web/url.h"
#include "web/url_pattern.h"

namespace {

using kivo::fuzz::printable;

struct Authority {
  std::string host;  // escapes resolved
  bool host_has_wildcard = false;
};

// The pattern's hostname, read by its own rules: after "://", up to the first unescaped "/",
// "?" or "#", without the port after an unescaped ":" outside brackets (escaped or not).
std::optional<Authority> authority_of(std::string_view pattern) {
  const size_t start = pattern.find("://");
  if (start == std::string_view::npos) return std::nullopt;
  Authority out;
  bool in_brackets = false;
  for (size_t i = start + 3; i < pattern.size(); ++i) {
    char c = pattern[i];
    const bool escaped = c == '\\';
    if (escaped && ++i >= pattern.size()) return std::nullopt;
    c = pattern[i];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (escaped) {
      out.host += c;
      continue;
    }
    if (c == '/' || c == '?' || c == '#') break;
    if (c == ':' && !in_brackets) break;
    if (c == '*') out.host_has_wildcard = true;
    out.host += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 2);
  const std::string_view text = parts[0];
  const auto pattern = kivo::compile_url_pattern(text);
  if (!pattern) {
    FUZZ_CHECK(!pattern.error().empty(), printable(text));
    return 0;
  }
  const std::string protocol(pattern->component(kivo::UrlPattern::protocol));
  const std::string hostname = pattern->component(kivo::UrlPattern::hostname);
  const auto authority = authority_of(text);
  FUZZ_CHECK(authority.has_value(), printable(text));
  if (!authority->host_has_wildcard) {
    const auto probe = kivo::parse_url(protocol + "://" + authority->host + "/");
    FUZZ_CHECK(probe.has_value(), "hostname of " + printable(text) + " is no host");
    FUZZ_CHECK(probe->host() == hostname, printable(text) + " compiled to the host " +
                                              printable(hostname) + ", not " +
                                              printable(probe->host()));
    FUZZ_CHECK(probe->href() == protocol + "://" + hostname + "/",
               "hostname of " + printable(text) + " reads as " + printable(probe->href()));
  }

  const std::string_view url_text = parts[1];
  const bool matches_text = pattern->matches(url_text);
  const auto url = kivo::parse_url(url_text);
  FUZZ_CHECK(matches_text == (url && pattern->matches(*url)), printable(url_text));
  if (url) {
    FUZZ_CHECK(pattern->matches(url->href()) == matches_text, printable(url->href()));
    if (matches_text) {
      FUZZ_CHECK(url->scheme() == protocol, printable(text) + " ~ " + printable(url->href()));
      if (!authority->host_has_wildcard) {
        FUZZ_CHECK(url->host() == hostname, printable(text) + " ~ " + printable(url->href()));
      }
    }
  }
  return 0;
}
