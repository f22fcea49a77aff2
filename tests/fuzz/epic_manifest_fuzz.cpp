// An Epic Games Launcher manifest: read exactly when the text is one JSON value, and then the
// four texts and the games category are what the parsed document holds (the last of duplicate
// members, as a document keeps it).

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "installed/epic_manifest.h"

namespace {

std::string text_member(const nlohmann::json& document, const char* name) {
  if (!document.is_object()) return {};
  const auto it = document.find(name);
  return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string_view text = kivo::fuzz::as_text(data, size);
  const auto manifest = kivo::parse_epic_manifest(text);
  FUZZ_CHECK(manifest.has_value() == kivo::fuzz::is_one_json_value(text), printable(text));
  if (!manifest) return 0;
  const nlohmann::json document = nlohmann::json::parse(text);
  FUZZ_CHECK(manifest->display_name == text_member(document, "DisplayName"), printable(text));
  FUZZ_CHECK(manifest->catalog_namespace == text_member(document, "CatalogNamespace"),
             printable(text));
  FUZZ_CHECK(manifest->catalog_item_id == text_member(document, "CatalogItemId"), printable(text));
  FUZZ_CHECK(manifest->app_name == text_member(document, "AppName"), printable(text));
  bool game = true;
  if (document.is_object()) {
    const auto categories = document.find("AppCategories");
    if (categories != document.end() && categories->is_array()) {
      game = std::find(categories->begin(), categories->end(), nlohmann::json("games")) !=
             categories->end();
    }
  }
  FUZZ_CHECK(manifest->categorised_as_game == game, printable(text));
  return 0;
}
