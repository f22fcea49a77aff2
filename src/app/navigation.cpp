#include "app/navigation.h"

#include <array>
#include <string>

#include "kivo/build_config.h"

namespace kivo {
namespace {

// The service's host as the URL parser writes it, so a configured origin in mixed case still
// compares byte for byte with parsed URLs.
const std::string& service_host() {
  static const std::string host = [] {
    std::optional<Url> origin = parse_url(build::SERVICE_ORIGIN);
    return origin ? std::string(origin->host()) : std::string(build::SERVICE_HOST);
  }();
  return host;
}

// Whether host ends in "." followed by domain.
bool has_suffix_domain(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Whether a refused URL may go to the system's default application for its scheme: web and mail
// links, phone numbers, our own deep links and the game launchers' schemes that the installed-games
// list hands the page. Anything else (file:, smb:, javascript:, another application's scheme)
// would let a page, or a frame inside it, make the system open local files or handlers.
bool may_open_externally(const Url& url) {
  std::string_view scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
         scheme == "kivo" || scheme == "steam" || scheme == build::EPIC_LAUNCHER_SCHEME;
}

// Browsers let another application open only what the user asked for: without that, any page
// or frame could launch the user's browser or mail client over and over.
void hand_to_system(const AppHandle& app, const Url& url, Initiator initiator) {
  if (initiator != Initiator::user || !may_open_externally(url)) return;
  (void)app.shell().open_url_externally(url.href(), std::nullopt);
}

}  // namespace

bool is_allowed_url(const Url& url) {
  std::string_view scheme = url.scheme();
  if (scheme.empty()) return false;
  if (scheme == "about" || scheme == "blob" || scheme == "data") return true;
  if (scheme != "https") return false;
  if (!url.has_host()) return false;
  std::string_view host = url.host();

  const std::array<std::string_view, 5> exact_hosts = {service_host(), build::GOOGLE_SIGNIN_HOST,
                                                       build::APPLE_ID_HOST, build::APPLE_AUTH_HOST,
                                                       build::MUSIC_HOST};
  for (std::string_view allowed : exact_hosts) {
    if (host == allowed) return true;
  }
  // The auth domain itself is not a sign-in page; only the projects under it are.
  const std::array<std::string_view, 3> parent_domains = {service_host(), build::AUTH_DOMAIN,
                                                          build::MUSIC_HOST};
  for (std::string_view parent : parent_domains) {
    if (has_suffix_domain(host, parent)) return true;
  }
  return false;
}

bool handle_main_navigation(const AppHandle& app, const Url& url, Initiator initiator) {
  if (is_allowed_url(url)) return true;
  hand_to_system(app, url, initiator);
  return false;
}

NewWindowResponse handle_new_window(const AppHandle& app, const Url& url,
                                    const NewWindowFeatures& /*features*/, Initiator initiator) {
  if (is_allowed_url(url)) return NewWindowResponse::allow;
  hand_to_system(app, url, initiator);
  return NewWindowResponse::deny;
}

}  // namespace kivo
