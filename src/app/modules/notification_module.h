#pragma once

// The toolkit-free half of the notification module: the commands the pages' notification script
// calls, against a notification service the shell provides.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_table.h"
#include "shell/shell.h"

namespace kivo {

// One notification as the page asked for it, with the title already decided.
struct NotificationContent {
  std::string title;
  std::string body;
};

// The system's notification service.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Whether notifications can be shown at all: the service is there to show them.
  virtual bool available() = 0;
  // Shows one notification; `done` is called once, on any thread, with the outcome.
  virtual void show(NotificationContent content, std::function<void(Status)> done) = 0;
};

// Registers "plugin:notification|notify", "plugin:notification|is_permission_granted" and
// "plugin:notification|request_permission", answered through `service`, which must outlive the
// table.
//
// notify takes {"options": {"title": text, "body": text, ...}}; without a title (absent or null)
// the notification carries the product name. Other options are ignored. The permission is
// "granted" when the service is available and "denied" when it is not; there is nothing to ask
// the user.
void add_notification_commands(CommandTable& table, NotificationService& service);

// Body text made safe for a notification service that reads markup in bodies: "&", "<" and ">"
// become entities, so the body shows exactly as the page wrote it.
std::string escape_notification_markup(std::string_view text);

}  // namespace kivo
