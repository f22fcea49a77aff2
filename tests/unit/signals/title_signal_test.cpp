#include "signals/title_signal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kivo {
namespace {

struct Case {
  std::string title;
  std::optional<TitleSignal> expected;
};

constexpr TitleSignal NONE{false, false, false};
constexpr TitleSignal CALL{true, false, false};
constexpr TitleSignal CALL_FILLED{true, true, false};
constexpr TitleSignal UNREAD{false, false, true};

std::string marker(const std::string& body) {
  return "[[kivo " + body + "]]";
}

TEST(ParseTitleSignal, ReadsTheMarker) {
  const Case cases[] = {
      {"Inbox " + marker("c=1 s=1 u=2") + " - Kivo", TitleSignal{true, true, true}},
      {marker("c=1 s=0 u=0"), CALL},
      {marker(""), NONE},
      {"[[kivo]]", std::nullopt},  // the blank belongs to the marker
      {"no marker at all", std::nullopt},
      {"", std::nullopt},
      {marker("c=1 x"), std::nullopt},  // a token without "=" drops everything
      {marker("x c=1"), std::nullopt},
      {marker("c=1 foo=bar"), CALL},
      {marker("c=1 c=0"), NONE},  // the last token of a key wins
      {marker("c=true s=01"), NONE},
      {marker("C=1 S=1 U=1 =1 cc=1"), NONE},  // keys are exact and lower-case
      {marker("c==1"), NONE},                 // the value is "=1"
      {marker("c=1") + marker("c=0"), CALL},  // only the first marker counts
      {"[[kivo c=1 s=1", CALL_FILLED},        // no "]]": the body runs to the end
      {marker("c=1") + " x", CALL},           // text after "]]" is not read
      {"[[kivo c=1]] [[kivo x]]", CALL},
      {"[[kivo \t c=1\n\n s=1  ", CALL_FILLED},
      // Unicode white space separates tokens too: no-break space, ideographic space, U+2028.
      {marker("c=1\u00A0s=1"), CALL_FILLED},
      {marker("c=1\u3000s=1"), CALL_FILLED},
      {marker("\u2028c=1\u2028"), CALL},
      // A character that only resembles a blank does not split: "1\u200Bs=1" is c's value.
      {marker("c=1\u200Bs=1"), NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_title_signal(c.title), c.expected) << c.title;
  }
}

TEST(ParseTitleSignal, UnreadNeedsACountAboveZero) {
  const std::pair<std::string, bool> cases[] = {
      {"u=1", true},
      {"u=+7", true},
      {"u=007", true},
      {"u=4294967295", true},
      {"u=00004294967295", true},
      {"u=4294967296", false},  // 2^32 no longer fits
      {"u=99999999999999999999999", false},
      {"u=0", false},
      {"u=+0", false},
      {"u=000", false},
      {"u=", false},
      {"u=+", false},
      {"u=-1", false},
      {"u=++1", false},
      {"u=+-1", false},
      {"u=1.5", false},
      {"u=1a", false},
      {"u=\xEF\xBC\x91", false},  // a full-width digit one
  };
  for (const auto& [body, unread] : cases) {
    EXPECT_EQ(parse_title_signal(marker(body)), unread ? UNREAD : NONE) << body;
  }
}

}  // namespace
}  // namespace kivo
