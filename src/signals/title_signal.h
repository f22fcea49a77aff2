#pragma once

#include <optional>
#include <string_view>

namespace kivo {

// What the main page reports through its document title: the text "[[kivo ", then key=value
// tokens for the keys c, s and u, then "]]".
struct TitleSignal {
  bool in_call = false;     // c=1
  bool dot_filled = false;  // s=1: while in a call the icons show a filled disc, not a ring
  bool has_unread = false;  // u=<count above 0>: the tray icon carries the badge

  friend bool operator==(const TitleSignal&, const TitleSignal&) = default;
};

// None when the title holds no marker, or when a token of the marker has no "=": such a title
// is ignored as a whole. Malformed values only make their own flag false.
std::optional<TitleSignal> parse_title_signal(std::string_view title);

}  // namespace kivo
