#include "app/deep_links.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "app/visibility.h"
#include "web/json_text.h"
#include "web/url.h"

namespace kivo {
namespace {

constexpr std::string_view PREFIX = "kivo://";

bool is_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/';
}

// The check itself, on the written-out form.
std::optional<std::string> path_of_serialized(std::string_view text) {
  if (!text.starts_with(PREFIX)) return std::nullopt;
  std::string_view rest = text.substr(PREFIX.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > DEEP_LINK_PATH_MAX) return std::nullopt;
  for (char c : rest) {
    if (!is_path_char(c)) return std::nullopt;
  }
  return std::string(rest);
}

}  // namespace

std::optional<std::string> deep_link_path(std::string_view url_text) {
  // Launch URLs may reach us as the operating system handed them over; writing them out first
  // makes "KIVO://x" and "kivo://x" the same link. For text that is already written out this
  // changes nothing.
  std::optional<Url> url = parse_url(url_text);
  if (!url) return std::nullopt;
  return path_of_serialized(url->href());
}

void on_deep_link_urls(const AppHandle& app, const std::string& payload) {
  // Everything is checked before anything is done: one bad element drops the whole event.
  const std::optional<nlohmann::json> parsed_payload = parse_json_value(payload);
  if (!parsed_payload || !parsed_payload->is_array()) return;
  const nlohmann::json& parsed = *parsed_payload;
  std::vector<Url> urls;
  urls.reserve(parsed.size());
  for (const nlohmann::json& element : parsed) {
    if (!element.is_string()) return;
    std::optional<Url> url = parse_url(element.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }

  for (const Url& url : urls) {
    std::optional<std::string> path = path_of_serialized(url.href());
    if (!path) continue;
    show_main_window(app);
    std::optional<Window> main = app.get_window_by_label("main");
    if (!main) continue;
    // The path's alphabet is plain ASCII, so quoting cannot fail.
    std::optional<std::string> quoted = json_quote_string(*path);
    if (!quoted) continue;
    (void)main->eval_script(
        "window.dispatchEvent(new CustomEvent('kivo:open', { detail: " + *quoted + " }))");
  }
}

}  // namespace kivo
