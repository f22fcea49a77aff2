#include "qt/modules/window_state.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "qt/qt_shell.h"
#include "qt/web_window.h"

namespace kivo {
namespace {

// Moving or resizing a window sends a stream of events; the file is written once it settles.
constexpr int SAVE_DELAY_MS = 500;

// A saved place is used only when part of the window would be on a screen that exists now, so
// that a window saved on a screen since unplugged does not open out of reach.
bool on_some_screen(const QRect& frame) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(frame)) return true;
  }
  return false;
}

ScreenArea area_of(const QScreen* screen) {
  const QRect area = screen->availableGeometry();
  return ScreenArea{area.x(), area.y(), area.width(), area.height()};
}

}  // namespace

WindowStateModule::WindowStateModule(plugin::WindowState config) : config_(std::move(config)) {
  save_timer_.setSingleShot(true);
  save_timer_.setInterval(SAVE_DELAY_MS);
  connect(&save_timer_, &QTimer::timeout, this, [this] { save(); });
}

Status WindowStateModule::initialize(QtShell& shell) {
  shell_ = &shell;
  if (auto folder = shell.app_data_dir()) {
    file_ = *folder / config_.filename;
    states_ = load_window_states(*file_, config_.flags);
  }
  return {};
}

void WindowStateModule::window_built(const Window& window) {
  if (stopped_ || is_window_state_denied(window.label(), config_.denylist)) return;
  WebWindow* web_window = shell_->find_window(window.label());
  if (!web_window) return;
  windows_[window.label()] = web_window;
  restore(*web_window);
  web_window->installEventFilter(this);
}

void WindowStateModule::restore(WebWindow& window) {
  std::optional<SavedWindowState> saved;
  if (auto found = states_.find(window.label()); found != states_.end()) saved = found->second;
  const WindowRestore plan = plan_window_restore(saved, config_.flags);

  std::optional<QPoint> place;
  if (plan.position) place = QPoint(plan.position->x, plan.position->y);
  if (plan.size) {
    QScreen* landing = place ? QGuiApplication::screenAt(*place) : nullptr;
    if (!landing) landing = window.screen();
    std::vector<ScreenArea> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens.push_back(area_of(screen));
    const ScreenArea landing_area = landing ? area_of(landing) : ScreenArea{};
    if (auto fitted = fit_restored_size(*plan.size, landing_area, screens)) {
      const QSize size(fitted->width, fitted->height);
      if (window.spec().resizable) {
        window.resize(size);
      } else {
        window.setFixedSize(size);
      }
    }
  }
  if (place && on_some_screen(QRect(*place, window.frameGeometry().size()))) window.move(*place);
  if (plan.decorated) window.setWindowFlag(Qt::FramelessWindowHint, !*plan.decorated);
  Qt::WindowStates states = window.windowState();
  if (plan.maximized) states.setFlag(Qt::WindowMaximized, *plan.maximized);
  if (plan.fullscreen) states.setFlag(Qt::WindowFullScreen, *plan.fullscreen);
  if (states != window.windowState()) window.setWindowState(states);
  if (plan.show_and_focus) {
    window.show();
    window.raise();
    window.activateWindow();
  }
}

bool WindowStateModule::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      break;
    default:
      return false;
  }
  auto* window = qobject_cast<WebWindow*>(watched);
  if (stopped_ || !window) return false;
  // A window being replaced under the same label is no longer the one to follow.
  auto tracked = windows_.find(window->label());
  if (tracked == windows_.end() || tracked->second != window) return false;
  capture(window->label(), *window);
  save_timer_.start();
  return false;
}

void WindowStateModule::window_event(const Window& window, const WindowEvent& event) {
  if (event.kind() != WindowEvent::Kind::destroyed) return;
  // The state it had when it was removed (already captured) stays in the file.
  windows_.erase(window.label());
}

void WindowStateModule::capture(const std::string& label, const WebWindow& window) {
  SavedWindowState& state = states_[label];
  const Qt::WindowStates flags = window.windowState();
  // Size and place are those of the normal window: a maximized, full-screen or minimized
  // window keeps the ones it had before, for when it comes back.
  if (!(flags & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
    state.size = WindowStateSize{window.width(), window.height()};
    state.position = WindowStatePosition{window.x(), window.y()};
  }
  state.maximized = flags.testFlag(Qt::WindowMaximized);
  state.fullscreen = flags.testFlag(Qt::WindowFullScreen);
  state.visible = window.isVisible();
  state.decorated = !window.windowFlags().testFlag(Qt::FramelessWindowHint);
  state = filter_window_state(std::move(state), config_.flags);
}

void WindowStateModule::save() {
  if (file_) (void)save_window_states(*file_, states_);  // a failed save is tried again next time
}

void WindowStateModule::shutdown() {
  if (stopped_) return;
  for (const auto& [label, window] : windows_) {
    if (window) capture(label, *window);
  }
  stopped_ = true;
  save_timer_.stop();
  save();
}

}  // namespace kivo
