#pragma once

// The seam between the client's own logic and the platform. The core talks only to these types;
// the Qt shell (src/qt/) implements them for real and tests/support/ fakes them.
//
// Threading: every operation may be called from any thread. Off the main thread a window
// operation is posted to the main loop and not waited for; only queries (the primary monitor,
// building a window, the window table) wait for an answer. The core never assumes a posted
// operation has happened when the call returns.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "base/status.h"
#include "shell/command_call.h"
#include "shell/updater.h"
#include "shell/window_spec.h"

namespace kivo {

struct AppContext;
class Shell;

// One operation on a window addressed by label. A single type for all of them gives the shell
// one posting path to the main loop.
namespace window_op {
struct Show {};
struct Hide {};
struct Focus {};
struct Unminimize {};
struct Close {};    // a close request: it goes through the window-event hook and can be prevented
struct Destroy {};  // removes the window at once, without a close request
struct SetIgnoreCursorEvents {
  bool ignore;
};
struct SetAlwaysOnTop {
  bool on_top;
};
struct SetSize {
  PhysicalSize size;
};
struct SetPosition {
  PhysicalPosition position;
};
struct SetIcon {
  RgbaImage icon;
};
// A script for the window's page; its result is never read. A page that is still loading gets it
// once it has been parsed and its own scripts have run (not only after its last image), and a
// page that is navigating away gets it in the next document. With a document named, it runs only
// in that document and is dropped once the window shows another.
struct EvalScript {
  std::string script;
  std::optional<DocumentId> document = std::nullopt;
};
}  // namespace window_op

using WindowOp =
    std::variant<window_op::Show, window_op::Hide, window_op::Focus, window_op::Unminimize,
                 window_op::Close, window_op::Destroy, window_op::SetIgnoreCursorEvents,
                 window_op::SetAlwaysOnTop, window_op::SetSize, window_op::SetPosition,
                 window_op::SetIcon, window_op::EvalScript>;

// Tray types.
struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct MenuEvent {
  std::string id;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

class AppHandle;
class Tray;

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  std::vector<MenuItemSpec> menu;
  bool show_menu_on_left_click = true;
  bool icon_as_template = false;
  std::function<void(const AppHandle&, const MenuEvent&)> on_menu_event;
  std::function<void(const Tray&, const TrayIconEvent&)> on_icon_event;
};

// A window event as the window-event hook sees it.
class WindowEvent {
 public:
  enum class Kind {
    close_requested,
    focus_changed,
    resized,
    moved,
    destroyed,
    scale_factor_changed,
    drag_drop,
    theme_changed,
  };

  explicit WindowEvent(Kind kind, bool focused = false) : kind_(kind), focused_(focused) {}

  Kind kind() const { return kind_; }
  bool focused() const { return focused_; }  // focus_changed: gained or lost

  // close_requested: keeps the window; the shell reads it after the hook returns.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool focused_;
  bool close_prevented_ = false;
};

using EventListener = std::function<void(const std::string& payload)>;

// The abstract application: the one thing the core calls into.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual const AppContext& context() const = 0;

  // Windows. build_window waits for the main loop's answer and fails when the label is taken.
  virtual Status build_window(WindowSpec spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // A query for worker threads: waits until the shell holds no window under the label (a destroy
  // posted earlier has been carried out), at most `timeout`; true when the label is free. This
  // default watches the window table; a shell may answer from its main loop instead.
  virtual bool wait_window_gone(std::string_view label, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (has_window(label)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  virtual Status window_operation(std::string_view label, WindowOp op) = 0;
  // A query: waits for the main loop's answer. None when the platform reports no monitor.
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Tray.
  virtual Status build_tray(TraySpec spec) = 0;
  virtual bool has_tray(std::string_view id) const = 0;
  virtual Status set_tray_icon(std::string_view id, std::optional<RgbaImage> icon) = 0;

  // Event bus: the listener runs on the main thread with each event's JSON payload.
  virtual void listen_event(std::string event, EventListener listener) = 0;

  // Lifecycle.
  virtual void exit_app(int code) = 0;
  virtual void restart_app() = 0;

  // Asynchronous runtime: spawn a detached task on a worker, or run one on the calling thread to
  // its end.
  virtual void spawn_async_task(std::function<void()> task) = 0;
  virtual void block_on(std::function<void()> task) = 0;

  // Module services.
  virtual std::expected<std::vector<std::string>, std::string> current_deep_link_urls() = 0;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
  virtual std::expected<std::filesystem::path, std::string> download_dir() = 0;
  // Opens the URL with the system's default application for its scheme (or the named one).
  virtual Status open_url_externally(std::string_view url,
                                     std::optional<std::string_view> with = std::nullopt) = 0;
  virtual Status reveal_item(const std::filesystem::path& path) = 0;
  // The self-updater module: a fresh updater for the running application, built from the
  // "updater" module settings (endpoint and public key).
  virtual std::expected<std::unique_ptr<Updater>, std::string> build_updater() = 0;
};

class Window;

// The application handle: cheap to copy, shared by every thread and handler that needs the app.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Shell& shell() const { return *shell_; }
  const AppContext& context() const { return shell_->context(); }

  std::optional<Window> get_window_by_label(std::string_view label) const;
  std::expected<Window, std::string> build_window(WindowSpec spec) const;
  std::optional<Tray> get_tray_by_id(std::string_view id) const;

 private:
  std::shared_ptr<Shell> shell_;
};

// A window addressed by its label. Operations on a window that is gone fail harmlessly.
class Window {
 public:
  Window(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  const AppHandle& app() const { return app_; }

  Status show() const { return op(window_op::Show{}); }
  Status hide() const { return op(window_op::Hide{}); }
  Status focus() const { return op(window_op::Focus{}); }
  Status unminimize() const { return op(window_op::Unminimize{}); }
  Status close() const { return op(window_op::Close{}); }
  Status destroy() const { return op(window_op::Destroy{}); }
  Status set_ignore_cursor_events(bool ignore) const {
    return op(window_op::SetIgnoreCursorEvents{ignore});
  }
  Status set_always_on_top(bool on_top) const { return op(window_op::SetAlwaysOnTop{on_top}); }
  Status set_size(PhysicalSize size) const { return op(window_op::SetSize{size}); }
  Status set_position(PhysicalPosition position) const {
    return op(window_op::SetPosition{position});
  }
  Status set_icon(RgbaImage icon) const { return op(window_op::SetIcon{std::move(icon)}); }
  Status eval_script(std::string script) const {
    return op(window_op::EvalScript{std::move(script)});
  }
  Status eval_script_in_document(std::string script, DocumentId document) const {
    return op(window_op::EvalScript{std::move(script), document});
  }

 private:
  Status op(WindowOp operation) const {
    return app_.shell().window_operation(label_, std::move(operation));
  }

  AppHandle app_;
  std::string label_;
};

class Tray {
 public:
  Tray(AppHandle app, std::string id) : app_(std::move(app)), id_(std::move(id)) {}

  const std::string& id() const { return id_; }
  const AppHandle& app() const { return app_; }
  Status set_icon(std::optional<RgbaImage> icon) const {
    return app_.shell().set_tray_icon(id_, std::move(icon));
  }

 private:
  AppHandle app_;
  std::string id_;
};

inline std::optional<Window> AppHandle::get_window_by_label(std::string_view label) const {
  if (!shell_->has_window(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

inline std::expected<Window, std::string> AppHandle::build_window(WindowSpec spec) const {
  std::string label = spec.label;
  if (auto built = shell_->build_window(std::move(spec)); !built) {
    return std::unexpected(built.error());
  }
  return Window(*this, std::move(label));
}

inline std::optional<Tray> AppHandle::get_tray_by_id(std::string_view id) const {
  if (!shell_->has_tray(id)) return std::nullopt;
  return Tray(*this, std::string(id));
}

}  // namespace kivo
