/*
 * Turns the grant-set JSON into PageGrants in one pass, failing with a "grants: "-prefixed message
 * at the first malformed part. For each set it compiles the window globs and the contexts,
 * substituting the service placeholders into remote patterns. It then expands the set's permission
 * names into command keys through the document's permissions object and appends one CommandGrant
 * per context to every key. The optional globalScopes object then becomes per-module allow and
 * deny glob lists. The no-argument build_page_grants applies this to the compiled-in document and
 * aborts on failure.
 */
#include "config/grants.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/fatal.h"
#include "base/text.h"
#include "config/build_config.h"
#include "config/module_command.h"
#include "kivo/grants_data.h"

namespace kivo {
namespace {

using nlohmann::json;

template <class T>
using Result = std::expected<T, std::string>;

// Every message gets the "grants: " prefix here. Errors from string_list, compile_context and
// set_commands already carry it and are passed on unchanged, while glob and URL pattern errors are
// wrapped through this.
std::unexpected<std::string> error(std::string text) {
  return std::unexpected("grants: " + std::move(text));
}

// Any non-array, or any non-string element, fails the whole list under the given name; an empty
// array gives an empty list.
Result<std::vector<std::string>> string_list(const json& value, std::string_view what) {
  if (!value.is_array()) return error(std::string(what) + " must be an array of texts");
  std::vector<std::string> texts;
  for (const json& item : value) {
    if (!item.is_string()) return error(std::string(what) + " must be an array of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Returns null for a missing key or for a value that is not an object, so callers can probe nested
// JSON without checking types first.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<GrantContext> compile_context(std::string_view text, std::string_view service_origin,
                                     std::string_view service_www_host) {
  if (text == "local") return LocalContext{};
  constexpr std::string_view REMOTE = "remote:";
  if (!text.starts_with(REMOTE)) return error("unknown context " + std::string(text));
  std::string pattern =
      replace_all(std::string(text.substr(REMOTE.size())), "{serviceOrigin}", service_origin);
  pattern = replace_all(std::move(pattern), "{serviceWwwHost}", service_www_host);
  auto compiled = compile_url_pattern(pattern);
  if (!compiled) return error(compiled.error());
  return RemoteContext{*std::move(compiled)};
}

// The command keys a set's permissions yield, each once, in byte order.
Result<std::set<std::string>> set_commands(const json& permissions,
                                           const std::vector<std::string>& names) {
  std::set<std::string> keys;
  for (const std::string& name : names) {
    const json* modules = member(permissions, name);
    // A permission name absent from the permissions object, or mapped to a non-object, fails the
    // build.
    if (!modules || !modules->is_object()) return error("unknown permission " + name);
    for (const auto& [module, commands] : modules->items()) {
      auto list = string_list(commands, "the commands of " + name);
      if (!list) return std::unexpected(list.error());
      // Each module's command list yields keys such as plugin:window|close; the set removes
      // duplicates across permissions.
      for (const std::string& command : *list) keys.insert(module_command_name(module, command));
    }
  }
  return keys;
}

Result<ScopeLists> scope_lists(const json& value, std::string_view module) {
  const json* allow = member(value, "allow");
  const json* deny = member(value, "deny");
  for (auto [key, entries] : {std::pair{"allow", allow}, {"deny", deny}}) {
    // Both keys are optional, but a present one must be an array.
    if (entries && !entries->is_array()) {
      return error("the " + std::string(key) + " scope of " + std::string(module) +
                   " must be an array");
    }
  }
  ScopeLists lists;
  for (auto [entries, compiled] : {std::pair{allow, &lists.allowed}, {deny, &lists.denied}}) {
    if (!entries) continue;
    for (const json& entry : *entries) {
      const json* url = member(entry, "url");
      if (!url || !url->is_string()) {
        // An entry with no url text keeps its place as nullopt, which matches no URL.
        compiled->emplace_back();
        continue;
      }
      auto glob = compile_glob_pattern(url->get_ref<const std::string&>());
      if (!glob) {
        return error("the scope of " + std::string(module) +
                     " has a bad url pattern: " + glob.error());
      }
      compiled->emplace_back(*std::move(glob));
    }
  }
  return lists;
}

}  // namespace

std::expected<PageGrants, std::string> build_page_grants(std::string_view text,
                                                         std::string_view service_origin,
                                                         std::string_view service_www_host) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is checked next.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return error("the grant sets are not valid JSON");
  const json* permissions = member(document, "permissions");
  const json* sets = member(document, "sets");
  if (!permissions || !sets || !sets->is_array()) return error("no permissions or sets");

  // Each key's grants: those of the first set first, each set's in the order of its contexts.
  PageGrants grants;
  for (const json& set : *sets) {
    const json* windows_value = member(set, "windows");
    const json* contexts_value = member(set, "contexts");
    const json* permissions_value = member(set, "permissions");
    if (!windows_value || !contexts_value || !permissions_value) {
      return error("a set needs windows, contexts and permissions");
    }
    auto window_labels = string_list(*windows_value, "windows");
    auto context_texts = string_list(*contexts_value, "contexts");
    auto permission_names = string_list(*permissions_value, "permissions");
    if (!window_labels) return std::unexpected(window_labels.error());
    if (!context_texts) return std::unexpected(context_texts.error());
    if (!permission_names) return std::unexpected(permission_names.error());

    std::vector<GlobPattern> windows;
    for (const std::string& label : *window_labels) {
      auto glob = compile_glob_pattern(label);
      if (!glob) return error(glob.error());
      windows.push_back(*std::move(glob));
    }
    std::vector<GrantContext> contexts;
    for (const std::string& context : *context_texts) {
      auto compiled = compile_context(context, service_origin, service_www_host);
      if (!compiled) return std::unexpected(compiled.error());
      contexts.push_back(*std::move(compiled));
    }
    auto keys = set_commands(*permissions, *permission_names);
    if (!keys) return std::unexpected(keys.error());

    for (const std::string& key : *keys) {
      // operator[] creates the key's list on first use, so grants from later sets append after
      // earlier ones.
      std::vector<CommandGrant>& list = grants.allowed_commands[key];
      for (const GrantContext& context : contexts) {
        // Each set's window globs are copied into every grant it makes; webviews stay empty.
        list.push_back(CommandGrant{.context = context, .windows = windows, .webviews = {}});
      }
    }
  }
  // A set without contexts grants nothing; it must not leave keys with no grant behind.
  std::erase_if(grants.allowed_commands, [](const auto& entry) { return entry.second.empty(); });

  if (const json* scopes = member(document, "globalScopes")) {
    if (!scopes->is_object()) return error("globalScopes must be an object");
    for (const auto& [module, value] : scopes->items()) {
      auto lists = scope_lists(value, module);
      if (!lists) return std::unexpected(lists.error());
      // A parsed JSON object holds each key once, so each module gets one entry.
      grants.global_scopes.emplace(module, *std::move(lists));
    }
  }
  return grants;
}

PageGrants build_page_grants() {
  auto grants =
      build_page_grants(build::GRANTS_JSON, build::SERVICE_ORIGIN, build::SERVICE_WWW_HOST);
  if (!grants) fatal(grants.error());
  return *std::move(grants);
}

}  // namespace kivo
