/*
 * Answers a page's questions about the application itself. handle_app_command splits a
 * "plugin:app|<command>" name and resolves the call from the app context, the build or the
 * platform. It returns false for other modules and unknown commands, so the caller can pass the
 * call to another handler.
 */
#include "app/modules/app_module.h"

#include "app/commands.h"
#include "app/modules/module_command.h"
#include "config/app_context.h"
#include "config/build_config.h"

namespace kivo {
namespace {

void with_event_arg(const CommandCall& call) {
  // A missing or non-text "event" rejects the call with that argument's error. No other argument,
  // the handler included, is read.
  if (auto event = command_string_arg(call, "event"); !event) return call.reject(event.error());
  call.resolve(nullptr);
}

}  // namespace

bool handle_app_command(const CommandCall& call) {
  std::optional<ModuleCommandName> name = split_module_command(call.command());
  if (!name || name->module != "app") return false;
  const AppContext& context = call.app().context();
  const std::string_view command = name->command;
  if (command == "name") {
    call.resolve(context.package.name);
  } else if (command == "version") {
    call.resolve(context.package.version.to_string());
  } else if (command == "identifier") {
    call.resolve(context.settings.identifier);
  } else if (command == "shell_version") {
    call.resolve(std::string(build::VERSION));
  } else if (command == "bundle_type") {
#if defined(__APPLE__)
    call.resolve("app");
#else
    call.resolve(nullptr);
#endif
  } else if (command == "supports_multiple_windows") {
    call.resolve(true);
  } else if (command == "register_listener" || command == "remove_listener") {
    with_event_arg(call);
  } else {
    return false;
  }
  return true;
}

}  // namespace kivo
