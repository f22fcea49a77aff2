/*
 * Builds the page command table by taking over the application's commands and adding each module's
 * on top. Modules whose service is absent are skipped; the app and window modules are always
 * added.
 */
#include "app/page_commands.h"

#include "app/modules/app_module.h"
#include "app/modules/opener_module.h"

namespace kivo {

CommandTable page_commands(CommandTable application_commands,
                           const ModuleCommandServices& services) {
  CommandTable table = std::move(application_commands);
  add_app_commands(table);
  if (services.events) services.events->add_commands(table);
  add_window_commands(table, services.window_commands);
  if (services.opener) add_opener_commands(table);
  if (services.notifications) add_notification_commands(table, *services.notifications);
  return table;
}

}  // namespace kivo
