#include "qt/modules/opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#if !defined(__APPLE__)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#include "app/modules/opener_module.h"
#include "app/modules/page_scripts.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

#if !defined(__APPLE__)
// A file manager may need a moment to start when the bus activates it.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 5000;

// Only ever a folder: handed to the default application, a file would be opened, not shown.
bool open_folder_of(const QString& item) {
  const QString folder = QString::fromStdString(folder_of_item(item.toStdString()).string());
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
#endif

}  // namespace

Status OpenerModule::initialize(QtShell& shell) {
  shell.add_page_script(opener_page_script());
  return {};
}

void OpenerModule::lend_to_commands(QtShell&, ModuleCommandServices& services) {
  services.opener = true;
}

bool reveal_in_file_manager(const QString& item) {
#if defined(__APPLE__)
  return QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), item});
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return open_folder_of(item);
  QDBusMessage show_items = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  show_items << QStringList{QUrl::fromLocalFile(QFileInfo(item).absoluteFilePath()).toString()}
             << QString();
  // The answer comes later; without a file manager on the bus the folder is opened instead.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(show_items, SHOW_ITEMS_TIMEOUT_MS));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [item](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) (void)open_folder_of(item);
                     finished->deleteLater();
                   });
  return true;
#endif
}

}  // namespace kivo
