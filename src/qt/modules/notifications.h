#pragma once

// The notification module: its page script and the commands behind it, with the desktop's
// notification service as the place notifications appear (Linux: org.freedesktop.Notifications
// on the session bus; macOS: the notification centre).

#include <memory>

#include "app/modules/notification_module.h"
#include "qt/modules/module.h"

namespace kivo {

class NotificationModule : public ShellModule {
 public:
  Status initialize(QtShell& shell) override;
  void lend_to_commands(QtShell& shell, ModuleCommandServices& services) override;

 private:
  std::unique_ptr<NotificationService> service_;
};

}  // namespace kivo
