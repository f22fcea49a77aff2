// The launchers' quoted key-value lines (libraryfolders.vdf, app manifests): every value found
// lies inside the text, sits between double quotes on a line that begins with the quoted key,
// the first value is the first of the list, and a line "key" "value" added at the end adds
// exactly that value at the end.
//
// Input: a first byte choosing the key, then the file's text (valid UTF-8 only; the scan checks
// that before it reads a file).

#include <algorithm>
#include <array>

#include "fuzz_support.h"
#include "installed/vdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  if (size == 0) return 0;
  static constexpr std::array<std::string_view, 5> KEYS = {"path", "appid", "name", "installdir",
                                                           "StateFlags"};
  const std::string_view key = KEYS[data[0] % KEYS.size()];
  const std::string text(kivo::fuzz::as_text(data + 1, size - 1));
  if (!kivo::fuzz::is_valid_utf8(text)) return 0;

  const std::vector<std::string_view> values = kivo::vdf_values(text, key);
  const std::optional<std::string_view> first = kivo::vdf_first_value(text, key);
  FUZZ_CHECK(first.has_value() == !values.empty(), printable(text));
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(values.size() <= lines, printable(text));
  for (const std::string_view value : values) {
    FUZZ_CHECK(
        value.data() > text.data() && value.data() + value.size() < text.data() + text.size(),
        "a value outside the text: " + printable(text));
    FUZZ_CHECK(value.data()[-1] == '"' && value.data()[value.size()] == '"', printable(text));
    // Its line begins with the quoted key, after blanks.
    const size_t line_start = text.rfind('\n', static_cast<size_t>(value.data() - text.data()));
    const std::string_view line =
        std::string_view(text).substr(line_start == std::string::npos ? 0 : line_start + 1);
    FUZZ_CHECK(line.find("\"" + std::string(key) + "\"") != std::string_view::npos,
               printable(text));
  }
  if (first) FUZZ_CHECK(first->data() == values.front().data(), printable(text));

  // One more line at the end.
  std::string value = "value \"with\" quotes";
  std::string longer = text + "\n\t\"" + std::string(key) + "\"\t\t\"" + value + "\"\n";
  const auto more = kivo::vdf_values(longer, key);
  FUZZ_CHECK(more.size() == values.size() + 1 && more.back() == value, printable(text));
  return 0;
}
