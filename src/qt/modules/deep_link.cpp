/*
 * Collects deep-link URLs of the configured schemes and gets them to the application. URLs from
 * the process arguments, and from open events that arrive before the launch URLs are read, are
 * served through the shell's launch-URL source. Later URLs go out as one deep-link event per
 * batch; they come from second launches relayed by the single-instance module or from open events.
 * launch_mutex_ guards both the URL list and the flag the source sets, so an open event cannot
 * append after the list was handed out.
 */
#include "qt/modules/deep_link.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <algorithm>

#include "app/modules/deep_link_module.h"
#include "qt/modules/second_launch_relay.h"
#include "qt/qt_shell.h"

namespace kivo {

Status DeepLinkModule::initialize(QtShell& shell) {
  shell_ = &shell;
  auto schemes = deep_link_schemes(shell.context().settings.plugins);
  // A scheme error ends initialize with that error, before the launch-URL source, observer or
  // event filter are installed.
  if (!schemes) return std::unexpected(schemes.error());
  schemes_ = *std::move(schemes);

  std::vector<std::string> args;
  for (const QString& argument : QCoreApplication::arguments()) {
    args.push_back(argument.toStdString());
  }
  launch_urls_ = launch_urls_from_args(args, schemes_);
  // The source returns a copy and marks the list read; from then on eventFilter delivers new URLs
  // as events instead of appending them.
  shell.set_launch_url_source([this]() -> std::expected<std::vector<std::string>, std::string> {
    std::lock_guard lock(launch_mutex_);
    launch_urls_read_ = true;
    return launch_urls_;
  });

  set_second_launch_observer([this](const SecondLaunch& launch) {
    // Only arguments of a configured scheme survive the filter, so a second launch without such
    // URLs delivers nothing.
    deliver(launch_urls_from_args(launch.args, schemes_));
  });
  // macOS hands URLs to a running application, and to one that is starting, as open events.
  QCoreApplication::instance()->installEventFilter(this);
  return {};
}

void DeepLinkModule::shutdown() {
  // Clearing the observer stops relayed second launches from calling deliver once this module has
  // shut down.
  set_second_launch_observer({});
  QCoreApplication::instance()->removeEventFilter(this);
}

bool DeepLinkModule::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance()) return false;
  const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
  const std::string scheme = url.scheme().toLower().toStdString();
  // Local files and URLs whose lower-cased scheme is not configured are not consumed, so other
  // handlers still see them.
  if (url.isLocalFile() || std::ranges::find(schemes_, scheme) == schemes_.end()) return false;
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  {
    std::lock_guard lock(launch_mutex_);
    if (!launch_urls_read_) {
      // Returning true consumes the event, so it is not handled a second time.
      launch_urls_.push_back(text);  // the application has not looked at its launch URLs yet
      return true;
    }
  }
  deliver({text});
  return true;
}

void DeepLinkModule::deliver(const std::vector<std::string>& urls) {
  // An empty batch sends no event; for example, a second launch whose arguments hold no configured
  // URL.
  if (urls.empty()) return;
  shell_->emit_event(DEEP_LINK_EVENT, deep_link_event_payload(urls));
}

}  // namespace kivo
