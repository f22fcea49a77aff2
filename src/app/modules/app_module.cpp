#include "app/modules/app_module.h"

#include "config/app_context.h"
#include "config/build_config.h"
#include "config/module_command.h"
#include "shell/command_args.h"
#include "shell/shell.h"

namespace kivo {
namespace {

void with_event_arg(const CommandCall& call) {
  if (auto event = command_string_arg(call, "event"); !event) return call.reject(event.error());
  call.resolve(nullptr);
}

const AppContext& context_of(const CommandCall& call) {
  return call.app().context();
}

}  // namespace

void add_app_commands(CommandTable& table) {
  auto add = [&table](std::string_view command, CommandHandler handler) {
    table.add(module_command_name("app", command), std::move(handler));
  };
  add("name", [](const CommandCall& call) { call.resolve(context_of(call).package.name); });
  add("version",
      [](const CommandCall& call) { call.resolve(context_of(call).package.version.to_string()); });
  add("identifier",
      [](const CommandCall& call) { call.resolve(context_of(call).settings.identifier); });
  add("shell_version", [](const CommandCall& call) { call.resolve(std::string(build::VERSION)); });
  add("bundle_type", [](const CommandCall& call) {
#if defined(__APPLE__)
    call.resolve("app");
#else
    call.resolve(nullptr);
#endif
  });
  add("supports_multiple_windows", [](const CommandCall& call) { call.resolve(true); });
  add("register_listener", with_event_arg);
  add("remove_listener", with_event_arg);
}

}  // namespace kivo
