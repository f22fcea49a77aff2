#include "app/modules/opener_module.h"

#include "app/commands.h"
#include "config/access.h"
#include "config/app_context.h"

namespace kivo {
namespace {

void answer(const CommandCall& call, const Status& status) {
  if (status) {
    call.resolve(nullptr);
  } else {
    call.reject(status.error());
  }
}

void open_url(const CommandCall& call) {
  auto url = command_string_arg(call, "url");
  if (!url) return call.reject(url.error());
  std::optional<std::string> with;
  if (call.args().contains("with") && !call.args()["with"].is_null()) {
    auto named = command_string_arg(call, "with");
    if (!named) return call.reject(named.error());
    with = *std::move(named);
  }
  if (auto allowed = check_open_url_scope(call.app().context().grants, *url, with); !allowed) {
    return call.reject(allowed.error());
  }
  answer(call, call.app().shell().open_url_externally(*url, with));
}

void reveal_item_in_dir(const CommandCall& call) {
  auto path = command_string_arg(call, "path");
  if (!path) return call.reject(path.error());
  if (path->empty()) return call.reject("no path to reveal");
  answer(call, call.app().shell().reveal_item(*path));
}

}  // namespace

bool handle_opener_command(const CommandCall& call) {
  if (call.command() == "plugin:opener|open_url") {
    open_url(call);
  } else if (call.command() == "plugin:opener|reveal_item_in_dir") {
    reveal_item_in_dir(call);
  } else {
    return false;
  }
  return true;
}

}  // namespace kivo
