#pragma once

// The process-wide game and overlay state. Each mutex-guarded static is locked alone: no code
// holds two of these locks at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/guarded.h"

namespace kivo {

// The game window's rectangle in physical screen pixels.
struct GameWindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const GameWindowRect&, const GameWindowRect&) = default;
};

// A current game was detected in the game watch loop's latest pass.
extern std::atomic<bool> GAME_RUNNING;
// The current game's process ids; empty when no game runs.
extern Guarded<std::vector<uint32_t>> CURRENT_GAME_PIDS;
// The current game's display name; empty when no game runs.
extern Guarded<std::string> CURRENT_GAME_NAME;
// One overlay flag. Every raise wakes the overlay loops, which wait while the flags are lowered
// instead of ticking for nothing (see wait_for_overlay_flags). The flag itself is a relaxed
// atomic: nothing is published through it.
class OverlayFlag {
 public:
  void raise();
  // Lowers the flag; true when it had been raised.
  bool lower() { return raised_.exchange(false, std::memory_order_relaxed); }
  void set(bool raised) { raised ? raise() : (void)lower(); }
  bool is_raised() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};
};

// The overlay follows the game only while both are raised. Nothing on macOS raises them; a
// platform that tracks the game window raises both and fills GAME_WINDOW_RECT.
extern OverlayFlag OVERLAY_FLAG_A;
extern OverlayFlag OVERLAY_FLAG_B;

// Blocks the calling thread until `ready` holds, checking it again after every raise of an
// overlay flag; returns at once when it already holds. Takes no lock.
void wait_for_overlay_flags(const std::function<bool()>& ready);
extern Guarded<std::optional<GameWindowRect>> GAME_WINDOW_RECT;
// The game name last announced to the overlay page; absent while no game runs.
extern Guarded<std::optional<std::string>> LAST_OVERLAY_GAME;

}  // namespace kivo
