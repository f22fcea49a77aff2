#pragma once

// Whether the page bridge lets one call through at all. The bridge asks this for every call
// before anything runs; a call let through is then routed by its name.

#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.h"

namespace kivo {

// The text the page's promise is rejected with when the grants refuse the call; none when it may
// go on. The command's full name ("plugin:<module>|<command>" for a module's), the calling
// window's label and the calling page's URL as the engine reports it.
std::optional<std::string> refusal_of_call(const AppContext& context, std::string_view command,
                                           std::string_view window_label,
                                           std::string_view page_url);

}  // namespace kivo
