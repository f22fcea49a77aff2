/*
 * Decides page calls and opener URLs by reading a PageGrants. check_page_call parses the page URL
 * once and counts the page as local when its scheme, host and port equal the app URL's. A local
 * page's application command then goes through with no lookup. Every other call needs some grant
 * under the exact command key whose context accepts the page and whose window or webview globs
 * match the call's labels. A granted module command goes to its module, and a granted application
 * command to the application. check_open_url_scope consults only the global "opener" scope lists.
 */
#include "config/access.h"

#include <algorithm>

#include "config/app_context.h"
#include "config/module_command.h"

namespace kivo {
namespace {

bool any_matches(const std::vector<GlobPattern>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const GlobPattern& glob) { return glob.matches(label); });
}

// The page as the grants see it: local, or remote with its URL (none when it does not parse).
struct Page {
  bool local = false;
  std::optional<Url> url;
};

bool grant_matches(const CommandGrant& grant, const Page& page, const PageCall& call) {
  bool context_matches = std::visit(
      [&](const auto& context) {
        using T = std::decay_t<decltype(context)>;
        if constexpr (std::is_same_v<T, LocalContext>) {
          return page.local;
        } else {
          // A remote grant never accepts a local page, nor a page whose URL did not parse.
          return !page.local && page.url && context.pattern.matches(*page.url);
        }
      },
      grant.context);
  // Either label may satisfy the grant; with no webview globs, as the grant sets build them, only
  // the window label counts.
  return context_matches && (any_matches(grant.webviews, call.webview_label) ||
                             any_matches(grant.windows, call.window_label));
}

bool any_grant_matches(const GrantTable& table, const Page& page, const PageCall& call) {
  auto entry = table.find(call.command);
  return entry != table.end() && std::ranges::any_of(entry->second, [&](const CommandGrant& grant) {
           return grant_matches(grant, page, call);
         });
}

access::Refused refusal(std::string_view command) {
  return {"Command " + std::string(command) + " not allowed by ACL"};
}

bool any_matches(const std::vector<std::optional<GlobPattern>>& patterns, std::string_view url) {
  return std::ranges::any_of(patterns, [&](const std::optional<GlobPattern>& pattern) {
    // A scope entry without url text is nullopt and matches nothing, so it neither admits nor
    // refuses.
    return pattern && pattern->matches(url);
  });
}

bool same_scheme_host_port(const Url& app_url, const Url& page) {
  // Two URLs without hosts are never treated as the same origin.
  return page.has_host() && app_url.has_host() && page.scheme() == app_url.scheme() &&
         page.host() == app_url.host() && page.port() == app_url.port();
}

}  // namespace

bool is_local_page(const Url& app_url, std::string_view page_url) {
  std::optional<Url> page = parse_url(page_url);
  return page && same_scheme_host_port(app_url, *page);
}

AccessDecision check_page_call(const PageGrants& grants, const Url& app_url, const PageCall& call) {
  Page page{.local = false, .url = parse_url(call.page_url)};
  page.local = page.url && same_scheme_host_port(app_url, *page.url);

  // The application's own commands have no keys: a local page's call goes straight on.
  bool module_command = is_module_command(call.command);
  if (!module_command && page.local) return access::ToApplication{};

  if (!any_grant_matches(grants.allowed_commands, page, call)) return refusal(call.command);
  if (!module_command) return access::ToApplication{};
  return access::ToModule{};
}

AccessDecision check_page_call(const AppContext& context, const PageCall& call) {
  return check_page_call(context.grants, context.settings.app_url, call);
}

Status check_open_url_scope(const PageGrants& grants, std::string_view url,
                            std::optional<std::string_view> with) {
  bool allowed = false;
  // Naming an application always refuses, whatever the scope; without an "opener" scope every URL
  // is refused.
  if (!with) {
    if (auto scope = grants.global_scopes.find("opener"); scope != grants.global_scopes.end()) {
      allowed = any_matches(scope->second.allowed, url) && !any_matches(scope->second.denied, url);
    }
  }
  if (allowed) return {};
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + std::string(*with);
  return std::unexpected(std::move(text));
}

}  // namespace kivo
