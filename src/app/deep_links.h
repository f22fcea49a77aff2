#pragma once

// kivo:// links. The shell passes on only a short path of a safe alphabet; the main page decides
// what that path opens.

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kivo {

// DeepLinkPath: 1 to 79 bytes of ASCII letters, digits, "_", "-" and "/", neither beginning nor
// ending with "/". It needs no escaping in a URL query or a JSON string.
inline constexpr size_t DEEP_LINK_PATH_MAX = 79;

// The DeepLinkPath of a link: what follows "kivo://" in the link as the URL parser writes it out,
// with the slashes at both ends removed. None when that is empty, too long, holds any other
// character (a port, user information, a query or a fragment among them) or the link is not a
// kivo:// URL. Text that is not yet in written-out form is parsed and written out first.
std::optional<std::string> deep_link_path(std::string_view url_text);

// The listener of "deep-link://new-url". The payload is a JSON array of URL texts; anything else,
// or any element that is not a URL, drops the whole event. Each link that yields a path shows the
// main window and dispatches "kivo:open" with the path in the main page, in the array's order.
void on_deep_link_urls(const AppHandle& app, const std::string& payload);

}  // namespace kivo
