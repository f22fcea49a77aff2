#include "support/fake_shell.h"

#include <algorithm>
#include <sstream>

#include "app/page_commands.h"
#include "overlay/game_state.h"
#include "overlay/overlay_regions.h"
#include "shell/page_call.h"
#include "signals/title_signals.h"

namespace kivo::testing {
namespace {

// Joins its arguments as text.
template <class... Parts>
std::string cat(const Parts&... parts) {
  // A fold expression streams each part in turn, so numbers are formatted by the stream. For
  // example, cat("set_size ", "main", " ", 800, "x", 600) gives "set_size main 800x600".
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// Builds the log line that tests compare against for one window operation. One `if constexpr`
// branch is chosen for each alternative of the `WindowOp` variant.
std::string describe(const std::string& label, const WindowOp& op) {
  using namespace window_op;
  return std::visit(
      [&](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, Show>) return "show " + label;
        if constexpr (std::is_same_v<T, Hide>) return "hide " + label;
        if constexpr (std::is_same_v<T, Focus>) return "focus " + label;
        if constexpr (std::is_same_v<T, Unminimize>) return "unminimize " + label;
        if constexpr (std::is_same_v<T, Close>) return "close " + label;
        if constexpr (std::is_same_v<T, Destroy>) return "destroy " + label;
        if constexpr (std::is_same_v<T, SetIgnoreCursorEvents>) {
          return "ignore_cursor_events " + label + (o.ignore ? " true" : " false");
        }
        if constexpr (std::is_same_v<T, SetAlwaysOnTop>) {
          return "always_on_top " + label + (o.on_top ? " true" : " false");
        }
        if constexpr (std::is_same_v<T, SetSize>) {
          return cat("set_size ", label, " ", o.size.width, "x", o.size.height);
        }
        if constexpr (std::is_same_v<T, SetPosition>) {
          return cat("set_position ", label, " ", o.position.x, ",", o.position.y);
        }
        if constexpr (std::is_same_v<T, SetIcon>) {
          return cat("set_icon ", label, " ", o.icon.width, "x", o.icon.height);
        }
        if constexpr (std::is_same_v<T, EvalScript>) {
          // A script aimed at a document carries it after "#". For example, document 2 of "main"
          // with script "x()" logs as "eval main#2 x()".
          if (o.document) return cat("eval ", label, "#", *o.document, " ", o.script);
          return "eval " + label + " " + o.script;
        }
      },
      op);
}

}  // namespace

// Replies may be pushed from other threads by reply callbacks, so reading the size takes the log's
// mutex.
size_t ReplyLog::count() const {
  std::lock_guard lock(mutex);
  return replies.size();
}

// Returns a copy of the earliest reply and ignores any later ones. An empty log gives nullopt.
std::optional<CommandCall::Reply> ReplyLog::first() const {
  std::lock_guard lock(mutex);
  if (replies.empty()) return std::nullopt;
  return replies.front();
}

FakeShell::FakeShell(AppContext context) : context_(std::move(context)) {}

std::shared_ptr<FakeShell> FakeShell::create() {
  return create(build_app_context());
}

// The aliasing constructor gives a pointer to the `FakeShell` that shares ownership of the
// `Owner`. When the last copy goes away, `~Owner` clears the shell's handlers first. The shell
// itself is destroyed afterwards, when the `Owner`'s member is destroyed.
std::shared_ptr<FakeShell> FakeShell::create(AppContext context) {
  struct Owner {
    std::shared_ptr<FakeShell> shell;
    ~Owner() { shell->release_handlers(); }
  };
  auto owner = std::make_shared<Owner>(Owner{std::make_shared<FakeShell>(std::move(context))});
  FakeShell* shell = owner->shell.get();
  return std::shared_ptr<FakeShell>(std::move(owner), shell);
}

void FakeShell::release_handlers() {
  // The containers are swapped into these locals under the lock. They are destroyed at the end of
  // the function, after the lock has been released, so a handler's destructor that reaches back
  // into the shell does not run under `mutex_`.
  decltype(windows_) windows;
  decltype(trays_) trays;
  decltype(listeners_) listeners;
  decltype(tasks_) tasks;
  WindowEventHook window_event_hook;
  std::shared_ptr<const CommandTable> commands;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
    trays.swap(trays_);
    listeners.swap(listeners_);
    tasks.swap(tasks_);
    window_event_hook.swap(window_event_hook_);
    commands.swap(commands_);
  }
}

// Storing the thread id lets tests check which thread did an operation, for example inline work
// from `block_on` versus a task run by `run_pending_tasks_in_parallel`.
void FakeShell::record(std::string op) {
  std::lock_guard lock(mutex_);
  log_.push_back({std::move(op), std::this_thread::get_id()});
}

Status FakeShell::build_window(WindowSpec spec) {
  std::lock_guard lock(mutex_);
  // The attempt is logged before the failure checks, so failed builds also appear in `ops()`. An
  // injected failure for a label wins over the duplicate check.
  record("build_window " + spec.label);
  if (auto failing = failing_builds_.find(spec.label); failing != failing_builds_.end()) {
    return std::unexpected(failing->second);
  }
  if (windows_.contains(spec.label)) {
    return std::unexpected("a window with label `" + spec.label + "` already exists");
  }
  FakeWindow window;
  window.visible = spec.visible;
  // A window counts as focused only when it is built visible as well.
  window.focused = spec.visible && spec.focused;
  window.always_on_top = spec.always_on_top;
  std::string label = spec.label;
  window.spec = std::move(spec);
  windows_.emplace(label, std::move(window));
  build_order_.push_back(label);
  return {};
}

bool FakeShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

// The timeout is ignored. A destroy deferred by `defer_destroys` completes here, so this returns
// true for such a window. Otherwise it returns true only if the window is already gone.
bool FakeShell::wait_window_gone(std::string_view label, std::chrono::milliseconds /*timeout*/) {
  std::lock_guard lock(mutex_);
  record("wait_window_gone " + std::string(label));
  if (auto pending = pending_destroys_.find(label); pending != pending_destroys_.end()) {
    windows_.erase(*pending);
    pending_destroys_.erase(pending);
  }
  return windows_.find(label) == windows_.end();
}

// The operation is logged, and the hook is called, before the label is checked. An operation on a
// missing window therefore still shows in the log and reaches the hook, and then fails in `apply`.
Status FakeShell::window_operation(std::string_view label, WindowOp op) {
  std::string name(label);
  std::string entry = describe(name, op);
  record(entry);
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied out under the lock and run without it, so the hook may call the shell.
    hook = window_operation_hook_;
  }
  if (hook) hook(entry);
  return apply(name, op);
}

Status FakeShell::apply(const std::string& label, const WindowOp& op) {
  using namespace window_op;
  std::unique_lock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  FakeWindow& w = it->second;
  // The lock is released while the close hook runs, so the hook may call the shell. Afterwards the
  // window is erased by label rather than through `it`, because the hook may have changed
  // `windows_`. A hook that prevents the close keeps the window.
  if (std::holds_alternative<Close>(op)) {
    // A close request goes through the window-event hook, which may keep the window.
    WindowEventHook hook = window_event_hook_;
    lock.unlock();
    WindowEvent event(WindowEvent::Kind::close_requested);
    if (hook) hook(Window(handle(), label), event);
    lock.lock();
    if (!event.close_prevented()) windows_.erase(label);
    return {};
  }
  if (std::holds_alternative<Destroy>(op)) {
    // While destroys are deferred, the window stays listed until `wait_window_gone` is called for
    // its label.
    if (defer_destroys_) {
      pending_destroys_.insert(label);
    } else {
      windows_.erase(it);
    }
    return {};
  }
  if (std::holds_alternative<Show>(op)) w.visible = true;
  if (std::holds_alternative<Hide>(op)) w.visible = false;
  if (std::holds_alternative<Focus>(op)) w.focused = true;
  if (std::holds_alternative<Unminimize>(op)) w.minimized = false;
  if (auto* o = std::get_if<SetIgnoreCursorEvents>(&op)) w.ignore_cursor_events = o->ignore;
  if (auto* o = std::get_if<SetAlwaysOnTop>(&op)) w.always_on_top = o->on_top;
  if (auto* o = std::get_if<SetSize>(&op)) w.size = o->size;
  if (auto* o = std::get_if<SetPosition>(&op)) w.position = o->position;
  if (auto* o = std::get_if<SetIcon>(&op)) w.icon = o->icon;
  // A script aimed at a document is stored only if that document is the window's current one. For
  // example, after two `fire_new_document` calls the window's document is 2: a script for document
  // 1 is logged but dropped, while one with no document is always kept.
  if (auto* o = std::get_if<EvalScript>(&op); o && (!o->document || *o->document == w.document)) {
    w.scripts.push_back(o->script);
  }
  return {};
}

std::optional<Monitor> FakeShell::primary_monitor() {
  record("primary_monitor");
  std::lock_guard lock(mutex_);
  return monitor_;
}

Status FakeShell::build_tray(TraySpec spec) {
  std::lock_guard lock(mutex_);
  record("build_tray " + spec.id);
  // Once `fail_tray_build` has been called, every later tray build fails, though each attempt is
  // still logged. A repeated id replaces both the spec and the icon.
  if (tray_failure_) return std::unexpected(*tray_failure_);
  tray_icons_[spec.id] = spec.icon;
  std::string id = spec.id;
  trays_.insert_or_assign(id, std::move(spec));
  return {};
}

bool FakeShell::has_tray(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return trays_.find(id) != trays_.end();
}

Status FakeShell::set_tray_icon(std::string_view id, std::optional<RgbaImage> icon) {
  std::lock_guard lock(mutex_);
  record(icon ? cat("set_tray_icon ", id, " ", icon->width, "x", icon->height)
              : cat("set_tray_icon ", id, " none"));
  // The lookup uses `tray_icons_`, which `build_tray` fills. Passing nullopt clears the icon.
  auto it = tray_icons_.find(id);
  if (it == tray_icons_.end()) return std::unexpected("tray not found: " + std::string(id));
  it->second = std::move(icon);
  return {};
}

void FakeShell::listen_event(std::string event, EventListener listener) {
  std::lock_guard lock(mutex_);
  record("listen " + event);
  listeners_.emplace_back(std::move(event), std::move(listener));
}

void FakeShell::exit_app(int code) {
  std::lock_guard lock(mutex_);
  record(cat("exit ", code));
  exit_code_ = code;
}

void FakeShell::restart_app() {
  std::lock_guard lock(mutex_);
  record("restart");
  ++restarts_;
}

void FakeShell::spawn_async_task(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  record("spawn_async_task");
  tasks_.push_back(std::move(task));
}

// The task runs inline on the caller's thread, and no lock is held while it runs.
void FakeShell::block_on(std::function<void()> task) {
  record("block_on");
  task();
}

std::expected<std::vector<std::string>, std::string> FakeShell::current_deep_link_urls() {
  std::lock_guard lock(mutex_);
  record("current_deep_link_urls");
  // This may be an error set by `set_launch_urls`, which is returned as it is.
  return launch_urls_;
}

std::expected<std::filesystem::path, std::string> FakeShell::app_data_dir() {
  std::lock_guard lock(mutex_);
  record("app_data_dir");
  if (!app_data_dir_) return std::unexpected("no application data folder");
  return *app_data_dir_;
}

std::expected<std::filesystem::path, std::string> FakeShell::download_dir() {
  std::lock_guard lock(mutex_);
  record("download_dir");
  if (!download_dir_) return std::unexpected("no Downloads folder");
  return *download_dir_;
}

Status FakeShell::open_url_externally(std::string_view url, std::optional<std::string_view> with) {
  std::lock_guard lock(mutex_);
  record("open_url_externally " + std::string(url) +
         (with ? " with " + std::string(*with) : std::string()));
  opened_urls_.emplace_back(url);
  return {};
}

std::expected<std::unique_ptr<Updater>, std::string> FakeShell::build_updater() {
  UpdaterFactory factory;
  {
    std::lock_guard lock(mutex_);
    record("build_updater");
    // The factory is copied under the lock and called outside it, so each call builds a new
    // updater.
    factory = updater_factory_;
  }
  if (!factory) return std::unexpected("no updater");
  return factory();
}

void FakeShell::set_updater_factory(UpdaterFactory factory) {
  std::lock_guard lock(mutex_);
  updater_factory_ = std::move(factory);
}

Status FakeShell::reveal_item(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  record("reveal_item " + path.string());
  revealed_.push_back(path);
  return {};
}

void FakeShell::set_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

void FakeShell::set_launch_urls(std::expected<std::vector<std::string>, std::string> urls) {
  std::lock_guard lock(mutex_);
  launch_urls_ = std::move(urls);
}

void FakeShell::set_app_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  app_data_dir_ = std::move(dir);
}

void FakeShell::set_download_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  download_dir_ = std::move(dir);
}

void FakeShell::fail_window_builds(std::string label, std::string error) {
  std::lock_guard lock(mutex_);
  failing_builds_[std::move(label)] = std::move(error);
}

void FakeShell::defer_destroys(bool defer) {
  std::lock_guard lock(mutex_);
  defer_destroys_ = defer;
}

void FakeShell::fail_tray_build(std::string error) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(error);
}

void FakeShell::set_window_operation_hook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  window_operation_hook_ = std::move(hook);
}

void FakeShell::set_window_event_hook(WindowEventHook hook) {
  std::lock_guard lock(mutex_);
  window_event_hook_ = std::move(hook);
}

void FakeShell::set_commands(CommandTable commands) {
  // The table is built before the lock is taken. It is held as a pointer to const, so
  // `invoke_text` can keep a snapshot while a later `set_commands` replaces the table.
  auto table = std::make_shared<const CommandTable>(std::move(commands));
  std::lock_guard lock(mutex_);
  commands_ = std::move(table);
}

// Unlike `build_window`, this adds no log entry, has no failure checks and replaces any window
// with the same label. The label may then appear twice in `build_order_`; `window_labels` removes
// the repeat.
void FakeShell::add_window(const std::string& label, bool visible) {
  std::lock_guard lock(mutex_);
  FakeWindow window;
  window.spec.label = label;
  window.visible = visible;
  windows_.insert_or_assign(label, std::move(window));
  build_order_.push_back(label);
}

// This follows the same path as a `Close` operation but is not logged. It returns true when the
// hook kept the window.
bool FakeShell::fire_close_request(const std::string& label) {
  WindowEventHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = window_event_hook_;
  }
  WindowEvent event(WindowEvent::Kind::close_requested);
  if (hook) hook(Window(handle(), label), event);
  if (!event.close_prevented()) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }
  return event.close_prevented();
}

void FakeShell::fire_focus_change(const std::string& label, bool focused) {
  WindowEventHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = window_event_hook_;
  }
  WindowEvent event(WindowEvent::Kind::focus_changed, focused);
  if (hook) hook(Window(handle(), label), event);
}

// The handler comes from the window's spec. For an unknown label nothing happens.
void FakeShell::fire_title_change(const std::string& label, const std::string& title) {
  std::function<void(const Window&, const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    handler = it->second.spec.on_title_changed;
  }
  if (handler) handler(Window(handle(), label), title);
}

void FakeShell::emit_event(const std::string& event, const std::string& payload) {
  // Only the listeners registered when the event fires are called. A listener added by one of them
  // waits for the next event.
  std::vector<EventListener> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, listener] : listeners_) {
      if (name == event) matching.push_back(listener);
    }
  }
  for (const auto& listener : matching) listener(payload);
}

// Every tray's menu handler gets the event, because the given id names the menu item, not a tray.
void FakeShell::fire_tray_menu(const std::string& id) {
  std::vector<std::function<void(const AppHandle&, const MenuEvent&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [tray_id, spec] : trays_) handlers.push_back(spec.on_menu_event);
  }
  for (const auto& handler : handlers) {
    if (handler) handler(handle(), MenuEvent{id});
  }
}

void FakeShell::fire_tray_icon(TrayIconEvent event) {
  std::vector<std::pair<std::string, std::function<void(const Tray&, const TrayIconEvent&)>>>
      handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [tray_id, spec] : trays_) handlers.emplace_back(tray_id, spec.on_icon_event);
  }
  for (const auto& [tray_id, handler] : handlers) {
    if (handler) handler(Tray(handle(), tray_id), event);
  }
}

// Each call moves the window to a new document and returns its id: the first call gives 1. For an
// unknown label it returns 0 and changes nothing.
DocumentId FakeShell::fire_new_document(const std::string& label) {
  std::lock_guard lock(mutex_);
  record("new_document " + label);
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : ++it->second.document;
}

std::shared_ptr<ReplyLog> FakeShell::invoke(std::string command, nlohmann::json args,
                                            std::string window_label, std::string page_url) {
  // The replace error handler turns invalid UTF-8 in the arguments into U+FFFD instead of
  // throwing, so any JSON value can be sent.
  return invoke_text(std::move(command),
                     args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                     std::move(window_label), std::move(page_url));
}

std::shared_ptr<ReplyLog> FakeShell::invoke_text(std::string command, std::string args,
                                                 std::string window_label, std::string page_url) {
  auto replies = std::make_shared<ReplyLog>();
  std::shared_ptr<const CommandTable> commands;
  {
    std::lock_guard lock(mutex_);
    commands = commands_;
  }
  // If no commands were ever set, an empty table is used, so any command gets the dispatcher's
  // answer for an unknown command.
  if (!commands) commands = std::make_shared<const CommandTable>();
  answer_page_call(handle(), *commands,
                   PageCallRequest{.command = std::move(command),
                                   .window_label = std::move(window_label),
                                   .page_url = std::move(page_url),
                                   .document = 0,
                                   .args = [&args]() -> std::expected<std::string, std::string> {
                                     // The argument text is moved out the first time it is
                                     // requested. The lambda captures `args` by reference, so it
                                     // can only be used during `answer_page_call`.
                                     return std::move(args);
                                   }},
                   [replies](CommandCall::Reply reply) {
                     std::lock_guard lock(replies->mutex);
                     replies->replies.push_back(std::move(reply));
                   });
  return replies;
}

size_t FakeShell::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// Tasks are taken one at a time and run in first-in, first-out order, with the lock released while
// each runs. Tasks spawned by a running task therefore also run before this returns.
void FakeShell::run_pending_tasks() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
    }
    task();
  }
}

// Only the tasks queued when this is called run, each on its own thread, and all are joined before
// it returns. Tasks they spawn stay queued.
void FakeShell::run_pending_tasks_in_parallel() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  std::vector<std::thread> threads;
  for (auto& task : tasks) threads.emplace_back(std::move(task));
  for (auto& thread : threads) thread.join();
}

std::vector<LogEntry> FakeShell::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> FakeShell::ops() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : log_) result.push_back(entry.op);
  return result;
}

void FakeShell::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::optional<FakeWindow> FakeShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  // Labels come in build order. Windows that have closed and repeated labels are skipped.
  for (const auto& label : build_order_) {
    if (windows_.contains(label) &&
        std::find(labels.begin(), labels.end(), label) == labels.end()) {
      labels.push_back(label);
    }
  }
  return labels;
}

std::optional<TraySpec> FakeShell::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

std::optional<RgbaImage> FakeShell::tray_icon(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = tray_icons_.find(id);
  if (it == tray_icons_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeShell::listened_events() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, listener] : listeners_) names.push_back(name);
  return names;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<std::filesystem::path> FakeShell::revealed_items() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

int FakeShell::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

// --- FakeShellBuilder ---

void FakeShellBuilder::set_invoke_handler(CommandTable table) {
  registrations.push_back("invoke_handler");
  commands = std::move(table);
}

void FakeShellBuilder::add_plugin(Plugin plugin) {
  // The name is picked by `plugin.index()`, so this list follows the order of the `Plugin`
  // variant's alternatives, one name for each.
  static constexpr const char* NAMES[] = {"single-instance", "deep-link", "window-state",
                                          "opener",          "updater",   "notification"};
  registrations.push_back(std::string("plugin:") + NAMES[plugin.index()]);
  plugins.push_back(std::move(plugin));
}

void FakeShellBuilder::set_setup_hook(SetupHook hook) {
  registrations.push_back("setup_hook");
  setup_hook = std::move(hook);
}

void FakeShellBuilder::set_window_event_hook(WindowEventHook hook) {
  registrations.push_back("window_event_hook");
  window_event_hook = std::move(hook);
}

std::expected<AppHandle, std::string> FakeShellBuilder::build(AppContext context) {
  registrations.push_back("build");
  // An injected build error fails before any shell is made, so `shell` and `built_context` keep
  // their earlier values.
  if (build_error) return std::unexpected(*build_error);
  built_context = context;
  shell = FakeShell::create(std::move(context));
  shell->set_window_event_hook(window_event_hook);
  // The modules' commands that need nothing from a shell; this one lends them nothing.
  shell->set_commands(page_commands(commands, {}));
  // `prepare_shell` runs after the hook and the commands are in place, so it can change either of
  // them.
  if (prepare_shell) prepare_shell(*shell);
  return shell->handle();
}

int FakeShellBuilder::run(const AppHandle& app) {
  registrations.push_back("run");
  // The setup hook runs only when `run_setup` is set. Its error goes to `fail_setup`, and `run`
  // still returns 0.
  if (run_setup && setup_hook) {
    if (auto result = setup_hook(app); !result) fail_setup(result.error());
  }
  return 0;
}

// These values are global to the process and shared by every test in it. Resetting them keeps one
// test's game, overlay, call and tray state out of the next test.
void reset_process_statics() {
  GAME_RUNNING.store(false);
  CURRENT_GAME_PIDS.store({});
  CURRENT_GAME_NAME.store({});
  OVERLAY_FLAG_A.lower();
  OVERLAY_FLAG_B.lower();
  GAME_WINDOW_RECT.store(std::nullopt);
  LAST_OVERLAY_GAME.store(std::nullopt);
  IN_CALL.store(false);
  TRAY_SIGNAL_STATE.store({});
  OVERLAY_REGIONS.store({});
}

}  // namespace kivo::testing
