#pragma once

// The record the main page receives for each installed game, and its JSON form.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Written as a JSON object whose members appear in the byte order of their keys: header, id,
// image, launch, name, source. Epic Games records have no header and no image.
struct InstalledGame {
  std::optional<std::string> header;
  std::string id;
  std::optional<std::string> image;
  std::string launch;
  std::string name;
  std::string source;

  friend bool operator==(const InstalledGame&, const InstalledGame&) = default;
};

// The scan appends records one at a time without knowing how many will come; a deque takes them
// without moving the ones it holds.
using InstalledGames = std::deque<InstalledGame>;

// Sorts stably by lower-cased name, compared byte by byte.
void sort_games_by_name(InstalledGames& games);

// The records as a compact JSON array: no white space between tokens; in strings, double quote,
// backslash and control characters escaped and every other character kept. The texts must be
// valid UTF-8.
std::string installed_games_json(const InstalledGames& games);

// Appends the text as a JSON string literal, escaped as above.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kivo
