/*
 * Splits "plugin:<module>|<command>" names and words the rejection for unimplemented commands.
 */
#include "app/modules/module_command.h"

namespace kivo {

std::optional<ModuleCommandName> split_module_command(std::string_view name) {
  constexpr std::string_view PREFIX = "plugin:";
  if (!name.starts_with(PREFIX)) return std::nullopt;
  name.remove_prefix(PREFIX.size());
  size_t bar = name.find('|');
  // Both parts must be non-empty, and the first bar splits, so "plugin:a|b|c" gives module a and
  // command b|c.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return ModuleCommandName{name.substr(0, bar), name.substr(bar + 1)};
}

std::string unimplemented_command_text(std::string_view name) {
  return "Command " + std::string(name) + " is not implemented by this application";
}

}  // namespace kivo
