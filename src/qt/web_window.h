#pragma once

// One shell window: a top-level webview built from a WindowSpec, with its page, its bridge and its
// handlers. Lives on the GUI thread; the shell addresses it by label.

#include <QObject>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "qt/page_documents.h"
#include "shell/shell.h"

class QWebChannel;

namespace kivo {

class QtShell;
class WebWindow;

// The native end of the page bridge, published on the page's web channel in the bridge world.
class BridgeObject : public QObject {
  Q_OBJECT

 public:
  BridgeObject(QtShell& shell, WebWindow& window);

  // One call from the relay. The page URL and the window label are taken here, from the page
  // and the window, never from the message.
  Q_INVOKABLE void invoke(const QString& token, double id, const QString& command,
                          const QString& args);

 private:
  QtShell& shell_;
  WebWindow& window_;
};

class WebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  WebPage(QWebEngineProfile* profile, WebWindow& window);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  // The pages' console is theirs; the program writes no log.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  WebWindow& window_;
};

class WebWindow : public QWebEngineView {
  Q_OBJECT

 public:
  // Builds the window and its page from `spec` and, unless `load_later`, starts loading its URL
  // (none when empty). `opened_by_page`: the window of a page's new-window request, which its
  // page may close. Scripts posted before the page is ready wait for it either way.
  WebWindow(QtShell& shell, WindowSpec spec, bool opened_by_page, bool load_later = false);
  ~WebWindow() override;

  // Starts loading the URL of a window built to load later; once only.
  void start_loading();

  const std::string& label() const { return spec_.label; }
  const WindowSpec& spec() const { return spec_; }
  WebPage& web_page() const { return *page_; }
  PageDocuments& documents() const { return *documents_; }

  Status apply(const WindowOp& op);
  // Whether the user pressed the primary button or an activating key in the page moments ago,
  // and that press has not yet sent a URL to another application.
  bool has_user_activation() const;
  // Uses the press up, and with it the user's navigation under way: one press sends at most one
  // URL to another application, whichever way the page asks.
  void consume_user_activation();
  // Whether a navigation request is the user's, and what its answer means for the user's
  // navigation under way; the page asks both about every request, in that order.
  bool navigation_by_user(QWebEnginePage::NavigationType type, bool is_main_frame);
  void navigation_answered(QWebEnginePage::NavigationType type, bool is_main_frame, bool by_user,
                           bool proceed);
  // Removal by the shell: hides the window; no close request, no more events.
  void begin_removal();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply_geometry();
  void set_flag(Qt::WindowType flag, bool on);
  void deliver(WindowEvent event);
  void stop_hidden_page();
  bool handle_file_drop(QEvent* event);
  void note_user_input(const QObject* watched, const QEvent* event);
  void user_navigation_ended() { user_navigation_ = UserNavigation::none; }

  // Long enough for a page's click handler to navigate, short enough that an old click is not
  // lent to a later script.
  static constexpr std::chrono::milliseconds USER_ACTIVATION_LIFETIME{1000};
  // Long enough for the engine to tear a discarded page down in this process.
  static constexpr std::chrono::milliseconds PAGE_TEARDOWN_TIME{1000};

  QtShell& shell_;
  WindowSpec spec_;
  bool opened_by_page_;
  bool removing_ = false;
  bool loading_started_ = false;
  std::optional<std::chrono::steady_clock::time_point> user_activation_;
  // A navigation of the top page that the user started and that was let through: asked, then
  // under way once the engine has started it, until it shows its page, fails or is replaced. Its
  // server's redirects are the user's too, however long the server took.
  enum class UserNavigation { none, asked, under_way };
  UserNavigation user_navigation_ = UserNavigation::none;
  WebPage* page_;
  std::unique_ptr<PageDocuments> documents_;
  QWebChannel* channel_;
};

}  // namespace kivo
