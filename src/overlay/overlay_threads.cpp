#include "overlay/overlay_threads.h"

#include <atomic>
#include <chrono>

#include "overlay/game_state.h"
#include "overlay/sync_overlay.h"

namespace kivo {

namespace {

constexpr std::chrono::milliseconds FOLLOW_PERIOD{100};
constexpr std::chrono::milliseconds REGION_PERIOD{40};

// A follow tick does something only when a flag is up, a region tick only when both are.
bool either_flag_raised() {
  return OVERLAY_FLAG_A.is_raised() || OVERLAY_FLAG_B.is_raised();
}
bool both_flags_raised() {
  return OVERLAY_FLAG_A.is_raised() && OVERLAY_FLAG_B.is_raised();
}

}  // namespace

void overlay_follow_tick(const AppHandle& app) {
  // Copied for a tracker that follows the game's own windows; macOS has none, so the copy is
  // dropped at the end of the pass. The lock is released before anything else happens.
  [[maybe_unused]] const std::vector<uint32_t> pids = CURRENT_GAME_PIDS.load();

  // Both exchanges always run, so one raised flag never keeps the other one up.
  const bool was_b = OVERLAY_FLAG_B.lower();
  const bool was_a = OVERLAY_FLAG_A.lower();
  if (was_a || was_b) sync_overlay(app);
}

void overlay_follow_loop(AppHandle app, uint32_t /*own_pid*/, const SleepFn& sleep,
                         const FlagWaitFn& wait) {
  for (;;) {
    // A flag raised during the wait is lowered at the tick after the next full period, as it
    // would be by a loop that never stopped ticking.
    wait(either_flag_raised);
    sleep(FOLLOW_PERIOD);
    overlay_follow_tick(app);
  }
}

// Nothing to watch on macOS; the handle is released as the thread ends.
void idle_thread_body(AppHandle /*app*/) {}

std::optional<std::vector<OverlayRegion>> overlay_region_tick() {
  if (!OVERLAY_FLAG_A.is_raised()) return std::nullopt;
  if (!OVERLAY_FLAG_B.is_raised()) return std::nullopt;
  std::vector<OverlayRegion> regions = OVERLAY_REGIONS.load();
  // A platform that makes the regions interactive reads the game window here; macOS only takes
  // and releases the lock. Never while OVERLAY_REGIONS is held: that lock is already released.
  if (!regions.empty()) GAME_WINDOW_RECT.with([](const auto&) {});
  return regions;
}

void overlay_region_loop(AppHandle /*app*/, const SleepFn& sleep, const FlagWaitFn& wait) {
  for (;;) {
    wait(both_flags_raised);
    sleep(REGION_PERIOD);
    overlay_region_tick();
  }
}

}  // namespace kivo
