// The URL parser's own cases: the parts of the URL Standard the client leans on, so they still run
// where the web-platform-tests data is absent, and the additions of this API.

#include "web/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kivo {
namespace {

// Exercises parse_url and the Url accessors. Tests compare the serialized href, the component
// getters, origins, and the query after append_query_pairs. href_of parses the base first and
// passes a pointer to it, or nullptr when the base is empty or fails to parse. It returns the
// marker "<failure>" for a failed parse, so failure cases share tables with successes. A real
// empty base therefore cannot be passed through it.
std::string href_of(std::string_view input, std::string_view base = {}) {
  std::optional<Url> base_url;
  if (!base.empty()) base_url = parse_url(base);
  std::optional<Url> url = parse_url(input, base_url ? &*base_url : nullptr);
  return url ? url->href() : "<failure>";
}

TEST(Url, WritesOutWhatAParserOfTheStandardWould) {
  struct Case {
    std::string_view input;
    std::string_view base;
    std::string_view href;
  };
  // IPv4 examples: in 0x7f.1 the hex first part gives 127 and the last part 1 fills the remaining
  // three bytes, giving 127.0.0.1. The value 4294967295 is 2^32−1, so all four bytes become 255.
  // For [1:0:0:2:0:0:0:3], only the longer run of zeros (three, not two) collapses to ::.
  const std::vector<Case> cases = {
      // scheme and host case, default ports, dot segments, backslashes in special URLs
      {"HTTPS://User:Pw@Kivoapp.Example:443/a/./b/../c?q=1#f", "",
       "https://User:Pw@kivoapp.example/a/c?q=1#f"},
      {"https://kivoapp.example:8443", "", "https://kivoapp.example:8443/"},
      {"http:\\\\h\\a\\..\\b", "", "http://h/b"},
      {"  \thttps://h/a\nb  ", "", "https://h/ab"},
      {"https://kivoapp.example/a\tb/c\nd?e\rf#g\th", "", "https://kivoapp.example/ab/cd?ef#gh"},
      // relative references
      {"../x?y", "https://h/a/b/c", "https://h/a/x?y"},
      {"//other/p", "https://h/a", "https://other/p"},
      {"#frag", "https://h/a?q", "https://h/a?q#frag"},
      // percent-encoding per component
      {"https://h/a b<>^?c d'#e `f", "", "https://h/a%20b%3C%3E%5E?c%20d%27#e%20%60f"},
      {"https://h/\xC3\xA9", "", "https://h/%C3%A9"},
      // internationalised domains and IP addresses
      {"https://B\xC3\xBC"
       "cher.example/",
       "", "https://xn--bcher-kva.example/"},
      {"https://0x7f.1/", "", "https://127.0.0.1/"},
      {"https://4294967295/", "", "https://255.255.255.255/"},
      {"https://[0:0:0:0:0:ffff:1.2.3.4]/", "", "https://[::ffff:102:304]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "", "https://[1:0:0:2::3]/"},
      // non-special schemes keep the host's case and an opaque path as written
      {"KIVO://Room-7", "", "kivo://Room-7"},
      {"kivo://a%20b", "", "kivo://a%20b"},
      {"mailto:Someone@Example.com", "", "mailto:Someone@Example.com"},
      // file URLs
      {"file:///C|/x/../y", "", "file:///C:/y"},
      {"file://localhost/etc", "", "file:///etc"},
      // failures
      {"kivo://a b/c", "", "<failure>"},
      {"https://", "", "<failure>"},
      {"https://h:65536/", "", "<failure>"},
      {"https://1.2.3.256/", "", "<failure>"},
      {"https://[1::2::3]/", "", "<failure>"},
      {"https://a%25b/", "", "<failure>"},
      {"relative/path", "", "<failure>"},
      {"rel", "mailto:x", "<failure>"},
  };
  for (const Case& c : cases) {
    // The input is streamed on failure because every case shares one EXPECT.
    EXPECT_EQ(href_of(c.input, c.base), c.href) << "input '" << c.input << "'";
  }
}

TEST(Url, ComponentsAreThePartsOfTheSerialization) {
  std::optional<Url> url = parse_url("https://u:p@Host.example:8080/a/%7E?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  // The host comes back lower-cased, as in href, while username and password keep their case.
  EXPECT_EQ(url->host(), "host.example");
  EXPECT_EQ(url->port(), 8080);
  // Existing percent-escapes in the path are kept, not decoded.
  EXPECT_EQ(url->path(), "/a/%7E");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");

  // An empty query or fragment is present; a missing one is not. The default port is absent.
  std::optional<Url> bare = parse_url("http://h:80?#");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port(), std::nullopt);
  EXPECT_EQ(bare->query(), "");
  EXPECT_EQ(bare->fragment(), "");
  // A data: URL has an opaque path: host() is empty, and only has_host() tells a missing host
  // apart from an empty one.
  std::optional<Url> none = parse_url("data:text/plain,hi");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_host());
  EXPECT_EQ(none->host(), "");
  EXPECT_EQ(none->path(), "text/plain,hi");
  EXPECT_EQ(none->query(), std::nullopt);

  // The "/." that keeps a hostless path from reading as an authority is not part of the path.
  std::optional<Url> dotted = parse_url("web+demo:/.//not-a-host/");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(dotted->path(), "//not-a-host/");
}

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacters) {
  // Each ill-formed sequence becomes one U+FFFD: a lone \xFF, \xC3 without its continuation byte,
  // and \xE2\x82 cut short. U+FFFD is then percent-escaped as its UTF-8 bytes EF BF BD.
  EXPECT_EQ(href_of("https://h/\xFF?\xC3#\xE2\x82"), "https://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // The same bytes in a host make the whole parse fail instead of being replaced.
  EXPECT_EQ(href_of("https://h\xFF/"), "<failure>");
  EXPECT_EQ(href_of("https://h/%FF"), "https://h/%FF");  // escapes are left as written
}

TEST(Url, OriginsCompareSchemeHostAndPort) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // A blob: URL takes the origin of the URL inside it. file and non-special schemes get opaque
  // origins, which equal nothing, not even a second parse of the same string.
  const std::vector<Case> cases = {
      {"https://kivoapp.example/app", "https://kivoapp.example:443/overlay?x", true},
      {"https://kivoapp.example/", "https://kivoapp.example:8443/", false},
      {"https://kivoapp.example/", "http://kivoapp.example/", false},
      {"https://kivoapp.example/", "https://www.kivoapp.example/", false},
      {"blob:https://kivoapp.example/uuid", "https://kivoapp.example/", true},
      {"file:///a", "file:///a", false},  // opaque origins
      {"kivo://x", "kivo://x", false},
  };
  for (const Case& c : cases) {
    std::optional<Url> a = parse_url(c.a);
    std::optional<Url> b = parse_url(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->same_origin(*b), c.same) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(parse_url("https://h:8443/p")->origin(), "https://h:8443");
  // An opaque origin serializes as "null".
  EXPECT_EQ(parse_url("kivo://x")->origin(), "null");
}

TEST(Url, QueryPairsAreFormEncodedAndAppended) {
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  std::optional<Url> url = parse_url("https://kivoapp.example/overlay/call#keep");
  ASSERT_TRUE(url);
  // Values are form-encoded: a space becomes + and &, =, + and the URL delimiters are
  // percent-escaped, so a value can never end its pair or start another. The fragment stays after
  // the new query.
  append_query_pairs(*url, Pairs{{"name", "Ann & Bo=1+1"}, {"avatar", "https://x/a.png?s=2"}});
  EXPECT_EQ(url->href(),
            "https://kivoapp.example/overlay/call?name=Ann+%26+Bo%3D1%2B1&"
            "avatar=https%3A%2F%2Fx%2Fa.png%3Fs%3D2#keep");
  // A second call appends after the existing query with &. Here ~ ! ' ( ) are escaped while * - .
  // _ are not, and an empty name with an empty value still adds "=".
  append_query_pairs(*url, Pairs{{"channel", "*-._~!'() \xC3\xA9"}, {"", ""}});
  EXPECT_EQ(url->query(),
            "name=Ann+%26+Bo%3D1%2B1&avatar=https%3A%2F%2Fx%2Fa.png%3Fs%3D2&"
            "channel=*-._%7E%21%27%28%29+%C3%A9&=");
  EXPECT_EQ(url->path(), "/overlay/call");
  EXPECT_EQ(url->fragment(), "keep");

  // The result reads back as the same URL.
  std::optional<Url> reparsed = parse_url(url->href());
  ASSERT_TRUE(reparsed);
  // Whole-Url equality, so every component must survive the round trip through href.
  EXPECT_EQ(*reparsed, *url);

  std::optional<Url> untouched = parse_url("https://h/p");
  // An empty list adds no "?" at all.
  append_query_pairs(*untouched, Pairs{});
  EXPECT_EQ(untouched->href(), "https://h/p");
}

TEST(Url, AHugeUrlParsesAndLeavesNoTraceOnTheNextParse) {
  // A 200 KiB path, far longer than any other input here.
  const std::string long_path(200 * 1024, 'a');
  std::optional<Url> huge = parse_url("https://h/" + long_path + "?q#f");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->path(), "/" + long_path);
  EXPECT_EQ(huge->query(), "q");

  // Resolving a short relative URL against the huge base, then parsing an unrelated URL, shows
  // that results depend only on their own inputs.
  std::optional<Url> small = parse_url("../b", &*huge);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->href(), "https://h/b");
  EXPECT_EQ(href_of("mailto:x"), "mailto:x");
}

}  // namespace
}  // namespace kivo
