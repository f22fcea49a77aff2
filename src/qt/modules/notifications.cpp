#include "qt/modules/notifications.h"

#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#if !defined(__APPLE__)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#endif

#include "app/modules/page_scripts.h"
#include "config/app_context.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

#if !defined(__APPLE__)

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
constexpr int CALL_TIMEOUT_MS = 5000;

// The desktop's notification service on the session bus. Everything runs on the GUI thread,
// where the page commands arrive.
class DesktopNotifications : public NotificationService {
 public:
  DesktopNotifications(QString application_name, QString desktop_entry)
      : application_name_(std::move(application_name)), desktop_entry_(std::move(desktop_entry)) {}

  // Reachable: running now, or started by the bus on the first call.
  bool available() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(SERVICE).value()) return true;
    QDBusReply<QStringList> activatable = bus.call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
        QDBus::Block, CALL_TIMEOUT_MS);
    return activatable.isValid() && activatable.value().contains(SERVICE);
  }

  void show(NotificationContent content, std::function<void(Status)> done) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return done(std::unexpected("no session bus for notifications"));
    // The summary is plain text to every service; the body is read as markup by services that
    // say so, and must then be escaped to show as the page wrote it.
    QString body = QString::fromStdString(
        reads_body_markup(bus) ? escape_notification_markup(content.body) : content.body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktop_entry_);
    QDBusMessage notify =
        QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    notify << application_name_ << uint(0) << QString() << QString::fromStdString(content.title)
           << body << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, CALL_TIMEOUT_MS));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* finished) {
                       if (finished->isError()) {
                         done(std::unexpected("the notification was not shown: " +
                                              finished->error().message().toStdString()));
                       } else {
                         done({});
                       }
                       finished->deleteLater();
                     });
  }

 private:
  // Asked once; a service that does not answer is taken to read plain text.
  bool reads_body_markup(QDBusConnection& bus) {
    if (!body_markup_) {
      QDBusReply<QStringList> capabilities =
          bus.call(QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE,
                                                  QStringLiteral("GetCapabilities")),
                   QDBus::Block, CALL_TIMEOUT_MS);
      if (!capabilities.isValid()) return false;
      body_markup_ = capabilities.value().contains(QStringLiteral("body-markup"));
    }
    return *body_markup_;
  }

  QString application_name_;
  QString desktop_entry_;
  std::optional<bool> body_markup_;
};

#else

// The notification centre, through the system's scripting host: title and body go in as
// arguments, never as script text.
class DesktopNotifications : public NotificationService {
 public:
  DesktopNotifications(QString, QString) {}

  bool available() override { return true; }

  void show(NotificationContent content, std::function<void(Status)> done) override {
    const bool started = QProcess::startDetached(
        QStringLiteral("/usr/bin/osascript"),
        {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
         QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
         QStringLiteral("-e"), QStringLiteral("end run"), QString::fromStdString(content.title),
         QString::fromStdString(content.body)});
    if (started) {
      done({});
    } else {
      done(std::unexpected("the notification was not shown"));
    }
  }
};

#endif

}  // namespace

Status NotificationModule::initialize(QtShell& shell) {
  const AppSettings& settings = shell.context().settings;
  service_ = std::make_unique<DesktopNotifications>(
      QString::fromStdString(settings.product_name.value_or(settings.identifier)),
      QString::fromStdString(settings.identifier));
  shell.add_page_script(notification_page_script());
  return {};
}

void NotificationModule::lend_to_commands(QtShell&, ModuleCommandServices& services) {
  services.notifications = service_.get();
}

}  // namespace kivo
