#pragma once

// The access check the page bridge applies to every call a page makes, and the opener module's
// check of the URLs a page asks it to open. Both only read the grants.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/status.h"
#include "config/grants.h"
#include "web/url.h"

namespace kivo {

struct AppContext;

// A page's call as the bridge receives it.
struct PageCall {
  std::string_view command;        // full name: "plugin:window|close", or "show_main_window"
  std::string_view window_label;   // the window the calling page stands in
  std::string_view webview_label;  // its webview (the window's label when they are the same)
  std::string_view page_url;       // the calling page's URL as text
};

namespace access {
// Reject the call with this text; nothing is asked.
struct Refused {
  std::string text;
};
// A built-in module's command: hand it to its module.
struct ToModule {};
// One of the application's own commands: hand it to the application's invoke handler.
struct ToApplication {};
}  // namespace access

using AccessDecision = std::variant<access::Refused, access::ToModule, access::ToApplication>;

// A page is local when its URL has the scheme, host and port of the app URL (any path; a default
// port counts as none). Every other page, and a URL that does not parse, is remote.
bool is_local_page(const Url& app_url, std::string_view page_url);

// Judges one call: a "plugin:" command needs a matching allowed grant (and none denied); an
// application command goes on for a local page, and a remote page's call is held to the grants
// like a module command. A refusal reads "Command <command> not allowed by ACL".
AccessDecision check_page_call(const PageGrants& grants, const Url& app_url, const PageCall& call);
// The same against the context's grants and app URL.
AccessDecision check_page_call(const AppContext& context, const PageCall& call);

// The opener's URL scope for a page's open_url call: the URL text must match an allowed "url"
// glob of the global scope "opener" and no denied one, and the call may name no application (the
// scope names none, so only the system's default application for the scheme is admitted).
// Otherwise "Not allowed to open url <url>", followed by " with <application>" when one was named.
Status check_open_url_scope(const PageGrants& grants, std::string_view url,
                            std::optional<std::string_view> with);

}  // namespace kivo
