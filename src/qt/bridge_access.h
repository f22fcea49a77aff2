#pragma once

// Where the page bridge sends one call: to the application's own commands, to a built-in module,
// or back to the page refused. The bridge asks this for every call before anything runs.

#include <string>
#include <string_view>

#include "config/app_context.h"

namespace kivo {

struct BridgeRoute {
  enum class Kind { application, module, refused };
  Kind kind = Kind::refused;
  std::string refusal;  // for `refused`: the text the page's promise is rejected with
};

// The command's full name ("plugin:<module>|<command>" for a module's), the calling window's
// label and the calling page's URL as the engine reports it.
BridgeRoute route_command(const AppContext& context, std::string_view command,
                          std::string_view window_label, std::string_view page_url);

}  // namespace kivo
