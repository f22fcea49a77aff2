#pragma once

// Scripts the built-in modules add to every page (main frame, at document creation). They reach
// the modules only through the page bridge, window.__KIVO_INVOKE__, so the grants decide what
// each page may actually do with them.

#include <string>

namespace kivo {

// Hands link clicks that would open a new browsing context to "plugin:opener|open_url": a click
// with the primary button, not already handled by the page and without Meta or Alt, on a link
// whose target is "_blank" (its own target attribute, or else that of the document's base
// element) or on any link with Ctrl or Shift held, when the link's URL has the scheme http,
// https, mailto or tel. The click is cancelled in the page.
const std::string& opener_page_script();

// Replaces window.Notification: constructing one calls "plugin:notification|notify" with the
// options and the title added to them; Notification.requestPermission calls
// "plugin:notification|request_permission" and shows "prompt" and "prompt-with-rationale" as
// "default"; Notification.permission is read-only (a write throws "Readonly property"), starts
// as "default" and is then set from "plugin:notification|is_permission_granted".
const std::string& notification_page_script();

}  // namespace kivo
