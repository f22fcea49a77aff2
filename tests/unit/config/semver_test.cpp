/*
 * Checks parse_semver_version and SemVer: splitting a version into all its parts, rejecting
 * malformed text, and ordering versions by precedence.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Parses or fails the current test, returning a default SemVer so the caller can go on.
SemVer v(std::string_view text) {
  auto parsed = parse_semver_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPart) {
  SemVer version = v("1.20.300-rc.1+build.5");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 20u);
  EXPECT_EQ(version.patch, 300u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "5"}));
  EXPECT_EQ(version.to_string(), "1.20.300-rc.1+build.5");
}

TEST(SemVer, RejectsMalformedVersions) {
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "a.b.c", "1.2.3-", "1.2.3-01",
        "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "-1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver_version(bad).has_value()) << bad;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"0.4.33",       "0.4.34",        "0.4.35",           "0.5.0",
                             "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "2.0.0",        "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Both operators are checked for each neighbouring pair; numeric identifiers compare as
    // numbers, so beta.11 ranks above beta.2, and a pre-release ranks below its release.
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0+b"));  // build metadata has no precedence
}

}  // namespace
}  // namespace kivo
