/*
 * Runs the game-scan loop. Each pass sends the installed-games text to the main page, rescanning
 * it on schedule, and reads the process list to detect the running game. It publishes that game to
 * the shared overlay state, syncs the overlay, and reports activity to the page. GameWatch keeps
 * the pass count, the cached installed text and the last reported name between passes;
 * game_watch_loop owns one and sleeps between passes.
 */
#include "installed/game_watch.h"

#include "config/window_labels.h"
#include "overlay/game_state.h"
#include "overlay/sync_overlay.h"
#include "web/json_text.h"

namespace kivo {
namespace {

constexpr const char* NO_ACTIVITY_SCRIPT = "window.__kivoActivity && window.__kivoActivity(null)";

std::string installed_script(const std::string& installed) {
  return "window.__kivoInstalled && window.__kivoInstalled(" + installed + ")";
}

std::string local_storage_script(const std::string& quoted_name) {
  return "try { localStorage.setItem('kivo.gameStartedAt', String(Date.now())); "
         "localStorage.setItem('kivo.gameName', " +
         quoted_name + "); } catch(e){}";
}

std::string activity_script(const std::string& quoted_name, uint64_t started_at_ms) {
  return "window.__kivoActivity && window.__kivoActivity({ name: " + quoted_name +
         ", startedAt: " + std::to_string(started_at_ms) + " })";
}

// When the main window is absent the script is dropped, and the result of evaluating it is
// ignored.
void eval_in_main(const AppHandle& app, std::string script) {
  if (std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL)) {
    (void)main->eval_script(std::move(script));
  }
}

}  // namespace

GameWatch::GameWatch(AppHandle app, std::unique_ptr<ProcessSource> processes, ScanFn scan)
    : app_(std::move(app)), processes_(std::move(processes)), scan_(std::move(scan)) {}

void GameWatch::run_pass() {
  // passes_ still holds the count from before this pass, so the first pass (0) scans; after
  // passes_ wraps to 0 the scan runs again.
  if (passes_ % RESCAN_EVERY_PASSES == 0) installed_ = scan_();
  eval_in_main(app_, installed_script(installed_));

  const std::vector<ProcessInfo>& processes = processes_->refresh();
  ++passes_;

  const std::optional<DetectedGame> game = detect_running_game(processes);
  publish(game);
  sync_overlay(app_);
  std::string script = report(game);
  eval_in_main(app_, std::move(script));
}

// The statics are written one at a time, never two locks at once; sync_overlay runs after all
// three.
void GameWatch::publish(const std::optional<DetectedGame>& game) {
  GAME_RUNNING.store(game.has_value(), std::memory_order_relaxed);
  CURRENT_GAME_PIDS.store(game ? game->pids : std::vector<uint32_t>{});
  CURRENT_GAME_NAME.store(game ? game->name : std::string());
}

// Writes the local-storage record when the game changed and returns the activity script.
std::string GameWatch::report(const std::optional<DetectedGame>& game) {
  if (!game) {
    // Forgetting the name means the same game, started again after a pass with no game, gets a
    // fresh local-storage record.
    last_reported_.reset();
    return NO_ACTIVITY_SCRIPT;
  }
  // If the name cannot be quoted, an empty JS string literal stands in so the scripts stay well
  // formed.
  const std::string quoted = json_quote_string(game->name).value_or("\"\"");
  if (last_reported_ != game->name) {
    eval_in_main(app_, local_storage_script(quoted));
    // Recorded even when "main" was missing: the record is not written later for this game.
    last_reported_ = game->name;
  }
  return activity_script(quoted, game->started_at_ms);
}

void game_watch_loop(AppHandle app, const SleepFn& sleep, std::unique_ptr<ProcessSource> processes,
                     ScanFn scan) {
  GameWatch watch(std::move(app), std::move(processes), std::move(scan));
  for (;;) {
    watch.run_pass();
    sleep(GAME_WATCH_PERIOD);
  }
}

}  // namespace kivo
