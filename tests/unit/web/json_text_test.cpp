#include "web/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

using namespace std::literals;
using Json = nlohmann::json;

struct AcceptEverything : nlohmann::json_sax<Json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// The three ways of reading agree on what is exactly one JSON value.
TEST(JsonValueText, OnlyOneValueWithBlanksAroundIt) {
  const struct {
    std::string text;
    bool one_value;
  } cases[] = {
      {"[1,\"a\"]", true},
      {" \t\r\n{\"a\":null} \t\r\n", true},
      {"\"caf\xC3\xA9\"", true},
      {"7", true},
      {"", false},
      {" ", false},
      {"[1] [2]", false},
      {"[1] x", false},
      {"[1]\v", false},
      {"[1]\0"s, false},
      {"[1]\0[2]"s, false},
      {"{\"a\":1}\0{\"more\":1}"s, false},
      {"\0[1]"s, false},
      {"\"a\0b\""s, false},
      {"\xEF\xBB\xBF[1]", false},
      {"\"caf\xE9\"", false},
      {"[1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(parse_json_value(c.text).has_value(), c.one_value);
    EXPECT_EQ(is_json_value(c.text), c.one_value);
    AcceptEverything sax;
    EXPECT_EQ(sax_parse_json_value(c.text, sax), c.one_value);
  }
  EXPECT_EQ(*parse_json_value(" [1,\"a\"] "), Json::parse("[1,\"a\"]"));
}

// What a page's JSON.stringify writes for a text cut inside a surrogate pair is read with U+FFFD
// for each half without its partner, as the engine's text encoders do; a whole pair is one
// character, and nothing else the strict reader refuses gets through.
TEST(PageJsonValue, UnpairedSurrogateEscapesReadAsReplacementCharacters) {
  const std::string FFFD = "\xEF\xBF\xBD";
  const std::string GRIN = "\xF0\x9F\x98\x80";  // U+1F600, \ud83d\ude00
  const struct {
    std::string text;
    std::optional<Json> value;
  } cases[] = {
      {R"("\ud83d\ude00")", Json(GRIN)},
      {R"("\uD83D\uDE00")", Json(GRIN)},
      {R"("cut \ud83d")", Json("cut " + FFFD)},
      {R"(["\ud83d"])", Json::array({FFFD})},
      {R"("\udc00b")", Json(FFFD + "b")},
      {R"("\ude00\ud83d")", Json(FFFD + FFFD)},
      {R"("\uDBFF")", Json(FFFD)},
      {R"("\ud83dx")", Json(FFFD + "x")},
      {R"("\ud83d\u0041")", Json(FFFD + "A")},
      {R"("\ud83d\n")", Json(FFFD + "\n")},
      {R"("\ud83d\ud83d\ude00")", Json(FFFD + GRIN)},
      {R"({"\ud83d":"\udfff"})", Json{{FFFD, FFFD}}},
      // An escaped backslash: the text that follows is no escape.
      {R"("\\ud83d")", Json("\\ud83d")},
      {R"("\\\ud83d")", Json("\\" + FFFD)},
      {R"("\"\ud83d")", Json("\"" + FFFD)},
      // Everything else stays as strict as ever.
      {R"("\ud83")", std::nullopt},
      {R"("\ud83g")", std::nullopt},
      {R"("\x")", std::nullopt},
      {R"("\ud83d\x")", std::nullopt},
      {R"(\ud83d)", std::nullopt},
      {R"(["\ud83d",])", std::nullopt},
      {"\"a\x01\"", std::nullopt},
      {"\"\xED\xA0\xBD\"", std::nullopt},  // a surrogate written as UTF-8 bytes
      {"\xEF\xBB\xBF\"\\ud83d\"", std::nullopt},
      {"\"\\ud83d\"\0"s, std::nullopt},
      {R"("\ud83d)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_page_json_value(c.text), c.value);
  }
}

}  // namespace
}  // namespace kivo
