#pragma once

// What the scan reads from one Epic Games Launcher manifest (a JSON ".item" file).

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct EpicManifest {
  // Each is the member's text when the top-level value is an object holding it as a JSON string,
  // else empty.
  std::string display_name;
  std::string catalog_namespace;
  std::string catalog_item_id;
  std::string app_name;
  // False only when AppCategories is an array without the string "games".
  bool categorised_as_game = true;
};

// None when the text is not exactly one JSON value.
std::optional<EpicManifest> parse_epic_manifest(std::string_view text);

}  // namespace kivo
