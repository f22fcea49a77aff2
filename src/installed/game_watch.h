#pragma once

// The game-scan thread: every 3 s it tells the main page which games are installed and which one
// is being played, and publishes the running game to the overlay state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/threads.h"
#include "installed/installed_games.h"
#include "installed/process_list.h"
#include "installed/running_game.h"
#include "shell/shell.h"

namespace kivo {

// Produces the installed-games JSON text; the real one reads the launchers' files.
using ScanFn = std::function<std::string()>;

inline constexpr std::chrono::seconds GAME_WATCH_PERIOD{3};
// The disk scan runs on the first pass and on every 20th after it (about once a minute); the
// passes between resend the cached text.
inline constexpr uint32_t RESCAN_EVERY_PASSES = 20;

// What the loop keeps from pass to pass, and one pass of it (everything but the sleep).
class GameWatch {
 public:
  GameWatch(AppHandle app, std::unique_ptr<ProcessSource> processes, ScanFn scan);

  void run_pass();

 private:
  void publish(const std::optional<DetectedGame>& game);
  std::string report(const std::optional<DetectedGame>& game);

  AppHandle app_;
  std::unique_ptr<ProcessSource> processes_;
  ScanFn scan_;
  uint32_t passes_ = 0;  // wraps to 0 after its largest value
  std::string installed_ = "[]";
  std::optional<std::string> last_reported_;
};

// The body of the game-scan thread; never returns. The process list and the scan default to the
// platform's own.
void game_watch_loop(AppHandle app, const SleepFn& sleep,
                     std::unique_ptr<ProcessSource> processes = new_process_monitor(),
                     ScanFn scan = scan_installed_games);

}  // namespace kivo
