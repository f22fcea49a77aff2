#pragma once

// The grants that let the service's pages call the built-in modules' commands: which command, from
// which window, for which pages. They are built once at start-up from the grant sets compiled in
// from configuration/grants.json and only read afterwards (by the bridge's access check and the
// opener's URL scope).

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "web/glob.h"
#include "web/url_pattern.h"

namespace kivo {

// A grant for local pages: those with the scheme, host and port of the app URL.
struct LocalContext {};
// A grant for remote pages whose URL the pattern accepts; the pattern keeps its text.
struct RemoteContext {
  UrlPattern pattern;
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

// One way in which a command may be reached: from a page its context accepts, standing in a window
// or webview one of the globs matches.
struct CommandGrant {
  GrantContext context;
  std::vector<GlobPattern> windows;  // over window labels
  // Over webview labels. The grant sets name none, since each window has one webview under its
  // own label, but a grant that named one would be honoured.
  std::vector<GlobPattern> webviews;
};

// Command key ("plugin:<module>|<command>") to its grants, in the order they are handed on. Keys
// are compared as bytes; every lookup is by the exact key.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// A module's scope values (each an object such as {"url": "https://*"}), as the module checks
// them: the "url" member of each value, compiled with the grants so that no pattern is compiled
// while a call is judged (none where a value has no "url" text: it admits nothing).
struct ScopeLists {
  std::vector<std::optional<GlobPattern>> allowed;
  std::vector<std::optional<GlobPattern>> denied;
};

// Only allowed commands: the grant sets deny nothing and give no command a scope of its own, so
// neither a denied table nor command scopes are carried.
struct PageGrants {
  GrantTable allowed_commands;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by module name
};

// The compiled-in grant sets for this build's service origin and www host. Sets that do not
// build are a broken build: the process aborts with the reason.
PageGrants build_page_grants();

// Grant sets written as JSON (the form of configuration/grants.json), with "{serviceOrigin}" and
// "{serviceWwwHost}" in remote contexts replaced by the given values.
std::expected<PageGrants, std::string> build_page_grants(std::string_view json,
                                                         std::string_view service_origin,
                                                         std::string_view service_www_host);

}  // namespace kivo
