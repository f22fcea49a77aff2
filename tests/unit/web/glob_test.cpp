// Globs, as the grants match window labels and scope texts against them.
#include "web/glob.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Matching is exact and case-sensitive. "*" spans any characters, including "/" and "?". "?"
// stands for exactly one character. A bracket set takes ranges and a leading "!" to negate, and a
// "]" placed first is literal. A backslash makes the next character literal.
TEST(GlobPattern, Matching) {
  struct Row {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "a/b?c", true},
      {"mailto:*", "mailto:a@b", true},
      {"mailto:*", "xmailto:a", false},
      {"https://*", "https://a/b?c#d", true},
      {"https://*", "http://a", false},
      {"https://*", "https:/", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[]]", "]", true},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "ab", true},
      {"*a*b", "ba", false},
      {"*ab", "aab", true},
      {"a**b", "ab", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"win-*-[0-9]", "win-x-y-7", true},
  };
  // The assert stops a row whose pattern fails to compile before matches is called on it.
  for (const Row& row : rows) {
    auto glob = compile_glob_pattern(row.pattern);
    ASSERT_TRUE(glob) << row.pattern;
    EXPECT_EQ(glob->matches(row.text), row.matches) << row.pattern << " ~ " << row.text;
  }
}

TEST(GlobPattern, Errors) {
  // An unclosed bracket, a trailing backslash and a reversed range are all refused at compile
  // time.
  for (const char* pattern : {"[abc", "abc\\", "[z-a]"}) {
    EXPECT_FALSE(compile_glob_pattern(pattern)) << pattern;
  }
}

}  // namespace
}  // namespace kivo
