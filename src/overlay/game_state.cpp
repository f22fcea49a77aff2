#include "overlay/game_state.h"

namespace kivo {

namespace {

// Counts the raises of either flag. A waiter reads it before it tests its condition, so a raise
// that comes between the test and the wait changes the count and ends the wait at once.
std::atomic<uint32_t> overlay_flag_raises{0};

}  // namespace

void OverlayFlag::raise() {
  raised_.store(true, std::memory_order_relaxed);
  overlay_flag_raises.fetch_add(1, std::memory_order_release);
  overlay_flag_raises.notify_all();
}

void wait_for_overlay_flags(const std::function<bool()>& ready) {
  for (;;) {
    const uint32_t seen = overlay_flag_raises.load(std::memory_order_acquire);
    if (ready()) return;
    overlay_flag_raises.wait(seen, std::memory_order_acquire);
  }
}

std::atomic<bool> GAME_RUNNING{false};
Guarded<std::vector<uint32_t>> CURRENT_GAME_PIDS;
Guarded<std::string> CURRENT_GAME_NAME;
OverlayFlag OVERLAY_FLAG_A;
OverlayFlag OVERLAY_FLAG_B;
Guarded<std::optional<GameWindowRect>> GAME_WINDOW_RECT;
Guarded<std::optional<std::string>> LAST_OVERLAY_GAME;

}  // namespace kivo
