// URL patterns, as the grants match remote pages against them.
#include "web/url_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using ::testing::HasSubstr;

// Checks compile_url_pattern, which turns a pattern string into a UrlPattern or an error, and
// UrlPattern::matches, which tests a URL string against the compiled pattern. Each test is a table
// of rows run through one loop, so a new case is one new row. The first test also pins how
// components the pattern leaves out are filled in. The last test requires patterns that use named
// groups, regex groups, modifiers or user info to fail with an error whose text contains a given
// phrase.
TEST(UrlPattern, OriginWithPathWildcard) {
  auto pattern = compile_url_pattern("https://kivoapp.example/*");
  // ASSERT rather than EXPECT, because every later line dereferences the pattern and a failed
  // compile must stop the test here.
  ASSERT_TRUE(pattern) << pattern.error();
  // Left out: user info, query and fragment match anything; the port only the default one.
  EXPECT_EQ(pattern->component(UrlPattern::protocol), "https");
  EXPECT_EQ(pattern->component(UrlPattern::username), "*");
  EXPECT_EQ(pattern->component(UrlPattern::hostname), "kivoapp.example");
  EXPECT_EQ(pattern->component(UrlPattern::port), "");
  EXPECT_EQ(pattern->component(UrlPattern::pathname), "/*");
  EXPECT_EQ(pattern->component(UrlPattern::search), "*");
  EXPECT_EQ(pattern->component(UrlPattern::hash), "*");
  struct Row {
    const char* url;
    bool matches;
  };
  // Only letter case is forgiven in the host: a subdomain, a longer host that merely starts with
  // the name, or the name appearing inside the path all fail. An explicit :443 equals the https
  // default and matches, while :8443 does not. A string that does not parse as a URL yields false
  // rather than an error.
  const Row rows[] = {
      {"https://kivoapp.example/", true},
      {"https://kivoapp.example", true},
      {"https://kivoapp.example/app/x?y=1#z", true},
      {"https://kivoapp.example:443/app", true},
      {"https://KIVOAPP.Example/app", true},
      {"https://user:pw@kivoapp.example/", true},
      {"https://kivoapp.example:8443/app", false},
      {"http://kivoapp.example/", false},
      {"wss://kivoapp.example/", false},
      {"https://www.kivoapp.example/", false},
      {"https://kivoapp.example.evil.example/", false},
      {"https://evil.example/https://kivoapp.example/", false},
      {"not a url", false},
  };
  // The streamed URL names the failing row, since all rows share one EXPECT.
  for (const Row& row : rows) EXPECT_EQ(pattern->matches(row.url), row.matches) << row.url;
}

TEST(UrlPattern, GivenComponents) {
  struct Row {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // A pattern port is read like a URL port, so :0443 reduces to the default and matches a URL
  // without a port. A leading `*.` needs at least one label before the domain, so the bare domain
  // fails. The path compares case-sensitively where protocol and host do not. A space matches its
  // percent-encoded form, `*` in a path spans slashes, and `\\*` matches only a literal star.
  const Row rows[] = {
      {"https://localhost:8443/*", "https://localhost:8443/app", true},
      {"https://localhost:8443/*", "https://localhost/app", false},
      {"https://kivoapp.example:0443/*", "https://kivoapp.example/", true},
      {"https://kivoapp.example:*/*", "https://kivoapp.example:9/", true},
      {"HTTPS://KivoApp.Example/*", "https://kivoapp.example/x", true},
      {"https://*.kivoapp.example/*", "https://a.b.kivoapp.example/", true},
      {"https://*.kivoapp.example/*", "https://kivoapp.example/", false},
      {"https://kivoapp.example/app", "https://kivoapp.example/app?x#y", true},
      {"https://kivoapp.example/app", "https://kivoapp.example/app/x", false},
      {"https://kivoapp.example/App", "https://kivoapp.example/app", false},
      {"https://kivoapp.example/a b", "https://kivoapp.example/a%20b", true},
      {"https://kivoapp.example/*/edit", "https://kivoapp.example/a/b/edit", true},
      {"https://kivoapp.example/\\*", "https://kivoapp.example/*", true},
      {"https://kivoapp.example/\\*", "https://kivoapp.example/a", false},
      {"https://kivoapp.example/app?x=1", "https://kivoapp.example/app?x=1#f", true},
      {"https://kivoapp.example/app?x=1", "https://kivoapp.example/app?x=2", false},
      // A hash without a search: the query must be empty; a search without a path: the root.
      {"https://kivoapp.example/a#top", "https://kivoapp.example/a#top", true},
      {"https://kivoapp.example/a#top", "https://kivoapp.example/a?q#top", false},
      {"https://kivoapp.example?x", "https://kivoapp.example/?x", true},
      {"https://kivoapp.example?x", "https://kivoapp.example/a?x", false},
  };
  // The ASSERT inside the loop ends the whole test at the first pattern that fails to compile, so
  // later rows go unchecked until it is repaired.
  for (const Row& row : rows) {
    auto pattern = compile_url_pattern(row.pattern);
    ASSERT_TRUE(pattern) << row.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(row.url), row.matches) << row.pattern << " ~ " << row.url;
  }
}

TEST(UrlPattern, IPv6Hostnames) {
  struct Row {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // The URL side is compared in its serialized form, which is why [0:0::1] and upper-case hex in
  // the pattern still match [::1] and [2001:db8::1]. A missing or different port still fails even
  // when the address matches.
  const Row rows[] = {
      // The standard's spelling: colons escaped inside the brackets, the brackets escaped or not.
      {"https://[\\:\\:1]:8443/x", "https://[::1]:8443/x", true},
      {"https://[\\:\\:1]:8443/x", "https://[0:0::1]:8443/x", true},
      {"https://[\\:\\:1]:8443/x", "https://[::2]:8443/x", false},
      {"https://[\\:\\:1]:8443/x", "https://[::1]/x", false},
      {"https://[\\:\\:1]:8443/x", "https://[::1]:8443/y", false},
      {"https://\\[\\:\\:1\\]:8443/x", "https://[::1]:8443/x", true},
      {"https://\\[\\:\\:1\\]:8443/x", "https://[::2]:8443/x", false},
      {"https://[\\:\\:1]:8443/*", "https://[::1]:8443/a/b?c", true},
      {"https://[\\:\\:1]:8443/*", "https://localhost:8443/a", false},
      {"https://[2001\\:DB8\\:\\:1]/*", "https://[2001:db8::1]/", true},
      {"https://[2001\\:db8\\:\\:*]/*", "https://[2001:db8::42]/", true},
      {"https://[2001\\:db8\\:\\:*]/*", "https://[2001:db9::42]/", false},
      {"https://[::1]/*", "https://[::1]/", true},  // colons left unescaped still read the same
  };
  for (const Row& row : rows) {
    auto pattern = compile_url_pattern(row.pattern);
    ASSERT_TRUE(pattern) << row.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(row.url), row.matches) << row.pattern << " ~ " << row.url;
  }
  // component() gives the hostname with its escapes removed, in the form a URL writes it.
  EXPECT_EQ(compile_url_pattern("https://[\\:\\:1]:8443/x")->component(UrlPattern::hostname),
            "[::1]");
}

TEST(UrlPattern, UnsupportedOrInvalidPatternsAreErrors) {
  struct Row {
    const char* pattern;
    const char* error;
  };
  // Each error phrase is matched as a substring, so messages may carry more text. The phrase
  // identifies which check rejected the pattern. In the final row the unescaped `:a` reads as a
  // named group, whereas in [::1] no colon is followed by a letter.
  const Row rows[] = {
      {"kivoapp.example/*", "no protocol"},
      {"/app/*", "no protocol"},
      {"https:kivoapp.example/*", "absolute"},
      {"https://kivoapp.example/:id", "named groups"},
      {"https://:sub.kivoapp.example/*", "named groups"},
      {"https://kivoapp.example/(.*)", "groups"},
      {"https://kivoapp.example/{a}?", "groups"},
      {"https://kivoapp.example/*?", "modifiers"},
      {"https://kivoapp.example/*+", "modifiers"},
      {"https://user@kivoapp.example/*", "user info"},
      {"https://kivoapp.example:99999/*", "invalid port"},
      {"https://kivoapp.example:8x/*", "invalid port"},
      {"https:///*", "invalid hostname"},
      {"https://kivo app.example/*", "invalid hostname"},
      {"https://kivoapp.example/\\", "escape"},
      // Escaped delimiters in a hostname would move the host, user info or port when the host is
      // read back as part of a URL.
      {"https://evil.com\\@kivoapp.example/*", "invalid hostname"},
      {"https://kivoapp.example\\:8443/*", "invalid hostname"},
      {"https://a\\/b.com/*", "invalid hostname"},
      {"https://a\\?b.com/*", "invalid hostname"},
      {"https://a\\#b.com/*", "invalid hostname"},
      {"https://a\\\\b.com/*", "invalid hostname"},
      {"https://*.a\\@b.com/*", "invalid hostname"},
      // IPv6 hostnames: no address, not one, not as a URL writes it, or a delimiter inside.
      {"https://[\\:\\:1/*", "invalid hostname"},
      {"https://[1\\:\\:2\\:\\:3]/*", "invalid hostname"},
      {"https://[\\:\\:g]/*", "invalid hostname"},
      {"https://[\\:\\:1.2.3.4]/*", "invalid hostname"},
      {"https://[0\\:0\\:\\:1]/*", "written [::1]"},
      {"https://[\\:\\:*\\@evil.example]/*", "invalid hostname"},
      {"https://[\\:\\:*.evil.example]/*", "invalid hostname"},
      {"https://[\\:\\:1]\\:8443/*", "invalid hostname"},
      {"https://a[\\:]b/*", "invalid hostname"},
      {"https://[1:2:3:4:5:6:7:a]/*", "named groups"},
  };
  for (const Row& row : rows) {
    auto pattern = compile_url_pattern(row.pattern);
    // ASSERT_FALSE first, because error() is only read once the compile has failed.
    ASSERT_FALSE(pattern) << row.pattern;
    EXPECT_THAT(pattern.error(), HasSubstr(row.error)) << row.pattern;
  }
}

}  // namespace
}  // namespace kivo
