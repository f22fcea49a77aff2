/*
 * Writes and parses the "plugin:<module>|<command>" form. Splitting cuts at the first bar and
 * rejects an empty module or command, so "plugin:a|b|c" gives module a and command b|c.
 */
#include "config/module_command.h"

namespace kivo {
namespace {

constexpr std::string_view PREFIX = "plugin:";

}  // namespace

std::string module_command_name(std::string_view module, std::string_view command) {
  std::string name(PREFIX);
  name += module;
  name += '|';
  name += command;
  return name;
}

bool is_module_command(std::string_view name) {
  return name.starts_with(PREFIX);
}

std::optional<ModuleCommandName> split_module_command(std::string_view name) {
  if (!is_module_command(name)) return std::nullopt;
  name.remove_prefix(PREFIX.size());
  size_t bar = name.find('|');
  // "plugin:|x" and "plugin:x|" give none.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return ModuleCommandName{name.substr(0, bar), name.substr(bar + 1)};
}

}  // namespace kivo
