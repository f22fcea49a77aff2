#pragma once

// Names of the built-in modules' commands: "plugin:<module>|<command>".

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct ModuleCommandName {
  std::string_view module;
  std::string_view command;
};

// The two parts of a module command's name; none for a name of another form.
std::optional<ModuleCommandName> split_module_command(std::string_view name);

// The rejection of a command that the grants let through but that no module of this shell
// implements.
std::string unimplemented_command_text(std::string_view name);

}  // namespace kivo
