#include "qt/web_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <nlohmann/json.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "config/app_context.h"
#include "qt/bridge_scripts.h"
#include "qt/images.h"
#include "qt/page_text.h"
#include "qt/qt_shell.h"
#include "qt/url_text.h"
#include "shell/page_call.h"
#include "web/url.h"

namespace kivo {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Gives the pages that malloc holds free back to the system; only glibc's allocator keeps them.
void release_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::optional<Url> to_url(const QUrl& url) {
  return parse_url(url.toString(QUrl::FullyEncoded).toStdString());
}

// The JSON text of a value the page gets back; text that is not UTF-8 is replaced, never thrown.
QString json_text(const nlohmann::json& value) {
  return QString::fromStdString(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void add_script(QWebEnginePage& page, const QString& name, const QString& source, quint32 world) {
  if (source.isEmpty()) return;
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

}  // namespace

// --- BridgeObject ---

BridgeObject::BridgeObject(QtShell& shell, WebWindow& window)
    : QObject(&window), shell_(shell), window_(window) {}

void BridgeObject::invoke(const QString& token, double id, const QString& command,
                          const QString& args) {
  std::weak_ptr<QtShell> shell = shell_.weak_from_this();
  QPointer<QWebEnginePage> page(&window_.web_page());
  // Every answer goes back to the page on the GUI thread; a page that is gone gets nothing, and
  // a page that has navigated meanwhile drops it for want of the token.
  auto responder = [shell, page, token, id](CommandCall::Reply reply) {
    auto alive = shell.lock();
    if (!alive) return;
    QString script = reply ? bridge_answer_script(token, id, true, json_text(*reply))
                           : bridge_answer_script(token, id, false, json_text(reply.error()));
    alive->loop().post([page, script] {
      if (page) page->runJavaScript(script, BRIDGE_WORLD_ID);
    });
  };

  auto refuse = [&](const QString& text) { responder(std::unexpected(text.toStdString())); };
  // The relay refuses oversized arguments already; this holds should one get past it. Each UTF-16
  // unit makes at least one byte of UTF-8, so this test needs no conversion.
  if (args.size() > BRIDGE_ARGS_LIMIT) return refuse(bridge_args_too_large_text());
  // A call from a document the window no longer shows has no page left to act for; nor could the
  // grants judge it, as the page's URL is now another document's.
  std::optional<DocumentId> document = window_.documents().document_of(token);
  if (!document) return refuse(QStringLiteral("the calling page is gone"));

  PageCallRequest request{
      .command = command.toStdString(),
      .window_label = window_.label(),
      .page_url = window_.web_page().url().toString(QUrl::FullyEncoded).toStdString(),
      .document = *document,
      // Converted only once the grants have let the call through.
      .args = [&args]() -> std::expected<std::string, std::string> {
        std::string text = page_text_utf8(args);
        if (static_cast<qsizetype>(text.size()) > BRIDGE_ARGS_LIMIT) {
          return std::unexpected(bridge_args_too_large_text().toStdString());
        }
        return text;
      }};
  answer_page_call(shell_.handle(), shell_.commands(), std::move(request), std::move(responder));
}

// --- WebPage ---

WebPage::WebPage(QWebEngineProfile* profile, WebWindow& window)
    : QWebEnginePage(profile, &window), window_(window) {}

// The engine asks here for the first load, every later navigation and every redirect, of the main
// frame and of sub-frames alike; the window tells which of them are the user's.
bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  const auto& handler = window_.spec().on_navigation;
  if (!handler) return true;
  std::optional<Url> parsed = to_url(url);
  const bool by_user = window_.navigation_by_user(type, is_main_frame);
  const bool proceed = parsed && handler(*parsed, by_user ? Initiator::user : Initiator::page);
  // A URL the client cannot read goes nowhere, so it leaves the press as it was.
  window_.navigation_answered(type, is_main_frame, by_user && parsed, proceed);
  return proceed;
}

// --- WebWindow ---

WebWindow::WebWindow(QtShell& shell, WindowSpec spec, bool opened_by_page, bool load_later)
    : shell_(shell), spec_(std::move(spec)), opened_by_page_(opened_by_page) {
  page_ = new WebPage(shell.profile(), *this);
  setPage(page_);
  documents_ =
      std::make_unique<PageDocuments>(engine_document_page(*page_), [this](DocumentId document) {
        if (!removing_) shell_.document_started(label(), document);
      });
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { documents_->load_started(); });
  // The engine starts a load only when it has none under way; a navigation it goes on with while
  // one is (a reload while an image still loads, say) is told here.
  connect(page_, &QWebEnginePage::navigationRequested, this,
          [this](const QWebEngineNavigationRequest& request) {
            if (request.isMainFrame()) documents_->load_started();
          });
  connect(page_, &QWebEnginePage::loadFinished, this, [this] { documents_->load_finished(); });
  // Every navigation of the top page is asked about before the engine starts it, so the first
  // start after the user's navigation was let through is that navigation's. It ends when its
  // page commits (the URL shown changes) or the load stops without one.
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      if (user_navigation_ == UserNavigation::asked) user_navigation_ = UserNavigation::under_way;
    } else if (user_navigation_ == UserNavigation::under_way) {
      user_navigation_ended();
    }
  });
  connect(page_, &QWebEnginePage::urlChanged, this, [this] {
    if (user_navigation_ == UserNavigation::under_way) user_navigation_ended();
  });

  Qt::WindowFlags flags = Qt::Window;
  if (!spec_.decorations) flags |= Qt::FramelessWindowHint;
  if (spec_.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!spec_.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
  if (!spec_.shadow) flags |= Qt::NoDropShadowWindowHint;
  setWindowFlags(flags);
  if (!spec_.focused || !spec_.focusable) setAttribute(Qt::WA_ShowWithoutActivating);
  if (spec_.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    page_->setBackgroundColor(Qt::transparent);
  }
  setWindowTitle(QString::fromStdString(spec_.title));
  if (const RgbaImage* icon = shell.context().default_window_icon) setWindowIcon(to_qicon(*icon));
  apply_geometry();

  // The bridge: the relay in its own world, the page's entry point in the main world.
  channel_ = new QWebChannel(this);
  channel_->registerObject(QString::fromLatin1(BRIDGE_OBJECT_NAME), new BridgeObject(shell, *this));
  channel_->registerObject(QString::fromLatin1(BRIDGE_DOCUMENTS_OBJECT_NAME),
                           new DocumentReports(*documents_, this));
  page_->setWebChannel(channel_, BRIDGE_WORLD_ID);
  add_script(*page_, QStringLiteral("kivo-bridge-relay"), bridge_relay_script(), BRIDGE_WORLD_ID);
  add_script(*page_, QStringLiteral("kivo-bridge"), bridge_page_script(),
             QWebEngineScript::MainWorld);
  for (const std::string& script : shell.page_scripts()) {
    add_script(*page_, QStringLiteral("kivo-module"), QString::fromStdString(script),
               QWebEngineScript::MainWorld);
  }
  add_script(*page_, QStringLiteral("kivo-init"),
             QString::fromStdString(spec_.initialization_script), QWebEngineScript::MainWorld);

  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    if (spec_.on_title_changed && !removing_) {
      spec_.on_title_changed(Window(shell_.handle(), label()), title.toStdString());
    }
  });
  connect(page_, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            NewWindowResponse response = NewWindowResponse::allow;
            if (spec_.on_new_window) {
              QUrl requested = request.requestedUrl();
              if (requested.isEmpty()) requested = QUrl(QStringLiteral("about:blank"));
              std::optional<Url> url = to_url(requested);
              if (!url) return;
              NewWindowFeatures features;
              QRect geometry = request.requestedGeometry();
              if (geometry.width() > 0 && geometry.height() > 0) {
                features.size = LogicalSize{double(geometry.width()), double(geometry.height())};
                features.position = LogicalPosition{double(geometry.x()), double(geometry.y())};
              }
              // The engine's own flag outlives the click within its handler, and the shell's
              // press is the window's; both must hold, and a refusal uses the press up.
              const bool by_user = request.isUserInitiated() && has_user_activation();
              response =
                  spec_.on_new_window(*url, features, by_user ? Initiator::user : Initiator::page);
              if (by_user && response == NewWindowResponse::deny) consume_user_activation();
            }
            if (response == NewWindowResponse::allow) shell_.open_requested_window(*this, request);
          });
  // A window a page opened is a plain browser window: it carries its page's title.
  if (opened_by_page_) {
    connect(page_, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
  }
  // A page may close only a window that a page opened.
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (opened_by_page_ && !removing_) shell_.remove_window(label());
  });

  installEventFilter(this);
  if (!spec_.url.empty()) {
    documents_->load_started();  // scripts from now on wait for the page
    if (!load_later) start_loading();
  }
}

void WebWindow::start_loading() {
  if (loading_started_ || removing_ || spec_.url.empty()) return;
  loading_started_ = true;
  page_->load(to_qurl(spec_.url));
}

WebWindow::~WebWindow() {
  // The page must go before the view that shows it.
  removing_ = true;
  delete page_;
}

void WebWindow::apply_geometry() {
  QSize inner(qRound(spec_.inner_size.width), qRound(spec_.inner_size.height));
  if (spec_.min_inner_size) {
    setMinimumSize(qRound(spec_.min_inner_size->width), qRound(spec_.min_inner_size->height));
  }
  if (spec_.resizable) {
    resize(inner);
  } else {
    setFixedSize(inner);
  }
  if (spec_.centered) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->geometry();
      move(area.x() + (area.width() - inner.width()) / 2,
           area.y() + (area.height() - inner.height()) / 2);
    }
  } else if (spec_.position) {
    move(qRound(spec_.position->x), qRound(spec_.position->y));
  }
}

void WebWindow::set_flag(Qt::WindowType flag, bool on) {
  if (windowFlags().testFlag(flag) == on) return;
  const bool was_visible = isVisible();
  const QRect geometry = this->geometry();
  setWindowFlag(flag, on);  // may hide the window while its native window is recreated
  if (was_visible && !isVisible()) {
    setGeometry(geometry);
    show();
  }
}

Status WebWindow::apply(const WindowOp& op) {
  if (removing_) return std::unexpected("window " + label() + " is being removed");
  const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  return std::visit(Overloaded{
                        [&](const window_op::Show&) -> Status {
                          show();
                          return {};
                        },
                        [&](const window_op::Hide&) -> Status {
                          hide();
                          return {};
                        },
                        [&](const window_op::Focus&) -> Status {
                          raise();
                          activateWindow();
                          return {};
                        },
                        [&](const window_op::Unminimize&) -> Status {
                          setWindowState(windowState() & ~Qt::WindowMinimized);
                          return {};
                        },
                        [&](const window_op::Close&) -> Status {
                          close();
                          return {};
                        },
                        [&](const window_op::Destroy&) -> Status {
                          shell_.remove_window(label());
                          return {};
                        },
                        [&](const window_op::SetIgnoreCursorEvents& o) -> Status {
                          set_flag(Qt::WindowTransparentForInput, o.ignore);
                          return {};
                        },
                        [&](const window_op::SetAlwaysOnTop& o) -> Status {
                          set_flag(Qt::WindowStaysOnTopHint, o.on_top);
                          return {};
                        },
                        [&](const window_op::SetSize& o) -> Status {
                          QSize size(qRound(o.size.width / ratio), qRound(o.size.height / ratio));
                          if (spec_.resizable) {
                            resize(size);
                          } else {
                            setFixedSize(size);
                          }
                          return {};
                        },
                        [&](const window_op::SetPosition& o) -> Status {
                          move(qRound(o.position.x / ratio), qRound(o.position.y / ratio));
                          return {};
                        },
                        [&](const window_op::SetIcon& o) -> Status {
                          QIcon icon = to_qicon(o.icon);
                          if (icon.isNull())
                            return std::unexpected("the icon's pixels do not match its size");
                          setWindowIcon(icon);
                          return {};
                        },
                        [&](const window_op::EvalScript& o) -> Status {
                          documents_->run(QString::fromStdString(o.script), o.document);
                          return {};
                        },
                    },
                    op);
}

void WebWindow::begin_removal() {
  removing_ = true;
  hide();
}

void WebWindow::deliver(WindowEvent event) {
  if (removing_) return;
  shell_.deliver_window_event(label(), event);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  if (removing_) {
    event->accept();
    return;
  }
  WindowEvent request(WindowEvent::Kind::close_requested);
  shell_.deliver_window_event(label(), request);
  if (request.close_prevented()) {
    event->ignore();
    if (!isVisible()) stop_hidden_page();
    return;
  }
  event->accept();
  shell_.remove_window(label());
}

// A window that a close request left hidden, and whose page may be slowed down in the background,
// is one nobody waits on (the splash after the hand-off, a popup the user closed): its page is
// discarded, which stops its scripts and animations, lets the compositor rest and ends its
// renderer process. The pages that must keep running while hidden (the main page, the overlay)
// turn background throttling off and are left alone. Showing the window again brings the page
// back: the engine reloads it.
//
// The memory such a page held in this process, and what the start-up before it allocated and freed,
// stays in malloc's heaps as free space the allocator keeps for itself: about 9 MiB once the splash
// is gone. Once the engine has torn the page down, that space is handed back to the system.
void WebWindow::stop_hidden_page() {
  if (!spec_.background_throttling) return;
  page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
  QTimer::singleShot(PAGE_TEARDOWN_TIME, this, [] { release_free_heap(); });
}

void WebWindow::changeEvent(QEvent* event) {
  QWebEngineView::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    deliver(WindowEvent(WindowEvent::Kind::focus_changed, isActiveWindow()));
  } else if (event->type() == QEvent::ThemeChange) {
    deliver(WindowEvent(WindowEvent::Kind::theme_changed));
  }
}

void WebWindow::resizeEvent(QResizeEvent* event) {
  QWebEngineView::resizeEvent(event);
  deliver(WindowEvent(WindowEvent::Kind::resized));
}

void WebWindow::moveEvent(QMoveEvent* event) {
  QWebEngineView::moveEvent(event);
  deliver(WindowEvent(WindowEvent::Kind::moved));
}

// The webview's content is a child widget created by the engine; the filter follows it there so
// that file drops can be taken before the page sees them.
bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    if (QObject* child = static_cast<QChildEvent*>(event)->child();
        child && child->isWidgetType()) {
      child->installEventFilter(this);
    }
    return false;
  }
  if (watched != this) note_user_input(watched, event);
  if (watched != this && spec_.drag_drop_handler) return handle_file_drop(event);
  return false;
}

// What a person does to follow a link, press a button or submit a form: a press of the primary
// button or a touch, or a key that activates the focused element. Typing, the other buttons (a
// context menu) and the wheel are no such thing. The engine's render widget takes text input
// while an editable element has the focus, and only then, so Return and Space count only while it
// does not (a password field turns the widget's input method off but still answers that it takes
// text). Events a page makes up never come through here.
void WebWindow::note_user_input(const QObject* watched, const QEvent* event) {
  bool activating = false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      activating = static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
      break;
    case QEvent::TouchBegin:
      activating = true;
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      const auto* widget = qobject_cast<const QWidget*>(watched);
      const bool editing = !widget || widget->testAttribute(Qt::WA_InputMethodEnabled) ||
                           widget->inputMethodQuery(Qt::ImEnabled).toBool();
      activating =
          !editing && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
      break;
    }
    default:
      break;
  }
  if (activating) user_activation_ = std::chrono::steady_clock::now();
}

bool WebWindow::has_user_activation() const {
  return user_activation_ &&
         std::chrono::steady_clock::now() - *user_activation_ <= USER_ACTIVATION_LIFETIME;
}

void WebWindow::consume_user_activation() {
  user_activation_.reset();
  user_navigation_ended();
}

// Only the top page's navigations can be the user's: the engine does not say which frame a press
// landed in, and it reports a frame's scripted navigation as a link click, so a frame looping
// through URLs would be handed every press on the page. A frame's link that targets the top page
// or a new window is asked about as the top page's or as a new window.
//
// A link or form of the top page counts as the user's only while a press of theirs in this
// window is fresh, since the engine reports a script's navigation as a link click too. A redirect
// continues the navigation under way: the user's when that one is, never otherwise (the engine
// reports some scripted navigations as redirects as well). Any other request of the top page
// replaces the navigation under way.
bool WebWindow::navigation_by_user(QWebEnginePage::NavigationType type, bool is_main_frame) {
  if (!is_main_frame) return false;
  if (type == QWebEnginePage::NavigationTypeRedirect) {
    if (user_navigation_ == UserNavigation::under_way) return true;
    // One that comes before the user's navigation has started is another navigation's.
    user_navigation_ended();
    return false;
  }
  user_navigation_ended();
  return (type == QWebEnginePage::NavigationTypeLinkClicked ||
          type == QWebEnginePage::NavigationTypeFormSubmitted) &&
         has_user_activation();
}

// A refused request that was the user's has had its chance to reach another application.
void WebWindow::navigation_answered(QWebEnginePage::NavigationType type, bool is_main_frame,
                                    bool by_user, bool proceed) {
  if (!is_main_frame) return;
  if (!proceed) {
    if (by_user) consume_user_activation();
    user_navigation_ended();  // cancelled: nothing of it is under way any more
  } else if (by_user && type != QWebEnginePage::NavigationTypeRedirect) {
    user_navigation_ = UserNavigation::asked;
  }
}

// With the shell's drag-and-drop handler on, dropped files are the shell's: the page never sees
// them and the window reports a drag-and-drop event instead. Other drags stay the page's.
bool WebWindow::handle_file_drop(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!drag->mimeData() || !drag->mimeData()->hasUrls()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
      drop->acceptProposedAction();
      deliver(WindowEvent(WindowEvent::Kind::drag_drop));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kivo
