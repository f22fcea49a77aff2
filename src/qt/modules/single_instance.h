#pragma once

// The single-instance module. The first instance listens on a local socket named after the
// application identifier, which only the same user can reach. A later launch finds it there,
// hands over its arguments and working directory and ends with exit code 0 before any window
// is built; the first instance then calls the application's callback on a worker.

#include <QLocalServer>
#include <QObject>
#include <memory>

#include "app/modules/second_launch.h"
#include "qt/modules/module.h"

namespace kivo {

class SingleInstanceModule : public QObject, public ShellModule {
 public:
  explicit SingleInstanceModule(plugin::SingleInstance config);
  ~SingleInstanceModule() override;

  Status initialize(QtShell& shell) override;
  void shutdown() override;

 private:
  void accept_connections();
  void take_over(const SecondLaunch& launch);

  plugin::SingleInstance config_;
  QtShell* shell_ = nullptr;
  QLocalServer* server_ = nullptr;
};

// The socket's name for an identifier: a path in the user's runtime folder where there is one,
// else a name that Qt places in the user's temporary folder, with the user id in it.
QString single_instance_socket_name(const std::string& identifier);

}  // namespace kivo
