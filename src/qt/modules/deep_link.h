#pragma once

// The deep-link module: the launch URLs (the process arguments of the configured schemes, and on
// macOS the URLs the system hands over while the application starts), and the event
// "deep-link://new-url" whenever the running instance receives more: from a second launch, or
// from the system's open-URL event.

#include <QObject>
#include <mutex>
#include <string>
#include <vector>

#include "qt/modules/module.h"

namespace kivo {

class DeepLinkModule : public QObject, public ShellModule {
 public:
  Status initialize(QtShell& shell) override;
  void shutdown() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void deliver(const std::vector<std::string>& urls);

  QtShell* shell_ = nullptr;
  std::vector<std::string> schemes_;
  std::mutex launch_mutex_;
  std::vector<std::string> launch_urls_;
  bool launch_urls_read_ = false;  // later URLs go out as events
};

}  // namespace kivo
