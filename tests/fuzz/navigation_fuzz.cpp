// The main page's navigation and new-window policy: a URL is allowed exactly when the rule says
// so (about:, blob: and data:; https on the service's, sign-in and music hosts and their
// subdomains, the sign-in provider's auth domain only through its subdomains), only its scheme
// and host count, and a refused URL reaches the system only when the user started the navigation
// and only for a scheme the system may open.
//
// Input: a first byte (odd: the user started it; even: the page did), then the URL text.

#include <array>

#include "app/navigation.h"
#include "config/build_config.h"
#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "web/url.h"

namespace {

// Ends in a dot and the domain. The URL parser keeps empty labels, so ".spotify.com" is such a
// host too.
bool is_subdomain(std::string_view host, std::string_view domain) {
  return host.ends_with("." + std::string(domain));
}

bool rule_allows(const kivo::Url& url) {
  namespace build = kivo::build;
  const std::string_view scheme = url.scheme();
  if (scheme == "about" || scheme == "blob" || scheme == "data") return true;
  if (scheme != "https") return false;
  const std::string_view host = url.host();
  const std::string service = std::string(kivo::parse_url(build::SERVICE_ORIGIN)->host());
  for (std::string_view exact : {std::string_view(service), build::GOOGLE_SIGNIN_HOST,
                                 build::APPLE_ID_HOST, build::APPLE_AUTH_HOST, build::MUSIC_HOST}) {
    if (host == exact) return true;
  }
  for (std::string_view parent :
       {std::string_view(service), build::AUTH_DOMAIN, build::MUSIC_HOST}) {
    if (is_subdomain(host, parent)) return true;
  }
  return false;
}

bool may_reach_system(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
         scheme == "kivo" || scheme == "steam" || scheme == kivo::build::EPIC_LAUNCHER_SCHEME;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  if (size == 0) return 0;
  const kivo::Initiator initiator = data[0] & 1 ? kivo::Initiator::user : kivo::Initiator::page;
  const std::string_view input = kivo::fuzz::as_text(data + 1, size - 1);
  const std::optional<kivo::Url> url = kivo::parse_url(input);
  if (!url) return 0;
  const bool allowed = kivo::is_allowed_url(*url);
  FUZZ_CHECK(allowed == rule_allows(*url), printable(url->href()));

  // The same scheme and host with another path, query, fragment and credentials.
  if (url->has_host() && !url->host().empty()) {
    const auto other = kivo::parse_url(std::string(url->scheme()) + "://user:pw@" +
                                       std::string(url->host()) + "/elsewhere?q=1#f");
    if (other && other->host() == url->host()) {
      FUZZ_CHECK(kivo::is_allowed_url(*other) == allowed, printable(url->href()));
    }
  }

  auto shell = kivo::fuzz::new_fake_shell();
  const kivo::AppHandle app = shell->handle();
  FUZZ_CHECK(kivo::handle_main_navigation(app, *url, initiator) == allowed, printable(url->href()));
  const bool new_window = kivo::handle_new_window(app, *url, kivo::NewWindowFeatures{},
                                                  initiator) == kivo::NewWindowResponse::allow;
  FUZZ_CHECK(new_window == allowed, printable(url->href()));
  const std::vector<std::string> opened = shell->opened_urls();
  if (allowed || initiator != kivo::Initiator::user || !may_reach_system(url->scheme())) {
    FUZZ_CHECK(opened.empty(), "handed to the system: " + printable(url->href()));
  } else {
    FUZZ_CHECK(opened.size() == 2, "not handed to the system: " + printable(url->href()));
    for (const std::string& text : opened) FUZZ_CHECK(text == url->href(), printable(text));
  }
  return 0;
}
