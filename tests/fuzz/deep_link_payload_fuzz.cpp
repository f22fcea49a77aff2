// The payload of a "deep-link://new-url" event, as another process hands it over: the main page
// receives a "kivo:open" event for exactly the elements that yield a deep-link path, in order,
// and nothing at all unless the payload is a JSON array of texts that all parse as URLs.

#include <nlohmann/json.hpp>

#include "app/deep_links.h"
#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "web/url.h"

namespace {

constexpr std::string_view EVENT_PREFIX =
    "window.dispatchEvent(new CustomEvent('kivo:open', { detail: ";

// The paths the payload should open, worked out from the public pieces.
std::vector<std::string> expected_paths(const std::string& payload) {
  if (!kivo::fuzz::is_one_json_value(payload)) return {};
  const nlohmann::json parsed = nlohmann::json::parse(payload);
  if (!parsed.is_array()) return {};
  std::vector<std::string> paths;
  for (const auto& element : parsed) {
    if (!element.is_string()) return {};
    const std::string& text = element.get_ref<const std::string&>();
    if (!kivo::parse_url(text)) return {};
    if (auto path = kivo::deep_link_path(text)) paths.push_back(*path);
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string payload(kivo::fuzz::as_text(data, size));
  auto shell = kivo::fuzz::new_fake_shell();
  shell->add_window("main");
  kivo::on_deep_link_urls(shell->handle(), payload);

  std::vector<std::string> opened;
  for (const std::string& script : shell->window("main")->scripts) {
    if (!script.starts_with(EVENT_PREFIX)) continue;
    std::string_view rest = std::string_view(script).substr(EVENT_PREFIX.size());
    FUZZ_CHECK(rest.ends_with(" }))"), printable(script));
    rest.remove_suffix(4);
    const nlohmann::json detail = nlohmann::json::parse(rest, nullptr, false);
    FUZZ_CHECK(detail.is_string(), printable(script));
    opened.push_back(detail.get<std::string>());
  }
  const std::vector<std::string> expected = expected_paths(payload);
  FUZZ_CHECK(opened == expected, "opened " + std::to_string(opened.size()) + " paths, expected " +
                                     std::to_string(expected.size()) + " for " +
                                     printable(payload));
  if (expected.empty()) {
    FUZZ_CHECK(!shell->window("main")->visible, "main shown for " + printable(payload));
  }
  return 0;
}
