#pragma once

// Names of the built-in modules' commands: "plugin:<module>|<command>". The one place that
// writes and reads that form; the grants' keys, the access check and the command table all go
// through it.

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct ModuleCommandName {
  std::string_view module;
  std::string_view command;
};

// The full name of a module's command.
std::string module_command_name(std::string_view module, std::string_view command);

// Whether the name claims to be a module's command: it carries the module prefix. The access
// check holds every such name to the grants, well-formed or not.
bool is_module_command(std::string_view name);

// The two parts of a module command's name; none for a name of another form.
std::optional<ModuleCommandName> split_module_command(std::string_view name);

}  // namespace kivo
