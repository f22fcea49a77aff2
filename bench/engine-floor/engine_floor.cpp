// One window, one webview, one page: engine_floor URL.
//
// The page lives in a persistent profile kept in folders of its own, as the client's pages do: a
// client must keep its user signed in, and the engine's default profile keeps nothing on disk (its
// cache and cookies live in memory), so it would not be the floor of such a client.
#include <QApplication>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineProfile profile(QStringLiteral("default"));
  const QString folder = QStringLiteral("/engine-floor/webview");
  profile.setPersistentStoragePath(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + folder);
  profile.setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                       folder);
  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.resize(1280, 800);
  view.load(QUrl(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about:blank")));
  view.show();
  const int code = application.exec();
  delete page;  // every page goes before its profile
  return code;
}
