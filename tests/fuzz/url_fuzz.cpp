// The URL parser: a URL that parses writes out (href) to a text that parses again to the same
// URL, whether it was parsed on its own or resolved against a base; its origin, written out,
// is the origin of the URL it names.
//
// Input: the URL text, or a base URL text, the part separator and a relative reference.

#include "fuzz_support.h"
#include "web/url.h"

namespace {

using kivo::fuzz::printable;

void check_round_trip(const kivo::Url& url, std::string_view input) {
  const std::optional<kivo::Url> again = kivo::parse_url(url.href());
  FUZZ_CHECK(again.has_value(),
             "href does not parse: " + printable(url.href()) + " from " + printable(input));
  FUZZ_CHECK(again->href() == url.href(),
             printable(url.href()) + " reparses as " + printable(again->href()));
  FUZZ_CHECK(url.href().starts_with(std::string(url.scheme()) + ":"), printable(url.href()));
  FUZZ_CHECK(again->origin() == url.origin(), printable(url.href()));

  const std::string origin = url.origin();
  if (origin == "null") {
    FUZZ_CHECK(!url.same_origin(url), "an opaque origin is the same as itself");
    return;
  }
  FUZZ_CHECK(url.same_origin(*again), printable(url.href()));
  const std::optional<kivo::Url> origin_url = kivo::parse_url(origin);
  FUZZ_CHECK(origin_url.has_value(), "origin does not parse: " + printable(origin));
  FUZZ_CHECK(origin_url->origin() == origin,
             printable(origin) + " has the origin " + printable(origin_url->origin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = kivo::fuzz::as_text(data, size);
  const auto parts = kivo::fuzz::split_parts(input, 2);
  if (input.find(kivo::fuzz::PART_SEPARATOR) == std::string_view::npos) {
    if (auto url = kivo::parse_url(input)) check_round_trip(*url, input);
    return 0;
  }
  const std::optional<kivo::Url> base = kivo::parse_url(parts[0]);
  if (!base) return 0;
  check_round_trip(*base, parts[0]);
  if (auto url = kivo::parse_url(parts[1], &*base)) check_round_trip(*url, parts[1]);
  return 0;
}
