/*
 * Reads the deep-link module's settings into a list of lower-cased schemes, picks out the launch
 * arguments whose URL scheme is in that list, and turns links into the event's payload text.
 * launch_urls_from_args compares schemes exactly as they are given, against the list that
 * deep_link_schemes produced.
 */
#include "app/modules/deep_link_module.h"

#include <algorithm>

#include "web/url.h"

namespace kivo {

std::expected<std::vector<std::string>, std::string> deep_link_schemes(
    const PluginSettings& plugins) {
  auto fail = [] {
    return std::unexpected(std::string(
        "the deep-link module needs its settings: {\"desktop\": {\"schemes\": [...]}}"));
  };
  auto settings = plugins.find("deep-link");
  if (settings == plugins.end() || !settings->second.is_object()) return fail();
  auto desktop = settings->second.find("desktop");
  if (desktop == settings->second.end() || !desktop->is_object()) return fail();
  auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return fail();
  std::vector<std::string> schemes;
  for (const nlohmann::json& scheme : *list) {
    // One non-text or empty entry fails the whole list rather than being skipped. An empty array
    // yields an empty list.
    if (!scheme.is_string() || scheme.get_ref<const std::string&>().empty()) return fail();
    std::string lowered = scheme.get<std::string>();
    // Lower-cases ASCII only: "MyApp" becomes "myapp", while bytes outside A-Z, including those of
    // multi-byte characters, stay as they are.
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) {
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    schemes.push_back(std::move(lowered));
  }
  return schemes;
}

std::vector<std::string> launch_urls_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  std::vector<std::string> urls;
  // Starts at 1 to skip the program's own path.
  for (size_t i = 1; i < args.size(); ++i) {
    std::optional<Url> url = parse_url(args[i]);
    if (url && std::ranges::find(schemes, url->scheme()) != schemes.end()) {
      urls.push_back(args[i]);
    }
  }
  return urls;
}

std::string deep_link_event_payload(const std::vector<std::string>& urls) {
  return nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kivo
