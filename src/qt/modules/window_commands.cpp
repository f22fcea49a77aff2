/*
 * Builds the table of window commands a page can call. Each entry turns a window and the call's
 * arguments into a JSON answer or a rejection text. qt_window_commands wraps every entry so the
 * target window is looked up by label through the shell at call time. A label the shell does not
 * know is rejected before the entry runs. Positions and sizes are converted from Qt's
 * device-independent pixels to physical pixels, using the window's or screen's pixel ratio.
 */
#include "qt/modules/window_commands.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "qt/qt_shell.h"
#include "qt/web_window.h"

namespace kivo {
namespace {

using nlohmann::json;

// Positions and sizes go to the page in physical pixels.
json physical_position(QPoint point, double ratio) {
  // Logical coordinates times the ratio, rounded; for example (100, 50) at ratio 1.5 gives x 150,
  // y 75.
  return {{"x", qRound(point.x() * ratio)}, {"y", qRound(point.y() * ratio)}};
}

json physical_size(QSize size, double ratio) {
  // For example 1280 by 720 at ratio 1.25 gives 1600 by 900.
  return {{"width", qRound(size.width() * ratio)}, {"height", qRound(size.height() * ratio)}};
}

json monitor_json(const QScreen* screen) {
  // No screen gives JSON null instead of a monitor object.
  if (!screen) return nullptr;
  const double ratio = screen->devicePixelRatio();
  // Each monitor is scaled by its own ratio. The work area is availableGeometry, which leaves out
  // space the desktop reserves for panels and docks.
  return {{"name", screen->name().toStdString()},
          {"position", physical_position(screen->geometry().topLeft(), ratio)},
          {"size", physical_size(screen->geometry().size(), ratio)},
          {"workArea",
           {{"position", physical_position(screen->availableGeometry().topLeft(), ratio)},
            {"size", physical_size(screen->availableGeometry().size(), ratio)}}},
          {"scaleFactor", ratio}};
}

double ratio_of(const QWidget& window) {
  // A ratio of zero or less falls back to 1, so conversions never collapse to zero.
  return window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
}

void set_maximized(WebWindow& window, bool maximized) {
  // Only the maximized flag changes; minimized, fullscreen and other state flags stay as they
  // were.
  window.setWindowState(window.windowState().setFlag(Qt::WindowMaximized, maximized));
}

// The answer, or the rejection text.
using Command = std::function<CommandCall::Reply(QtShell&, WebWindow&, const WindowCommandArgs&)>;

// Built once on first use and shared by every later call; the keys view string literals, which
// live for the whole program.
const std::map<std::string_view, Command>& commands() {
  static const std::map<std::string_view, Command> COMMANDS{
      // The seven a page may use on its own window.
      {"close",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         w.close();  // a close request, which the window-event hook may turn into hiding
         return nullptr;
       }},
      {"is_maximized",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isMaximized(); }},
      {"maximize",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         set_maximized(w, true);
         return nullptr;
       }},
      {"unmaximize",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         set_maximized(w, false);
         return nullptr;
       }},
      {"toggle_maximize",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         set_maximized(w, !w.isMaximized());
         return nullptr;
       }},
      {"internal_toggle_maximize",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         // A window whose spec is not resizable does not toggle and still answers null.
         if (w.spec().resizable) set_maximized(w, !w.isMaximized());
         return nullptr;
       }},
      {"start_dragging",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> CommandCall::Reply {
         // The window system moves the window with the mouse; it needs a pressed button to follow.
         QWindow* handle = w.windowHandle();
         // A missing native window, or one the window system refuses to move, gets the rejection
         // text instead of null.
         if (handle && handle->startSystemMove()) return nullptr;
         return std::unexpected("the window system cannot start dragging the window now");
       }},
      {"minimize",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         // OR-ing keeps the maximized flag, so restoring the window returns it to its maximized
         // state.
         w.setWindowState(w.windowState() | Qt::WindowMinimized);
         return nullptr;
       }},
      // Read-only queries.
      {"title",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return w.windowTitle().toStdString();
       }},
      {"is_visible",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isVisible(); }},
      {"is_focused",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isActiveWindow(); }},
      {"is_enabled",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isEnabled(); }},
      {"is_minimized",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isMinimized(); }},
      {"is_fullscreen",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.isFullScreen(); }},
      {"is_resizable",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.spec().resizable; }},
      {"is_maximizable",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return w.spec().resizable; }},
      {"is_minimizable",
       [](QtShell&, WebWindow&, const WindowCommandArgs&) -> json { return true; }},
      {"is_closable", [](QtShell&, WebWindow&, const WindowCommandArgs&) -> json { return true; }},
      {"is_decorated",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         // A window counts as decorated unless it carries the frameless hint.
         return !w.windowFlags().testFlag(Qt::FramelessWindowHint);
       }},
      {"is_always_on_top",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
       }},
      {"scale_factor",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json { return ratio_of(w); }},
      {"inner_position",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return physical_position(w.geometry().topLeft(), ratio_of(w));
       }},
      {"inner_size",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return physical_size(w.size(), ratio_of(w));
       }},
      {"outer_position",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return physical_position(w.frameGeometry().topLeft(), ratio_of(w));
       }},
      {"outer_size",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return physical_size(w.frameGeometry().size(), ratio_of(w));
       }},
      {"theme",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         // Lightness runs from 0 to 255; for example, a window colour of lightness 40 answers
         // "dark" and one of 200 answers "light".
         return w.palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light";
       }},
      {"current_monitor",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         return monitor_json(w.screen());
       }},
      {"primary_monitor",
       [](QtShell&, WebWindow&, const WindowCommandArgs&) -> json {
         return monitor_json(QGuiApplication::primaryScreen());
       }},
      {"available_monitors",
       [](QtShell&, WebWindow&, const WindowCommandArgs&) -> json {
         json monitors = json::array();
         for (const QScreen* screen : QGuiApplication::screens()) {
           monitors.push_back(monitor_json(screen));
         }
         return monitors;
       }},
      {"monitor_from_point",
       [](QtShell&, WebWindow&, const WindowCommandArgs& args) -> json {
         // A call without a point answers null.
         if (!args.point) return nullptr;
         for (const QScreen* screen : QGuiApplication::screens()) {
           const double ratio = screen->devicePixelRatio();
           // The point arrives in physical pixels and is divided by each screen's own ratio before
           // the test. For example, (3000, 200) on a ratio-2 screen becomes (1500, 100). The first
           // screen that contains it wins, and no match answers null.
           const QPoint point(qRound(args.point->x / ratio), qRound(args.point->y / ratio));
           if (screen->geometry().contains(point)) return monitor_json(screen);
         }
         return nullptr;
       }},
      {"cursor_position",
       [](QtShell&, WebWindow& w, const WindowCommandArgs&) -> json {
         // The cursor is scaled by the calling window's ratio, not by the ratio of the screen the
         // cursor is on.
         return physical_position(QCursor::pos(), ratio_of(w));
       }},
      {"get_all_windows",
       [](QtShell& shell, WebWindow&, const WindowCommandArgs&) -> json {
         // The set sorts the labels and drops duplicates; it goes to the page as a JSON array.
         std::set<std::string> labels;
         for (QWidget* widget : QApplication::topLevelWidgets()) {
           auto* window = qobject_cast<WebWindow*>(widget);
           // Only windows the shell still finds under their own label are listed, so a top-level
           // WebWindow the shell no longer maps is left out.
           if (window && shell.find_window(window->label()) == window)
             labels.insert(window->label());
         }
         return labels;
       }},
  };
  return COMMANDS;
}

}  // namespace

// Each wrapper keeps a reference to the shell, so the returned map must not outlive it.
std::map<std::string, WindowCommand> qt_window_commands(QtShell& shell) {
  std::map<std::string, WindowCommand> result;
  for (const auto& [name, command] : commands()) {
    result.emplace(name, [&shell, command](const WindowCommandArgs& args) -> CommandCall::Reply {
      WebWindow* window = shell.find_window(args.label);
      // Even commands that ignore the window, such as the monitor queries, need a label the shell
      // can find.
      if (!window) return std::unexpected("window `" + args.label + "` not found");
      return command(shell, *window, args);
    });
  }
  return result;
}

}  // namespace kivo
