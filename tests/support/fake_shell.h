#pragma once

// A shell for unit tests: it keeps windows, a tray and event listeners in memory, records every
// operation in order with the thread it came from, and lets a test fire every event the real
// shell would deliver.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "shell/command_table.h"
#include "shell/shell.h"
#include "shell/shell_builder.h"

namespace kivo::testing {

struct LogEntry {
  std::string op;  // e.g. "show main", "eval main <script>", "build_window callpop"
  std::thread::id thread;
};

struct FakeWindow {
  WindowSpec spec;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool ignore_cursor_events = false;
  bool always_on_top = false;
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
  std::optional<RgbaImage> icon;
  // The document the page shows; scripts aimed at another one are dropped, as the real shell does.
  DocumentId document = 1;
  std::vector<std::string> scripts;
};

// Every answer a call received, in order; a correct call has exactly one.
struct ReplyLog {
  mutable std::mutex mutex;
  std::vector<CommandCall::Reply> replies;

  size_t count() const;
  std::optional<CommandCall::Reply> first() const;
};

class FakeShell : public Shell, public std::enable_shared_from_this<FakeShell> {
 public:
  explicit FakeShell(AppContext context);
  // The handlers a shell keeps hold application handles, as in the real shell, which makes a
  // cycle. The pointer these return drops the handlers when the test lets go of it, so the shell
  // is freed.
  static std::shared_ptr<FakeShell> create();  // with the application's real context
  static std::shared_ptr<FakeShell> create(AppContext context);

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // --- Shell ---
  const AppContext& context() const override { return context_; }
  Status build_window(WindowSpec spec) override;
  bool has_window(std::string_view label) const override;
  bool wait_window_gone(std::string_view label, std::chrono::milliseconds timeout) override;
  Status window_operation(std::string_view label, WindowOp op) override;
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

  // --- What a test sets up ---
  void set_monitor(std::optional<Monitor> monitor);
  void set_launch_urls(std::expected<std::vector<std::string>, std::string> urls);
  void set_app_data_dir(std::filesystem::path dir);
  void set_download_dir(std::filesystem::path dir);
  // build_updater() asks this; without one it fails.
  using UpdaterFactory = std::function<std::expected<std::unique_ptr<Updater>, std::string>()>;
  void set_updater_factory(UpdaterFactory factory);
  void fail_window_builds(std::string label, std::string error);  // builds of `label` fail
  // Destroyed windows keep their label until a wait_window_gone for it, as in a shell whose main
  // loop has not caught up with a posted destroy yet.
  void defer_destroys(bool defer);
  void fail_tray_build(std::string error);
  void set_window_event_hook(WindowEventHook hook);
  // The page commands that calls reach once the grants let them through; none at first.
  void set_commands(CommandTable commands);
  // Called with each window operation's log entry once it is recorded, on the calling thread and
  // before the operation applies; no lock of the fake shell is held.
  void set_window_operation_hook(std::function<void(const std::string& op)> hook);
  // A window as if some earlier code had built it.
  void add_window(const std::string& label, bool visible = false);

  // --- What a test fires ---
  // A close request as the user's close button sends it; true when the hook prevented it.
  bool fire_close_request(const std::string& label);
  void fire_focus_change(const std::string& label, bool focused);
  void fire_title_change(const std::string& label, const std::string& title);
  void emit_event(const std::string& event, const std::string& payload);
  void fire_tray_menu(const std::string& id);
  void fire_tray_icon(TrayIconEvent event);
  // The window's page loads a new document; returns its id.
  DocumentId fire_new_document(const std::string& label);
  // A page's call, answered as the real shell answers it (shell/page_call.h): against the grants
  // of the shell's context, then the commands set above.
  std::shared_ptr<ReplyLog> invoke(std::string command, nlohmann::json args,
                                   std::string window_label = "main",
                                   std::string page_url = "https://kivoapp.example/app");
  // The same with the arguments' JSON text as the page sent it.
  std::shared_ptr<ReplyLog> invoke_text(std::string command, std::string args,
                                        std::string window_label = "main",
                                        std::string page_url = "https://kivoapp.example/app");

  // Async tasks wait in a queue until the test runs them.
  size_t pending_tasks() const;
  void run_pending_tasks();              // one after another, on the calling thread
  void run_pending_tasks_in_parallel();  // each on its own thread, then joined

  // --- What a test inspects ---
  void note(std::string marker) { record(std::move(marker)); }  // a test's own entry in the log
  std::vector<LogEntry> log() const;
  std::vector<std::string> ops() const;
  void clear_log();
  std::optional<FakeWindow> window(const std::string& label) const;
  std::vector<std::string> window_labels() const;  // in build order
  std::optional<TraySpec> tray(const std::string& id) const;
  std::optional<RgbaImage> tray_icon(const std::string& id) const;
  std::vector<std::string> listened_events() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::filesystem::path> revealed_items() const;
  std::optional<int> exit_code() const;
  int restarts() const;

 private:
  void record(std::string op);
  void release_handlers();
  Status apply(const std::string& label, const WindowOp& op);

  AppContext context_;
  mutable std::recursive_mutex mutex_;
  std::vector<LogEntry> log_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<std::string> build_order_;
  std::map<std::string, std::string> failing_builds_;
  bool defer_destroys_ = false;
  std::set<std::string, std::less<>> pending_destroys_;
  std::map<std::string, TraySpec, std::less<>> trays_;
  std::map<std::string, std::optional<RgbaImage>, std::less<>> tray_icons_;
  std::optional<std::string> tray_failure_;
  std::vector<std::pair<std::string, EventListener>> listeners_;
  std::optional<Monitor> monitor_;
  std::expected<std::vector<std::string>, std::string> launch_urls_ = std::vector<std::string>{};
  std::optional<std::filesystem::path> app_data_dir_;
  std::optional<std::filesystem::path> download_dir_;
  std::vector<std::string> opened_urls_;
  std::vector<std::filesystem::path> revealed_;
  std::vector<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
  UpdaterFactory updater_factory_;
  WindowEventHook window_event_hook_;
  std::shared_ptr<const CommandTable> commands_ = std::make_shared<CommandTable>();
  std::function<void(const std::string&)> window_operation_hook_;
};

// Records what the application registers, in order, and hands a FakeShell the hooks.
class FakeShellBuilder : public ShellBuilder {
 public:
  void set_invoke_handler(CommandTable commands) override;
  void add_plugin(Plugin plugin) override;
  void set_setup_hook(SetupHook hook) override;
  void set_window_event_hook(WindowEventHook hook) override;
  std::expected<AppHandle, std::string> build(AppContext context) override;
  int run(const AppHandle& app) override;  // runs the setup hook, then returns 0

  std::vector<std::string> registrations;  // "invoke_handler", "plugin:single-instance", ...
  std::vector<Plugin> plugins;
  CommandTable commands;
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  std::optional<std::string> build_error;  // makes build() fail
  std::optional<AppContext> built_context;
  std::shared_ptr<FakeShell> shell;
  bool run_setup = false;                         // run() calls the setup hook when set
  std::function<void(FakeShell&)> prepare_shell;  // called on the new shell inside build()
};

// Puts every process-wide static back to its initial value.
void reset_process_statics();

}  // namespace kivo::testing
