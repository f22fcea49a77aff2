// A deep link's path: when a link yields one, it is 1 to 79 bytes of letters, digits, "_", "-"
// and "/" that neither begins nor ends with "/", and the link "kivo://<path>" yields it again.

#include "app/deep_links.h"
#include "fuzz_support.h"

namespace {

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string_view input = kivo::fuzz::as_text(data, size);
  const std::optional<std::string> path = kivo::deep_link_path(input);
  if (!path) return 0;
  const std::string& p = *path;
  FUZZ_CHECK(!p.empty() && p.size() <= kivo::DEEP_LINK_PATH_MAX, printable(p));
  FUZZ_CHECK(p.front() != '/' && p.back() != '/', printable(p));
  for (const char c : p) FUZZ_CHECK(is_path_char(c), printable(p) + " from " + printable(input));
  const std::optional<std::string> again = kivo::deep_link_path("kivo://" + p);
  FUZZ_CHECK(again == path, "kivo://" + printable(p) + " yields " + printable(again.value_or("")));
  return 0;
}
