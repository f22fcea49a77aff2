/*
 * Checks how overlay rectangles are read from a window title and the strict decimal grammar their
 * numbers use. Regions are compared as text built by describe, because NaN coordinates would make
 * element-wise equality fail. "none" stands for a title without a marker, while "[]" is a marker
 * whose rectangles were all rejected.
 */
#include "overlay/overlay_regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "overlay/decimal_number.h"

namespace kivo {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// NaN never equals itself, so compare regions by their text.
std::string describe(const std::optional<std::vector<OverlayRegion>>& regions) {
  // Keeping absent distinct from empty lets the cases tell "no marker" apart from "marker, nothing
  // usable".
  if (!regions) return "none";
  std::string text;
  for (const OverlayRegion& r : *regions) {
    text += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
            "," + std::to_string(r.height) + ")";
  }
  return "[" + text + "]";
}

std::string regions(std::initializer_list<OverlayRegion> list) {
  return describe(std::vector<OverlayRegion>(list));
}

TEST(ParseOverlayTitle, ReadsRectangles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The body runs from the first "[[ov" to the next "]]", or to the end of the title. Semicolons
  // split it into rectangles, and empty pieces are skipped. Text that is not a number is skipped,
  // and a piece must leave exactly four numbers. Width and height must be positive and not NaN,
  // though infinity is allowed. Position values may be NaN or infinite. Text after the first
  // marker is ignored.
  const std::pair<std::string, std::string> cases[] = {
      {"[[ov10,20,300,40]]", regions({{10, 20, 300, 40}})},
      {"page [[ov 10,20,300,40]] tail", regions({{10, 20, 300, 40}})},
      {"[[ov10,20,300,40;50,60,70,80]]", regions({{10, 20, 300, 40}, {50, 60, 70, 80}})},
      {"[[ov 1 , 2 , 3 , 4 ]]", regions({{1, 2, 3, 4}})},
      {"[[ov\u00A01,\u30002,3,4\u2028]]", regions({{1, 2, 3, 4}})},
      {"[[ov1,2,x,3,4]]", regions({{1, 2, 3, 4}})},  // x is skipped, four numbers remain
      {"[[ov1,2,,3,4]]", regions({{1, 2, 3, 4}})},
      {"[[ov1,2,3,4,5]]", regions({})},
      {"[[ov1,2,3]]", regions({})},
      {"[[ov1,2,0,4]]", regions({})},
      {"[[ov1,2,3,-4]]", regions({})},
      {"[[ov1,2,nan,4]]", regions({})},
      {"[[ov0,0,inf,1e2]]", regions({{0, 0, INF, 100}})},
      {"[[ovnan,nan,5,5]]", regions({{nan, nan, 5, 5}})},
      {"[[ov-1.5,-INFINITY,.5,5.]]", regions({{-1.5, -INF, 0.5, 5}})},
      {"[[ov1,2,3,4;;5,6,7,8;]]", regions({{1, 2, 3, 4}, {5, 6, 7, 8}})},
      {"[[ov]]", regions({})},
      {"[[overlay 1,2,3,4]]", regions({})},      // "erlay 1" is no number: three remain
      {"[[ov1,2,3,4", regions({{1, 2, 3, 4}})},  // no "]]": the body runs to the end
      {"[[ov1,2,3,4]]5,6,7,8", regions({{1, 2, 3, 4}})},
      {"[[ov1,2,3,4]] [[ov5,6,7,8]]", regions({{1, 2, 3, 4}})},
      {"[[o 1,2,3,4]]", "none"},
      {"no marker", "none"},
  };
  for (const auto& [title, expected] : cases) {
    EXPECT_EQ(describe(parse_overlay_title(title)), expected) << title;
  }
}

// Accepted forms are an optional sign, digits with an optional point and at least one digit, an
// optional exponent, and case-insensitive inf, infinity or nan.
TEST(ParseDecimalNumber, AcceptsExactlyTheDecimalGrammar) {
  const std::pair<std::string, double> numbers[] = {
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"5.", 5},
      {".5", 0.5},
      {"5.25", 5.25},
      {"007", 7},
      {"1e2", 100},
      {"1E+2", 100},
      {"25e-1", 2.5},
      {"-.5e1", -5},
      {"inf", INF},
      {"-Infinity", -INF},
      {"+INF", INF},
      {"1e400", INF},
      {"-1e400", -INF},
      {"1e-400", 0},
      {"0.1", 0.1},
      {"1e99999999999999999999", INF},
      {"0e99999999999999999999", 0},
      {"1" + std::string(400, '0'), INF},
      {"0." + std::string(400, '0') + "1", 0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"17976931348623157" + std::string(292, '0'), 1.7976931348623157e308},
  };
  // Exact equality (0.1 included) means the parse must round correctly, not just come close.
  for (const auto& [text, value] : numbers) {
    const std::optional<double> parsed = parse_decimal_number(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // NaN is checked with isnan, since it never compares equal.
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    const std::optional<double> parsed = parse_decimal_number(nan);
    ASSERT_TRUE(parsed) << nan;
    EXPECT_TRUE(std::isnan(*parsed)) << nan;
  }
  // Surrounding spaces, hex, digit separators, suffixes, partial or extended special words,
  // fractional exponents and non-ASCII digits are all rejected, along with signs or points that
  // have no digits.
  for (const char* text :
       {"",      "+",         "-",      ".",     "e5",    ".e5",         "5e", "5e+",
        "++5",   "+-5",       "0x10",   "1_000", "1,5",   " 5",          "5 ", "5f",
        "infin", "infinityy", "nan(1)", "inf5",  "1e5.5", "\xEF\xBC\x95"}) {
    EXPECT_FALSE(parse_decimal_number(text)) << text;
  }
}

}  // namespace
}  // namespace kivo
