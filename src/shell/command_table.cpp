/*
 * Keeps handlers in a map keyed by full command name. answer tries dispatch first; when no name
 * matches, the rejection text depends on whether split_module_command accepts the name.
 */
#include "shell/command_table.h"

#include "base/fatal.h"
#include "config/module_command.h"

namespace kivo {

void CommandTable::add(std::string name, CommandHandler handler) {
  // On a duplicate name, emplace keeps the existing handler and returns false, with it->first
  // being the name already stored.
  auto [it, added] = handlers_.emplace(std::move(name), std::move(handler));
  if (!added) fatal("command " + it->first + " is registered twice");
}

bool CommandTable::dispatch(const CommandCall& call) const {
  auto it = handlers_.find(call.command());
  if (it == handlers_.end()) return false;
  it->second(call);
  return true;
}

void CommandTable::answer(const CommandCall& call) const {
  if (dispatch(call)) return;
  const std::string& name = call.command();
  if (split_module_command(name)) {
    call.reject("Command " + name + " is not implemented by this application");
  } else {
    call.reject("Command " + name + " not found");
  }
}

}  // namespace kivo
