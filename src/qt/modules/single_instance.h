#pragma once

// The single-instance module. The first instance listens on a local socket named after the
// application identifier, in a folder that only the same user can reach, and takes messages
// only from that user's processes. A later launch finds it there,
// hands over its arguments and working directory and ends with exit code 0 before any window
// is built; the first instance then calls the application's callback on a worker.

#include <QLocalServer>
#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>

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

// The socket's path for an identifier and the application's data folder (empty when there is
// none; see instance_socket_path); none when there is no folder that only this user can reach.
std::optional<QString> single_instance_socket_name(const std::string& identifier,
                                                   const std::filesystem::path& data_folder);

}  // namespace kivo
