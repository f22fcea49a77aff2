/*
 * Orders installed-game records by name and writes them as the JSON array the main page receives.
 * sort_games_by_name sorts indices, then moves the records into place. installed_games_json writes
 * each record through append_json_string, which escapes only quote, backslash and control bytes.
 */
#include "installed/installed_game.h"

#include <algorithm>
#include <numeric>

#include "base/text.h"

namespace kivo {

void sort_games_by_name(InstalledGames& games) {
  std::vector<std::string> keys;
  keys.reserve(games.size());
  // Lower-cased keys are built once per record, not once per comparison.
  for (const InstalledGame& game : games) keys.push_back(to_lowercase(game.name));
  std::vector<size_t> order(games.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  // Put the records in that order by following the permutation's cycles: no second list of
  // records is built.
  for (size_t start = 0; start < order.size(); ++start) {
    // Example: order [2,0,1] means slot 0 takes record 2, slot 1 record 0 and slot 2 record 1.
    // From start 0, record 2 moves to slot 0, then record 1 to slot 2, and the held record 0 lands
    // in slot 1. Each filled slot is marked with order[at]==at, so later starts skip it.
    if (order[start] == start) continue;
    InstalledGame held = std::move(games[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      games[at] = std::move(games[from]);
      order[at] = at;
      at = from;
    }
    games[at] = std::move(held);
    order[at] = at;
  }
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the stretch that needs no escape
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x20 up, other than quote and backslash, are copied in runs rather than one at a
    // time; this includes DEL and every non-ASCII byte.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

std::string installed_games_json(const InstalledGames& games) {
  std::string out;
  size_t estimate = 2;
  for (const InstalledGame& game : games) {
    estimate += game.id.size() + game.launch.size() + game.name.size() + game.source.size() + 80;
    // 12 covers "header": plus the value's two quotes and a comma, and 11 does the same for
    // "image". Escapes can outgrow the estimate, which only sizes the reservation.
    if (game.header) estimate += game.header->size() + 12;
    if (game.image) estimate += game.image->size() + 11;
  }
  out.reserve(estimate);
  out += '[';
  for (size_t i = 0; i < games.size(); ++i) {
    const InstalledGame& game = games[i];
    if (i > 0) out += ',';
    out += '{';
    // The lambda is made anew for each record, so first starts true again and no object begins
    // with a comma.
    auto member = [&out, first = true](std::string_view key, std::string_view value) mutable {
      if (!first) out += ',';
      first = false;
      append_json_string(out, key);
      out += ':';
      append_json_string(out, value);
    };
    if (game.header) member("header", *game.header);
    member("id", game.id);
    if (game.image) member("image", *game.image);
    member("launch", game.launch);
    member("name", game.name);
    member("source", game.source);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace kivo
