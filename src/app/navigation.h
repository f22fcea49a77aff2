#pragma once

// What the main page may do beyond its own document: which URLs it may navigate to or open in a
// new window. Everything else is handed to the system when the user asked for it and its scheme
// is one the system may safely open, or dropped.

#include "app/downloads.h"  // the third handler of the main window
#include "shell/shell.h"
#include "web/url.h"

namespace kivo {

// The allow-list: about:, blob: and data: URLs; https URLs whose host is the service's host, the
// Google or Apple sign-in hosts or the music service's host, or a subdomain of the service's host,
// of the sign-in provider's auth domain or of the music service's host. Only scheme and host
// count.
bool is_allowed_url(const Url& url);

// Navigations in the main window, its frames included: true lets it proceed; a refused URL is
// cancelled, so the page stays where it was, and handed to the system when the user started the
// navigation (and its scheme allows).
bool handle_main_navigation(const AppHandle& app, const Url& url, Initiator initiator);

// window.open and links that target a new window: an allowed URL opens a popup; a refused one is
// denied, and handed to the system when the request came from the user's click (and its scheme
// allows). The features are not read.
NewWindowResponse handle_new_window(const AppHandle& app, const Url& url,
                                    const NewWindowFeatures& features, Initiator initiator);

}  // namespace kivo
