// A stand-in for the desktop's notification service on a private session bus, for the
// end-to-end tests: it takes the name org.freedesktop.Notifications, says that it reads markup in
// bodies, and writes every notification it is asked to show as one JSON line to the file named
// by its first argument. It prints "ready" once it owns the name.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit Notifications(QString log) : log_(std::move(log)) {}

 public slots:
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expire_timeout) {
    QJsonObject entry{{"app_name", app_name},
                      {"replaces_id", int(replaces_id)},
                      {"app_icon", app_icon},
                      {"summary", summary},
                      {"body", body},
                      {"actions", QJsonValue::fromVariant(actions)},
                      {"hints", QJsonObject::fromVariantMap(hints)},
                      {"expire_timeout", expire_timeout}};
    QFile file(log_);
    if (file.open(QIODevice::Append)) {
      file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n");
    }
    return ++last_id_;
  }

  void CloseNotification(uint) {}

  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = QStringLiteral("kivo-tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
  }

 private:
  QString log_;
  uint last_id_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  Notifications service(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "cannot take the notification service's name\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "stand_in_notifications.moc"
