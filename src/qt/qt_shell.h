#pragma once

// The application shell on Qt 6 Widgets and Qt WebEngine: windows with webviews addressed by
// label, the page bridge, the tray, the event bus and the asynchronous runtime, all behind the
// seam the core is written against.
//
// Threading: the Qt objects live on the GUI thread. Every seam operation may be called from any
// thread: off the GUI thread a window operation is posted and not waited for, and a query (a
// build, the primary monitor) waits for the GUI thread's answer. The tables that lookups read
// from other threads are kept behind a mutex.

#include <QPointer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "qt/main_loop.h"
#include "qt/modules/module.h"
#include "shell/command_table.h"
#include "shell/shell.h"
#include "shell/shell_builder.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;

namespace kivo {

class WebWindow;
class QtTray;

// What the shell builder hands the shell: the hooks the application registered.
struct ShellHooks {
  CommandTable commands;  // the application's own page commands
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
};

// The application's data folder for an identifier, as app_data_dir gives it; for what must find
// it before the shell is built.
std::expected<std::filesystem::path, std::string> app_data_folder(const std::string& identifier);

class QtShell : public Shell, public std::enable_shared_from_this<QtShell> {
 public:
  // On the GUI thread, with the application object in place.
  QtShell(AppContext context, ShellHooks hooks);
  ~QtShell() override;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  MainLoop& loop() { return *loop_; }

  // --- Shell ---
  const AppContext& context() const override { return context_; }
  Status build_window(WindowSpec spec) override;
  bool has_window(std::string_view label) const override;
  Status window_operation(std::string_view label, WindowOp op) override;
  bool wait_window_gone(std::string_view label, std::chrono::milliseconds timeout) override;
  std::optional<Monitor> primary_monitor() override;
  Status build_tray(TraySpec spec) override;
  bool has_tray(std::string_view id) const override;
  Status set_tray_icon(std::string_view id, std::optional<RgbaImage> icon) override;
  void listen_event(std::string event, EventListener listener) override;
  void exit_app(int code) override;
  void restart_app() override;
  void spawn_async_task(std::function<void()> task) override;
  void block_on(std::function<void()> task) override;
  std::expected<std::vector<std::string>, std::string> current_deep_link_urls() override;
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  std::expected<std::filesystem::path, std::string> download_dir() override;
  Status open_url_externally(std::string_view url, std::optional<std::string_view> with) override;
  Status reveal_item(const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<Updater>, std::string> build_updater() override;

  // --- For the builder ---
  // Builds the registered modules in order, then the table of page commands; an error ends the
  // start-up.
  Status start_modules(const std::vector<Plugin>& plugins);
  // Runs the setup hook once the loop runs, then the loop; returns its exit code.
  int run_event_loop();
  // After the loop: the modules stop, the windows, trays and the web profile go.
  void shut_down();
  bool restart_requested() const { return restart_requested_.load(); }

  // --- For the modules and the windows (GUI thread) ---
  // Delivers an event to every listener of `event`, on the GUI thread.
  void emit_event(const std::string& event, const std::string& payload);
  // Where the deep-link module answers current_deep_link_urls from.
  using LaunchUrlSource = std::function<std::expected<std::vector<std::string>, std::string>()>;
  void set_launch_url_source(LaunchUrlSource source);
  // A script the shell adds to every page (main frame, at document creation, main world).
  void add_page_script(std::string script);
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }
  QWebEngineProfile* profile() const { return profile_; }
  // The window of a label, or null (GUI thread).
  WebWindow* find_window(std::string_view label) const;

  // The page commands, by full name: the application's own and, once the modules are built,
  // theirs (app/page_commands.h). Only read, by the bridge (shell/page_call.h).
  const CommandTable& commands() const { return commands_; }
  // A window event: the application's hook first, then the modules.
  void deliver_window_event(const std::string& label, WindowEvent& event);
  // The window's page shows a new document; what the one before left behind goes.
  void document_started(const std::string& label, DocumentId document);
  // Opens a page that a new-window request allowed, in a plain window of its own.
  void open_requested_window(WebWindow& opener, QWebEngineNewWindowRequest& request);
  // Drops a window from the table and deletes it; no close request.
  void remove_window(const std::string& label);

 private:
  Status build_window_here(WindowSpec spec, bool opened_by_page, WebWindow** built = nullptr);
  // Starts the pages that waited for the main page's first load.
  void start_waiting_pages();
  Status apply_window_op(const std::string& label, const WindowOp& op);
  Status build_tray_here(TraySpec spec);
  Status set_tray_icon_here(const std::string& id, std::optional<RgbaImage> icon);
  void handle_download(QWebEngineDownloadRequest* download);
  // Points the download at the file it is written to, lets it start and tells its end once.
  void follow_download(QWebEngineDownloadRequest* download, const DownloadEvent& request);

  AppContext context_;
  ShellHooks hooks_;
  std::unique_ptr<MainLoop> loop_;
  QWebEngineProfile* profile_ = nullptr;
  std::vector<std::unique_ptr<ShellModule>> modules_;
  CommandTable commands_;  // after the modules: its handlers may refer to them
  std::vector<std::string> page_scripts_;
  LaunchUrlSource launch_urls_;

  // GUI thread only.
  std::map<std::string, QPointer<WebWindow>, std::less<>> windows_;
  std::map<std::string, QtTray*, std::less<>> trays_;
  unsigned next_page_window_ = 1;
  // At start the main page is the one the user waits for: while it loads for the first time,
  // windows built hidden wait with their own pages until it has loaded, so that it has the
  // machine to itself.
  static constexpr std::chrono::milliseconds WAITING_PAGES_LIMIT{5000};
  bool main_page_built_ = false;
  bool main_page_loading_ = false;
  std::vector<QPointer<WebWindow>> waiting_pages_;
  // The downloads under way, by the engine's id: where each goes and whom to tell when it ends.
  struct ActiveDownload {
    std::function<bool(DownloadEvent&)> handler;
    DownloadEvent request;  // as the handler left it; handed back when the download ends
  };
  std::map<uint32_t, ActiveDownload> downloads_;

  // Read from any thread.
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> window_labels_;
  std::set<std::string, std::less<>> tray_ids_;

  std::mutex listeners_mutex_;
  std::vector<std::pair<std::string, EventListener>> listeners_;

  std::atomic<bool> restart_requested_{false};
};

}  // namespace kivo
