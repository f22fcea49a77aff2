#pragma once

// The toolkit-free half of the deep-link module: which schemes it handles, which process
// arguments are links, and the event that hands new links to the application.

#include <expected>
#include <string>
#include <vector>

#include "config/app_context.h"

namespace kivo {

// The event the module emits when the running instance receives links; its payload is a JSON
// array of the link texts.
inline constexpr const char* DEEP_LINK_EVENT = "deep-link://new-url";

// The desktop schemes of the "deep-link" module settings ({"desktop": {"schemes": [...]}}),
// lower-cased. An error when the settings are missing or not in that shape: the module cannot
// start without them.
std::expected<std::vector<std::string>, std::string> deep_link_schemes(
    const PluginSettings& plugins);

// The process arguments that are URLs of one of the schemes, in their order, as given. The
// first argument, the program itself, is never one.
std::vector<std::string> launch_urls_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

// The payload of DEEP_LINK_EVENT for these links.
std::string deep_link_event_payload(const std::vector<std::string>& urls);

}  // namespace kivo
