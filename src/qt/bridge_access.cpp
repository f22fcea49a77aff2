/*
 * Asks the app's access check whether a page may make one call, and turns a refusal into the text
 * its promise is rejected with; every other decision lets the call through.
 */
#include "qt/bridge_access.h"

#include "config/access.h"

namespace kivo {

std::optional<std::string> refusal_of_call(const AppContext& context, std::string_view command,
                                           std::string_view window_label,
                                           std::string_view page_url) {
  // Each window has exactly one webview, under the window's label.
  AccessDecision decision = check_page_call(context, PageCall{.command = command,
                                                              .window_label = window_label,
                                                              .webview_label = window_label,
                                                              .page_url = page_url});
  // Moves the text out of the local decision, which is dropped on return.
  if (auto* refused = std::get_if<access::Refused>(&decision)) return std::move(refused->text);
  return std::nullopt;
}

}  // namespace kivo
