#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

TEST(ToStringLossy, ReplacesEachMaximalIllFormedPartOnce) {
  EXPECT_EQ(to_string_lossy("plain \u00e9"), "plain \u00e9");
  EXPECT_EQ(to_string_lossy("a\xFF"
                            "b"),
            "a\uFFFD"
            "b");
  // A truncated three-byte sequence is one replacement; a lone continuation byte is one each.
  EXPECT_EQ(to_string_lossy("\xE2\x82"
                            "x\x80\x80"),
            "\uFFFDx\uFFFD\uFFFD");
  EXPECT_EQ(to_string_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(to_string_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(IsValidUtf8, RejectsOverlongSurrogatesAndOutOfRange) {
  EXPECT_TRUE(is_valid_utf8("\u00e9\u20ac\U0001F600"));
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE2\x82", "\x80", "\xF8\x88\x80\x80\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(ToLowercase, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(to_lowercase("Proton Experimental"), "proton experimental");
  EXPECT_EQ(to_lowercase("\u00C9LDEN \u0130"), "\u00e9lden i\u0307");  // İ grows to two code points
  EXPECT_EQ(to_lowercase("\u039F\u0394\u039F\u03A3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
}

TEST(TrimWhitespace, TrimsTheUnicodeWhiteSpaceSet) {
  EXPECT_EQ(
      trim_whitespace("\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x y"
                      "\u3000 "),
      "x y");
  EXPECT_EQ(trim_whitespace("\u200Bx"), "\u200Bx");  // zero-width space is not white space
  EXPECT_EQ(trim_whitespace(" \u00A0 "), "");
}

TEST(ReplaceAll, ReplacesEachOccurrenceOnceFromTheLeft) {
  struct Case {
    std::string_view text, from, to, expected;
  };
  const Case cases[] = {
      {R"(D:\\Games\\Steam)", R"(\\)", R"(\)", R"(D:\Games\Steam)"},
      {"{a}/{a}", "{a}", "https://x", "https://x/https://x"},
      {"aaa", "aa", "b", "ba"},  // no overlapping matches
      {"ab", "a", "aa", "aab"},  // what was written is not searched again
      {"abc", "x", "y", "abc"},  // nothing to replace
      {"abc", "", "y", "abc"},   // an empty pattern replaces nothing
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text << " " << c.from;
  }
}

}  // namespace
}  // namespace kivo
