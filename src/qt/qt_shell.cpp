/*
 * Implements the Qt shell: windows by label, tray icons by id, event listeners, modules, and one
 * web engine profile for every page. Calls from other threads reach the GUI thread through the
 * main loop, either as a query that waits for an answer or as a post that returns at once; the
 * *_here methods do the work there. Label and id sets under labels_mutex_ mirror the tables so any
 * thread can check them without posting. Modules start after construction and shut down in reverse
 * order, before windows, trays and lastly the profile are deleted.
 */
#include "qt/qt_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <system_error>
#include <thread>

#include "app/page_commands.h"
#include "config/window_labels.h"
#include "qt/modules/opener.h"
#include "qt/qt_tray.h"
#include "qt/updater_hook.h"
#include "qt/url_text.h"
#include "qt/web_window.h"
#include "web/url.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Empty when Qt has no writable location for it; callers test empty() for that case.
fs::path standard_location(QStandardPaths::StandardLocation location) {
  return fs::path(QStandardPaths::writableLocation(location).toStdString());
}

std::string not_running() {
  return "the application is not running";
}

}  // namespace

QtShell::QtShell(AppContext context, ShellHooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)), loop_(std::make_unique<MainLoop>()) {
  const fs::path data = standard_location(QStandardPaths::GenericDataLocation);
  const fs::path cache = standard_location(QStandardPaths::GenericCacheLocation);
  const std::string& identifier = context_.settings.identifier;

  // One profile for every window, so that they share cookies and storage; kept in the
  // application's own folders.
  profile_ = new QWebEngineProfile(QStringLiteral("default"));
  // Each path is set only when Qt found the location, as <data>/<identifier>/webview and
  // <cache>/<identifier>/webview.
  if (!data.empty()) {
    profile_->setPersistentStoragePath(
        QString::fromStdString((data / identifier / "webview").string()));
  }
  if (!cache.empty()) {
    profile_->setCachePath(QString::fromStdString((cache / identifier / "webview").string()));
  }
  // The profile is the connection's context object, so the connection lasts until shut_down
  // deletes the profile.
  QObject::connect(profile_, &QWebEngineProfile::downloadRequested, profile_,
                   [this](QWebEngineDownloadRequest* download) { handle_download(download); });
}

QtShell::~QtShell() = default;

// --- Windows ---

Status QtShell::build_window(WindowSpec spec) {
  // query runs the lambda on the GUI thread and waits for it; no answer means the loop is not
  // running.
  std::optional<Status> built = loop_->query<Status>([this, spec = std::move(spec)]() mutable {
    return build_window_here(std::move(spec), false);
  });
  if (!built) return std::unexpected(not_running());
  return *built;
}

Status QtShell::build_window_here(WindowSpec spec, bool opened_by_page, WebWindow** built) {
  assert_main_thread(*loop_, "build_window");
  // Every check comes before the window is made, so a rejected spec leaves no window, label or
  // module notice behind.
  if (spec.label.empty()) return std::unexpected("a window needs a label");
  if (windows_.contains(spec.label)) {
    return std::unexpected("a window with label `" + spec.label + "` already exists");
  }
  if (!spec.url.empty() && !to_qurl(spec.url).isValid()) {
    return std::unexpected("invalid window URL: " + spec.url);
  }
  const std::string label = spec.label;
  const bool visible = spec.visible;
  const bool take_focus = spec.focused && spec.focusable;
  const bool is_main = label == MAIN_WINDOW_LABEL && !spec.url.empty();
  // While the main page loads, a hidden window with a URL is built without loading its page;
  // start_waiting_pages loads it later.
  const bool load_later = main_page_loading_ && !visible && !spec.url.empty();
  auto* window = new WebWindow(*this, std::move(spec), opened_by_page, load_later);
  windows_[label] = window;
  if (load_later) waiting_pages_.emplace_back(window);
  // Only the first main window with a URL sets up the hold; main_page_built_ keeps it from being
  // set up twice.
  if (is_main && !main_page_built_) {
    main_page_built_ = true;
    main_page_loading_ = true;
    // Whatever the outcome; a load that never ends holds the others back only so long.
    QObject::connect(
        &window->web_page(), &QWebEnginePage::loadFinished, window,
        [this] { start_waiting_pages(); }, Qt::SingleShotConnection);
    // The load's end and the timer both call start_waiting_pages; the second call finds the list
    // empty and only clears the flag again.
    QTimer::singleShot(WAITING_PAGES_LIMIT, window, [this] { start_waiting_pages(); });
  }
  {
    // has_window reads this set from other threads, so it changes only under the lock.
    std::lock_guard lock(labels_mutex_);
    window_labels_.insert(label);
  }
  if (visible) {
    window->show();
    if (take_focus) {
      window->raise();
      window->activateWindow();
    }
  }
  // Modules hear of the window only once it is in windows_, so find_window called from
  // window_built finds it.
  Window handle_of_window(handle(), label);
  for (auto& module : modules_) module->window_built(handle_of_window);
  if (built) *built = window;
  return {};
}

void QtShell::start_waiting_pages() {
  main_page_loading_ = false;
  // The list is swapped out before the loop; main_page_loading_ is already false, so a window
  // built from here on loads its page at once instead of joining it.
  std::vector<QPointer<WebWindow>> waiting;
  waiting.swap(waiting_pages_);
  for (const QPointer<WebWindow>& window : waiting) {
    // The QPointer skips a window removed while it waited.
    if (window) window->start_loading();
  }
}

WebWindow* QtShell::find_window(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.data();
}

bool QtShell::has_window(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return window_labels_.contains(label);
}

Status QtShell::window_operation(std::string_view label, WindowOp op) {
  // On the GUI thread the op runs at once and its own result is returned; from another thread only
  // the label is checked, the op is posted, and any failure of its own is dropped.
  if (loop_->on_main_thread()) return apply_window_op(std::string(label), op);
  if (!has_window(label)) return std::unexpected("window `" + std::string(label) + "` not found");
  if (!loop_->post([this, label = std::string(label), op = std::move(op)] {
        (void)apply_window_op(label, op);
      })) {
    return std::unexpected(not_running());
  }
  return {};
}

// A query behind the caller's own earlier posts: once it is answered, a destroy this thread
// posted before has been carried out. A destroy posted by another thread may still be on its way;
// for that the table is watched until the time is up.
bool QtShell::wait_window_gone(std::string_view label, std::chrono::milliseconds timeout) {
  if (loop_->on_main_thread()) return !has_window(label);
  std::optional<bool> gone =
      loop_->query<bool>([this, label = std::string(label)] { return !windows_.contains(label); });
  // A false answer, or none when the loop has stopped, falls back to the base class, which watches
  // the label table until the timeout.
  if (gone && *gone) return true;
  return Shell::wait_window_gone(label, timeout);
}

Status QtShell::apply_window_op(const std::string& label, const WindowOp& op) {
  auto found = windows_.find(label);
  // A label may still map to a null QPointer when its window was deleted by other means.
  if (found == windows_.end() || !found->second) {
    return std::unexpected("window `" + label + "` not found");
  }
  return found->second->apply(op);
}

void QtShell::remove_window(const std::string& label) {
  assert_main_thread(*loop_, "remove_window");
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // The window leaves both tables before the destroyed event is delivered, so hooks and modules
  // reacting to it already find it gone.
  QPointer<WebWindow> window = found->second;
  windows_.erase(found);
  {
    std::lock_guard lock(labels_mutex_);
    window_labels_.erase(label);
  }
  if (!window) return;
  window->begin_removal();
  WindowEvent destroyed(WindowEvent::Kind::destroyed);
  deliver_window_event(label, destroyed);
  // Later, because this may run inside one of the window's own signals.
  window->deleteLater();
}

void QtShell::deliver_window_event(const std::string& label, WindowEvent& event) {
  Window window(handle(), label);
  if (hooks_.window_event_hook) hooks_.window_event_hook(window, event);
  for (auto& module : modules_) module->window_event(window, event);
}

void QtShell::document_started(const std::string& label, DocumentId document) {
  Window window(handle(), label);
  for (auto& module : modules_) module->document_started(window, document);
}

void QtShell::open_requested_window(WebWindow& /*opener*/, QWebEngineNewWindowRequest& request) {
  WindowSpec spec;
  // Counts up from next_page_window_ and skips any label already taken, e.g. a page-3 the app
  // built itself.
  do {
    spec.label = "page-" + std::to_string(next_page_window_++);
  } while (windows_.contains(spec.label));
  QRect geometry = request.requestedGeometry();
  // A request with no geometry, or a zero width or height, keeps the spec's default size and
  // position.
  if (geometry.width() > 0 && geometry.height() > 0) {
    spec.inner_size = {double(geometry.width()), double(geometry.height())};
    spec.position = LogicalPosition{double(geometry.x()), double(geometry.y())};
  }
  WebWindow* window = nullptr;
  // When the build fails, openIn is never called.
  if (!build_window_here(std::move(spec), true, &window) || !window) return;
  // The request's page opens in the new window, keeping its tie to the page that opened it.
  request.openIn(&window->web_page());
}

std::optional<Monitor> QtShell::primary_monitor() {
  auto answer = loop_->query<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // Qt's geometry is in device-independent pixels; multiplied by the ratio it gives physical
    // pixels, e.g. 1920x1080 at ratio 1.5 becomes 2880x1620.
    const double ratio = screen->devicePixelRatio();
    const QRect area = screen->geometry();
    Monitor monitor;
    monitor.position = {static_cast<int32_t>(qRound(area.x() * ratio)),
                        static_cast<int32_t>(qRound(area.y() * ratio))};
    monitor.size = {static_cast<uint32_t>(qRound(area.width() * ratio)),
                    static_cast<uint32_t>(qRound(area.height() * ratio))};
    monitor.scale_factor = ratio;
    return monitor;
  });
  // None both when the loop is not running and when there is no primary screen.
  return answer ? *answer : std::nullopt;
}

// --- Tray ---

Status QtShell::build_tray(TraySpec spec) {
  std::optional<Status> built = loop_->query<Status>(
      [this, spec = std::move(spec)]() mutable { return build_tray_here(std::move(spec)); });
  if (!built) return std::unexpected(not_running());
  return *built;
}

Status QtShell::build_tray_here(TraySpec spec) {
  assert_main_thread(*loop_, "build_tray");
  if (trays_.contains(spec.id)) {
    return std::unexpected("a tray icon with id `" + spec.id + "` already exists");
  }
  const std::string id = spec.id;
  // trays_ holds raw QtTray pointers that shut_down deletes.
  trays_[id] = new QtTray(handle(), std::move(spec));
  // The lock is held to the end of the function but guards only the id set.
  std::lock_guard lock(labels_mutex_);
  tray_ids_.insert(id);
  return {};
}

bool QtShell::has_tray(std::string_view id) const {
  std::lock_guard lock(labels_mutex_);
  return tray_ids_.contains(id);
}

Status QtShell::set_tray_icon(std::string_view id, std::optional<RgbaImage> icon) {
  if (loop_->on_main_thread()) return set_tray_icon_here(std::string(id), std::move(icon));
  // As with window operations: from another thread only the id is checked, and the posted call's
  // own failure is dropped.
  if (!has_tray(id)) return std::unexpected("tray icon `" + std::string(id) + "` not found");
  if (!loop_->post([this, id = std::string(id), icon = std::move(icon)] {
        (void)set_tray_icon_here(id, icon);
      })) {
    return std::unexpected(not_running());
  }
  return {};
}

Status QtShell::set_tray_icon_here(const std::string& id, std::optional<RgbaImage> icon) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::unexpected("tray icon `" + id + "` not found");
  found->second->set_icon(icon);
  return {};
}

// --- Events ---

void QtShell::listen_event(std::string event, EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace_back(std::move(event), std::move(listener));
}

void QtShell::emit_event(const std::string& event, const std::string& payload) {
  assert_main_thread(*loop_, "emit_event");
  // Matching listeners are copied out under the lock and called after it is released, so a
  // listener can call listen_event without waiting on that lock.
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [name, listener] : listeners_) {
      if (name == event) matching.push_back(listener);
    }
  }
  // Listeners run in the order they were added; one added during this call does not hear this
  // event.
  for (const EventListener& listener : matching) listener(payload);
}

// --- Lifecycle ---

void QtShell::exit_app(int code) {
  if (loop_->on_main_thread()) {
    QCoreApplication::exit(code);
  } else {
    // From another thread the exit is posted to run on the GUI thread.
    loop_->post([code] { QCoreApplication::exit(code); });
  }
}

void QtShell::restart_app() {
  // The exit is marked as a restart before exiting with code 0.
  restart_requested_ = true;
  exit_app(0);
}

Status QtShell::start_modules(const std::vector<Plugin>& plugins) {
  assert_main_thread(*loop_, "start_modules");
  for (const Plugin& plugin : plugins) {
    // A plugin without a shell module is skipped; the first module that fails to initialize ends
    // the start, and neither it nor any later module is added.
    std::unique_ptr<ShellModule> module = make_module(plugin);
    if (!module) continue;
    if (Status started = module->initialize(*this); !started) return started;
    modules_.push_back(std::move(module));
  }
  // Core modules come after the plugins' ones, so shut_down, walking modules_ in reverse, stops
  // them first.
  for (std::unique_ptr<ShellModule>& module : make_core_modules()) {
    if (Status started = module->initialize(*this); !started) return started;
    modules_.push_back(std::move(module));
  }
  ModuleCommandServices services;
  // The page commands are built only after every module has lent its services.
  for (std::unique_ptr<ShellModule>& module : modules_) module->lend_to_commands(*this, services);
  commands_ = page_commands(std::move(hooks_.commands), services);
  return {};
}

int QtShell::run_event_loop() {
  assert_main_thread(*loop_, "run_event_loop");
  // The setup hook is posted, so it runs once exec has started the event loop; a failed setup goes
  // to fail_setup.
  loop_->post([this] {
    if (!hooks_.setup_hook) return;
    if (Status setup = hooks_.setup_hook(handle()); !setup) fail_setup(setup.error());
  });
  return QCoreApplication::exec();
}

void QtShell::shut_down() {
  assert_main_thread(*loop_, "shut_down");
  // Modules shut down while every window still exists, in reverse start order.
  for (auto module = modules_.rbegin(); module != modules_.rend(); ++module) (*module)->shutdown();
  loop_->stop();
  {
    std::lock_guard lock(labels_mutex_);
    window_labels_.clear();
    tray_ids_.clear();
  }
  // windows_ is swapped out, so it is already empty while each window is deleted.
  std::map<std::string, QPointer<WebWindow>, std::less<>> windows;
  windows.swap(windows_);
  for (auto& [label, window] : windows) {
    if (!window) continue;
    window->begin_removal();
    // Deleted at once rather than later, so it is gone before the profile below.
    delete window.data();
  }
  for (auto& [id, tray] : trays_) delete tray;
  trays_.clear();
  // Windows removed earlier wait for deferred deletion; every page must be gone before the
  // profile that it uses.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete profile_;
  profile_ = nullptr;
}

// --- Runtime ---

void QtShell::spawn_async_task(std::function<void()> task) {
  try {
    // Detached: nothing joins the thread, so the task must not rely on anything that the shell's
    // end destroys.
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    // No thread to run it: the task is dropped, and a command call it held answers itself.
  }
}

void QtShell::block_on(std::function<void()> task) {
  // Runs the task on the calling thread and returns when it has finished.
  task();
}

// --- Module services ---

void QtShell::set_launch_url_source(LaunchUrlSource source) {
  launch_urls_ = std::move(source);
}

void QtShell::add_page_script(std::string script) {
  page_scripts_.push_back(std::move(script));
}

std::expected<std::vector<std::string>, std::string> QtShell::current_deep_link_urls() {
  // Without a source there are no URLs, which is not an error.
  if (!launch_urls_) return std::vector<std::string>{};
  return launch_urls_();
}

std::expected<fs::path, std::string> app_data_folder(const std::string& identifier) {
  // Looked up once, at the first call, and kept for the whole process.
  static const fs::path data = standard_location(QStandardPaths::GenericDataLocation);
  if (data.empty()) return std::unexpected("no application data folder");
  return data / identifier;
}

std::expected<fs::path, std::string> QtShell::app_data_dir() {
  return app_data_folder(context_.settings.identifier);
}

std::expected<fs::path, std::string> QtShell::download_dir() {
  static const fs::path downloads = standard_location(QStandardPaths::DownloadLocation);
  if (downloads.empty()) return std::unexpected("no Downloads folder");
  return downloads;
}

Status QtShell::open_url_externally(std::string_view url, std::optional<std::string_view> with) {
  QUrl target = to_qurl(url);
  std::optional<QString> application;
  if (with) application = QString::fromUtf8(with->data(), static_cast<qsizetype>(with->size()));
  // With an application the URL goes to it as its one argument, fully encoded; otherwise the
  // desktop's handler for the URL opens it.
  auto opened = loop_->query<bool>([target, application] {
    if (application) {
      return QProcess::startDetached(*application, {target.toString(QUrl::FullyEncoded)});
    }
    return QDesktopServices::openUrl(target);
  });
  if (!opened) return std::unexpected(not_running());
  if (!*opened) return std::unexpected("could not open " + std::string(url));
  return {};
}

Status QtShell::reveal_item(const fs::path& path) {
  QString item = QString::fromStdString(path.string());
  auto opened = loop_->query<bool>([item] {
#if defined(__APPLE__)
    // On macOS, open -R shows the item selected in Finder.
    return QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), item});
#else
    return reveal_in_file_manager(item);
#endif
  });
  if (!opened) return std::unexpected(not_running());
  if (!*opened) return std::unexpected("could not reveal " + path.string());
  return {};
}

std::expected<std::unique_ptr<Updater>, std::string> QtShell::build_updater() {
  return build_qt_updater(context_);
}

// --- Downloads ---

void QtShell::handle_download(QWebEngineDownloadRequest* download) {
  // The engine asks again, with a new request, each time it resumes an interrupted download: the
  // download keeps the file it is written to, and the name held for it.
  if (auto known = downloads_.find(download->id()); known != downloads_.end()) {
    // The resumed request keeps the handler and the paths chosen for the first one.
    follow_download(download, known->second.request);
    return;
  }
  std::function<bool(DownloadEvent&)> handler;
  for (const auto& [label, window] : windows_) {
    // A download from a page of no known window has no handler and goes ahead under the engine's
    // suggested name.
    if (window && &window->web_page() == download->page()) handler = window->spec().on_download;
  }
  const QUrl source = download->url();
  // The parsed URL gives its normalized href; if parsing fails, Qt's own text form is used as is.
  std::optional<Url> parsed = parse_url(source.toString(QUrl::FullyEncoded).toStdString());
  const std::string url = parsed ? parsed->href() : source.toString().toStdString();

  DownloadEvent request;
  request.kind = DownloadEvent::Kind::requested;
  request.url = url;
  // The handler starts from the engine's suggested path and may change it; it may also set partial
  // and reservation, both read below.
  request.destination = fs::path(download->downloadDirectory().toStdString()) /
                        download->suggestedFileName().toStdString();
  // A handler that answers false cancels the download, with no finished event.
  if (handler && !handler(request)) {
    download->cancel();
    return;
  }
  // Never replace a file: whatever is at the destination when the download would start, a
  // dangling link included, stops it, unless it is the empty file the handler holds the name with.
  std::error_code error;
  // symlink_status rather than status, so a dangling link counts as something there; a failed
  // lookup gives a type other than not_found and so stops the download too.
  const bool nothing_there =
      fs::symlink_status(request.destination, error).type() == fs::file_type::not_found;
  // An empty file name, as for a destination ending in a separator, also stops it.
  if (request.destination.filename().empty() || !(nothing_there || request.reservation)) {
    download->cancel();
    if (handler) {
      // What the handler made for the download goes with it.
      DownloadEvent finished = std::move(request);
      finished.kind = DownloadEvent::Kind::finished;
      finished.success = false;
      handler(finished);
    }
    return;
  }
  // Recorded under the engine's id before it is followed, so a resume and the end report both find
  // it.
  downloads_[download->id()] = ActiveDownload{handler, request};
  follow_download(download, request);
}

void QtShell::follow_download(QWebEngineDownloadRequest* download, const DownloadEvent& request) {
  // The engine writes to the handler's private file when it made one; it is put in place when the
  // download has finished.
  const fs::path& written = request.partial ? *request.partial : request.destination;
  // With partial <dir>/x.part and destination <dir>/x, the engine writes x.part, and a success
  // reports x.part as the path.
  download->setDownloadDirectory(QString::fromStdString(written.parent_path().string()));
  download->setDownloadFileName(QString::fromStdString(written.filename().string()));
  // The end of the download, told once. Nothing here resumes a download the engine has given up
  // on, so an interruption that the engine does not resume itself is its end as much as a
  // cancel is.
  auto report_end = [this, download, id = download->id()] {
    const auto state = download->state();
    // Both signals call this, so it returns until the download has finished or been interrupted;
    // extract removes the entry, so a second call for the same end finds nothing.
    if (!download->isFinished() && state != QWebEngineDownloadRequest::DownloadInterrupted) return;
    auto ended = downloads_.extract(id);
    // A download without a handler is only removed from the table.
    if (ended.empty() || !ended.mapped().handler) return;
    ActiveDownload& active = ended.mapped();
    DownloadEvent finished = std::move(active.request);
    finished.kind = DownloadEvent::Kind::finished;
    // Only DownloadCompleted counts as success; a cancel or interruption reports false and no
    // path.
    finished.success = state == QWebEngineDownloadRequest::DownloadCompleted;
    if (finished.success)
      finished.path = finished.partial ? *finished.partial : finished.destination;
    active.handler(finished);
  };
  QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, report_end);
  QObject::connect(download, &QWebEngineDownloadRequest::stateChanged, download, report_end);
  // Accepted only once both connections exist, so no state change after it is missed.
  download->accept();
}

}  // namespace kivo
