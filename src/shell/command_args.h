#pragma once

// Reading a page call's JSON arguments, and the bridge's one error text for an argument it cannot
// use: "invalid args `<key>` for command `<command>`: <reason>". Every command reads its
// arguments through here.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_call.h"

namespace kivo {

// The argument error for `key` of this call, with its reason.
std::string invalid_args_text(const CommandCall& call, std::string_view key,
                              std::string_view reason);

// The argument error for a missing `key`: "command <command> missing required key <key>".
std::string missing_arg_text(const CommandCall& call, std::string_view key);

// The argument under `key`; null when the arguments are not an object or have no such key.
const nlohmann::json* find_command_arg(const CommandCall& call, std::string_view key);

// The argument under `key`, or the error for a missing key.
std::expected<const nlohmann::json*, std::string> required_command_arg(const CommandCall& call,
                                                                       std::string_view key);

// A required argument of the call, or its argument error: missing as above, or a type mismatch
// such as invalid type: string "yes", expected a boolean. A text must be a JSON string and a
// boolean a JSON true or false; nothing is converted.
std::expected<std::string, std::string> command_string_arg(const CommandCall& call,
                                                           std::string_view key);
std::expected<bool, std::string> command_bool_arg(const CommandCall& call, std::string_view key);

// An optional text argument: absent and null are none; any other value must be a string, with
// the type mismatch of command_string_arg otherwise.
std::expected<std::optional<std::string>, std::string> optional_string_arg(const CommandCall& call,
                                                                           std::string_view key);

}  // namespace kivo
