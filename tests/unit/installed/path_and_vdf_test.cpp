/*
 * Tests path splitting and path comparison, and runs vdf_values over a table of VdfCase rows, each
 * asking for the values of key "appid" in a text.
 */
#include <gtest/gtest.h>

#include "installed/path_components.h"
#include "installed/vdf.h"

namespace kivo {
namespace {

using namespace std::literals;

TEST(PathComponents, SplitsLikeThePlatform) {
  using V = std::vector<std::string_view>;
  // Empty parts and an inner "." are dropped, a leading "/" is its own component, and a leading
  // "." or ".." is kept.
  EXPECT_EQ(path_components("/a//b/./c/"), (V{"/", "a", "b", "c"}));
  EXPECT_EQ(path_components("./a/../b"), (V{".", "a", "..", "b"}));
  EXPECT_EQ(path_components(""), V{});
  EXPECT_EQ(compare_paths("/a/b/", "/a//b"), 0);
  EXPECT_LT(compare_paths("/a", "/a/b"), 0);
  // Whole strings would put "/a-b" first, since '-' (0x2D) is below '/' (0x2F); per component, "a"
  // precedes "a-b".
  EXPECT_LT(compare_paths("/a/b", "/a-b"), 0);  // by component, not by whole string
  EXPECT_LT(compare_paths("/z", "a"), 0);       // the root before any name
  // Compared as bytes: 'A' (0x41) is below the first byte of é, 0xC3.
  EXPECT_LT(compare_paths("/A", "/\xC3\xA9"), 0);
}

// A label used for the failure message and the test name, the text to scan, and the expected
// values in order.
struct VdfCase {
  const char* label;
  std::string_view text;
  std::vector<std::string_view> values;
};

class VdfValues : public ::testing::TestWithParam<VdfCase> {};

TEST_P(VdfValues, ReadsTheKeysLines) {
  EXPECT_EQ(vdf_values(GetParam().text, "appid"), GetParam().values) << GetParam().label;
}

// A value spans from the quote after the key to the last quote on the line. The line must end
// there, and white space, including non-ASCII spaces, is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, VdfValues,
    ::testing::Values(
        VdfCase{"tab separated", "\"AppState\"\n{\n\t\"appid\"\t\t\"730\"\n}\n", {"730"}},
        VdfCase{"every line in order", "\"appid\" \"1\"\n\"appid\" \"2\"\n", {"1", "2"}},
        VdfCase{"CRLF", "\"appid\"  \"730\"\r\n\"name\" \"x\"\r\n", {"730"}},
        VdfCase{"last line without line feed", "{\n\"appid\" \"730\"", {"730"}},
        VdfCase{"empty value counts", "\"appid\" \"\"\n", {""}},
        VdfCase{"inner quotes kept", "\"appid\" \"a\"b\"\n", {"a\"b"}},
        VdfCase{"escapes not interpreted", "\"appid\" \"C:\\\\x\"\n", {"C:\\\\x"}},
        VdfCase{"text after the value", "\"appid\" \"730\" // c\n", {}},
        VdfCase{"lone quote", "\"appid\" \"\n", {}}, VdfCase{"no quote", "\"appid\" 730\n", {}},
        VdfCase{"key is case-sensitive", "\"AppID\" \"730\"\n", {}},
        VdfCase{"longer key is another key", "\"appidx\" \"730\"\n", {}},
        VdfCase{"key not at line start", "x \"appid\" \"730\"\n", {}},
        VdfCase{"unicode white space around", "\u3000\"appid\"\u00A0\"730\"\u2028\n", {"730"}},
        VdfCase{"NUL is an ordinary byte", "\"appid\" \"7\0\"\n"sv, {"7\0"sv}},
        VdfCase{"empty text", "", {}}),
    [](const auto& info) {
      std::string name;
      // The cast avoids passing a negative char to isalnum. Other bytes become '_', since test
      // names allow only letters, digits and underscores: "tab separated" becomes tab_separated.
      for (const char c : std::string_view(info.param.label))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace kivo
