#include "shell/page_call.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "config/access.h"
#include "shell/shell.h"
#include "web/json_text.h"

namespace kivo {

void answer_page_call(const AppHandle& app, const CommandTable& commands, PageCallRequest request,
                      CommandCall::Responder responder) {
  // The grants come first: they need only the name and the caller, so a call they refuse costs
  // nothing however large its arguments are. Each window has exactly one webview, under the
  // window's label.
  AccessDecision decision =
      check_page_call(app.context(), PageCall{.command = request.command,
                                              .window_label = request.window_label,
                                              .webview_label = request.window_label,
                                              .page_url = request.page_url});
  if (auto* refused = std::get_if<access::Refused>(&decision)) {
    return responder(std::unexpected(std::move(refused->text)));
  }

  std::expected<std::string, std::string> text = std::unexpected(std::string(ARGS_NOT_JSON_TEXT));
  if (request.args) text = request.args();
  if (!text) return responder(std::unexpected(std::move(text).error()));
  std::optional<nlohmann::json> args = parse_page_json_value(*std::move(text));
  if (!args) return responder(std::unexpected(std::string(ARGS_NOT_JSON_TEXT)));

  CommandCall call(app, std::move(request.command), *std::move(args),
                   std::move(request.window_label), std::move(request.page_url),
                   std::move(responder), request.document);
  // Past the check the name alone decides: the application's own commands carry no module
  // prefix and every module's does, so one lookup finds the right handler.
  commands.answer(call);
}

}  // namespace kivo
